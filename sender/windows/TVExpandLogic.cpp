#include "TVExpandLogic.h"

#include <algorithm>

#include "SenderSettings.h"

namespace sender {

namespace {
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

int TVExpandLogic::HorizontalSliderFor(int offset) const { return Clamp(offset, 0, m_nMaximum); }

int TVExpandLogic::VerticalSliderFor(int offset) const { return Clamp(m_nMaximum - offset, 0, m_nVerticalMaximum); }

int TVExpandLogic::ValueOf(const std::wstring& text, bool& rewrite) const {
  int value = LeadingInt(text);
  rewrite = value > m_nMaximum;
  if (rewrite) value = m_nMaximum;
  return value;
}

TVExpandLogic::EditChange TVExpandLogic::OnChangeHorizontal(const std::wstring& text) const {
  EditChange c;
  const int value = ValueOf(text, c.rewrite);
  c.text = c.rewrite ? Text(value) : text;
  c.slider = HorizontalSliderFor(value);
  return c;
}

TVExpandLogic::EditChange TVExpandLogic::OnChangeVertical(const std::wstring& text) const {
  EditChange c;
  const int value = ValueOf(text, c.rewrite);
  c.text = c.rewrite ? Text(value) : text;
  c.slider = VerticalSliderFor(value);
  return c;
}

}  // namespace sender
