#include "TipLogic.h"

#include <algorithm>

namespace skin {

SkinPoint PlaceTip(SkinPoint cursor, int w, int h, int screenWidth, int screenHeight) {
  // Both offsets before the clamp, so a tip near the right or bottom edge
  // still ends on the screen.
  const int offset = 2 * kTipCursorOffset;
  SkinPoint p{cursor.x + offset, cursor.y + offset};
  p.x = std::max(0, std::min(p.x, screenWidth - w));
  p.y = std::max(0, std::min(p.y, screenHeight - h));
  return p;
}

void TipLogic::RemoveWindow(TipWindowId window) {
  const TipEntry* current = Current();
  const TipEntry kept = current != nullptr ? *current : TipEntry{};
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                 [window](const TipEntry& e) { return e.window == window; }),
                  m_entries.end());
  m_nCurrent = -1;
  if (current == nullptr || kept.window == window) return;
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].window == kept.window && m_entries[i].region == kept.region) m_nCurrent = int32_t(i);
}

void TipLogic::SetWindowTip(TipWindowId window, const std::wstring& text) {
  for (TipEntry& e : m_entries) {
    if (e.window == window && e.region.IsEmpty()) {
      if (text.empty()) break;
      e.text = text;
      return;
    }
  }
  if (text.empty()) {
    RemoveWindow(window);
    return;
  }
  m_entries.push_back({window, {}, text});
}

TipLogic::PollAction TipLogic::OnPoll(const TipPointer& pointer) {
  if (m_entries.empty()) return PollAction::None;
  if (m_nCurrent >= 0 && pointer.buttonDown) return PollAction::Hide;
  int hit = -1;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const TipEntry& e = m_entries[i];
    if (e.window != pointer.windowUnderCursor) continue;
    if (e.region.IsEmpty() || e.region.Contains(pointer.client)) {
      hit = int(i);
      break;
    }
  }
  if (hit < 0) {
    if (m_nCurrent < 0) return PollAction::None;
    m_nCurrent = -1;
    return PollAction::Hide;
  }
  if (hit == m_nCurrent) return PollAction::None;
  m_nCurrent = hit;
  return PollAction::HideAndStartDelay;
}

const TipEntry* TipLogic::Current() const {
  return m_nCurrent >= 0 && m_nCurrent < int32_t(m_entries.size()) ? &m_entries[size_t(m_nCurrent)] : nullptr;
}

const TipEntry* TipLogic::OnDelay(bool buttonDown) const {
  const TipEntry* e = Current();
  if (e == nullptr || buttonDown || e->text.empty()) return nullptr;
  return e;
}

}  // namespace skin
