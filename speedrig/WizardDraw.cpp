#include "WizardDraw.h"

#include <wx/dcbuffer.h>

#include "WizardText.h"

namespace speedrig {

std::vector<std::string> WrapText(wxDC& dc, const std::string& text, int width) {
  std::string clean;
  for (char c : text) {
    if (c == '\r') continue;
    clean += c == '\t' ? ' ' : c;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = clean.find('\n', start);
    const std::string paragraph = clean.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    size_t pos = 0;
    while (pos <= paragraph.size()) {
      size_t space = paragraph.find(' ', pos);
      if (space == std::string::npos) space = paragraph.size();
      const std::string word = paragraph.substr(pos, space - pos);
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && width > 0 && dc.GetTextExtent(ToWx(candidate)).GetWidth() > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
      pos = space + 1;
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void DrawWrapped(wxDC& dc, const std::string& text, const wxRect& rect) {
  int y = rect.y;
  for (const std::string& line : WrapText(dc, text, rect.width)) {
    dc.DrawText(ToWx(line), rect.x, y);
    y += dc.GetCharHeight();
  }
}

int WrappedHeight(wxDC& dc, const std::string& text, int width) {
  return static_cast<int>(WrapText(dc, text, width).size()) * dc.GetCharHeight();
}

CWizardText::CWizardText(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CWizardText::OnPaint, this);
}

void CWizardText::SetLabel(const wxString& label) {
  m_label = label;
  Refresh();
}

void CWizardText::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  dc.SetFont(GetFont());
  dc.SetTextForeground(GetForegroundColour());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  DrawWrapped(dc, FromWx(m_label), wxRect(wxPoint(0, 0), GetClientSize()));
}

CWizardPicture::CWizardPicture(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE), m_bitmap(bitmap) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CWizardPicture::OnPaint, this);
}

void CWizardPicture::SetBitmap(const wxBitmap& bitmap) {
  m_bitmap = bitmap;
  Refresh();
}

void CWizardPicture::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (m_bitmap.IsOk()) dc.DrawBitmap(m_bitmap, 0, 0);
}

}  // namespace speedrig
