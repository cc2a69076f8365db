#include "TVExpandLogic.h"

#include <algorithm>

#include "SenderSettings.h"

namespace sender {

namespace {
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

int TVExpandLogic::HorizontalSliderFor(int offset) const { return Clamp(offset, 0, m_nMaximum); }

int TVExpandLogic::VerticalSliderFor(int offset) const { return Clamp(m_nMaximum - offset, 0, m_nVerticalMaximum); }

TVExpandLogic::EditChange TVExpandLogic::Change(const std::wstring& text, int (TVExpandLogic::*sliderFor)(int) const) const {
  EditChange c;
  int value = LeadingInt(text);
  c.rewrite = value > m_nMaximum;
  if (c.rewrite) value = m_nMaximum;
  c.text = c.rewrite ? Text(value) : text;
  c.slider = (this->*sliderFor)(value);
  return c;
}

TVExpandLogic::EditChange TVExpandLogic::OnChangeHorizontal(const std::wstring& text) const {
  return Change(text, &TVExpandLogic::HorizontalSliderFor);
}

TVExpandLogic::EditChange TVExpandLogic::OnChangeVertical(const std::wstring& text) const {
  return Change(text, &TVExpandLogic::VerticalSliderFor);
}

}  // namespace sender
