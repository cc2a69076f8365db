#pragma once
// A label: the caption drawn as formatted text (skin::TextFormatFromFlags).
// A top text drags its owner window on press when it is a page title, and
// ends the owner's drag on release; a nested one reports its click to its
// parent widget. Texts of the main window draw into the back buffer of the
// process's current main window.
#include "CQLin.h"

namespace skin {
// Page titles: a press on them drags the page.
bool IsPageTitleText(int32_t id);
}  // namespace skin

class CQLText : public CQLin {
 public:
  CQLText();

  int Draw() override;
  void OnLButtonDown(SkinPoint point) override;
  void OnLButtonUp(SkinPoint point) override;
  void OnMove(int x, int y) override;

  int32_t m_nWeight = 400;  // drawn regular whatever the weight
  int32_t m_nFontSize = 12;
  int32_t m_nFormat = 0;    // format bits
  int32_t m_nOne = 1;       // set to 1 by the creators
  std::wstring m_strFaceName;
  ColorRef m_crText = 0;
  ColorRef m_crBack = 0xDEDEDE;  // not drawn
  SkinCanvas* m_pBackBuffer = nullptr;
};
