#pragma once
// The TV offset dialog's rules without its window: the controls' ids, the
// sliders' ranges and positions (the vertical slider runs from the maximum at
// the top to 0 at the bottom), and how the edits and the sliders follow each
// other. The dialog is sender/windows/wx/CTVExpandDlg.h.
#include <cstdint>
#include <string>

namespace sender {

constexpr int kTVExpandDialogId = 199;
constexpr int kTVExpandFrame = 178;
constexpr int kTVExpandVerticalLabel = 179;
constexpr int kTVExpandHorizontalLabel = 180;
constexpr int kTVExpandHorizontalSlider = 181;
constexpr int kTVExpandVerticalSlider = 182;
constexpr int kTVExpandHint = 183;
constexpr int kTVExpandPicture = 196;
constexpr int kTVExpandPictureBitmap = 197;
constexpr int kTVExpandVerticalEdit = 1004;
constexpr int kTVExpandHorizontalEdit = 1005;
constexpr int kTVExpandTickFrequency = 50;
constexpr int kTVExpandEditChars = 3;
// What the offset command gives both maxima.
constexpr int kTVExpandLimit = 250;
// String-table texts: title, the two labels, the hint, the buttons.
constexpr uint32_t kTVExpandTitleText = 65343;
constexpr uint32_t kTVExpandVerticalText = 65367;
constexpr uint32_t kTVExpandHorizontalText = 65366;
constexpr uint32_t kTVExpandHintText = 65364;
constexpr uint32_t kTVExpandApplyText = 65365;
constexpr uint32_t kTVExpandCloseText = 65206;
// The dialog's results.
constexpr int kTVExpandOk = 1;
constexpr int kTVExpandCancel = 2;

class TVExpandLogic {
 public:
  // maximum: the offsets' bound and the horizontal slider's range;
  // verticalMaximum: the vertical slider's range.
  TVExpandLogic(int maximum, int verticalMaximum) : m_nMaximum(maximum), m_nVerticalMaximum(verticalMaximum) {}

  int Maximum() const { return m_nMaximum; }
  int VerticalMaximum() const { return m_nVerticalMaximum; }

  // A slider position as the trackbar keeps it: inside its range.
  int HorizontalSliderFor(int offset) const;
  int VerticalSliderFor(int offset) const;  // maximum - offset
  int HorizontalOffsetAt(int sliderPosition) const { return sliderPosition; }
  int VerticalOffsetAt(int sliderPosition) const { return m_nMaximum - sliderPosition; }

  // An edit's new text: the value above the maximum is replaced by it (the
  // edit rewritten); the slider goes to the value's position.
  struct EditChange {
    bool rewrite = false;
    std::wstring text;  // the edit's text after the change
    int slider = 0;     // the slider's new position
  };
  EditChange OnChangeHorizontal(const std::wstring& text) const;
  EditChange OnChangeVertical(const std::wstring& text) const;

  static std::wstring Text(int value) { return std::to_wstring(value); }

 private:
  EditChange Change(const std::wstring& text, int (TVExpandLogic::*sliderFor)(int) const) const;
  int m_nMaximum;
  int m_nVerticalMaximum;
};

}  // namespace sender
