#pragma once
// Text drawing shared by the wizard's own windows (its static texts and the
// tooltip): word-wrapped lines as a static control or DT_WORDBREAK breaks
// them, in the code set the texts come in.
#include <wx/dc.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace speedrig {

// Lines of the text wrapped at blanks to the width (0: no wrapping); "\n"
// always starts a line (so a text ending in one ends in an empty line); "\r"
// is dropped and tabs count as blanks.
std::vector<std::string> WrapText(wxDC& dc, const std::string& text, int width);
// Draws those lines from the rectangle's top left, one character height apart.
void DrawWrapped(wxDC& dc, const std::string& text, const wxRect& rect);
// Height of the wrapped text.
int WrappedHeight(wxDC& dc, const std::string& text, int width);

// A static text control: paints its background and its word-wrapped text in
// its colours, as the dialog's OnCtlColor gives them.
class CWizardText : public wxWindow {
 public:
  CWizardText(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);
  void SetLabel(const wxString& label) override;
  wxString GetLabel() const override { return m_label; }

 private:
  void OnPaint(wxPaintEvent& event);
  wxString m_label;
};

// A picture with a window of its own, so that the pointer over it reaches
// the tip (the info icon and the stars); the page's large pictures draw on
// the dialog itself, under the group boxes.
class CWizardPicture : public wxWindow {
 public:
  CWizardPicture(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size);
  void SetBitmap(const wxBitmap& bitmap);

 private:
  void OnPaint(wxPaintEvent& event);
  wxBitmap m_bitmap;
};

}  // namespace speedrig
