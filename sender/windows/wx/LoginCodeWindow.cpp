#include "LoginCodeWindow.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/popupwin.h>
#include <wx/timer.h>

#include <memory>

#include "SkinImage.h"
#include "WxSkinCanvas.h"
#include "XWindowSupport.h"

namespace {

class LoginCodeWnd;

// Process-wide state: one window at a time.
struct LoginCodeState {
  sender::LoginCodeMode mode = sender::LoginCodeMode::Code;
  std::wstring text;
  wxFont smallFont;
  bool classRegistered = false;
  LoginCodeWnd* window = nullptr;
  std::unique_ptr<CQLImageDrawing> picture;
};

LoginCodeState& State() {
  static LoginCodeState state;
  return state;
}

wxColour Colour(uint32_t c) { return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

class LoginCodeWnd : public wxPopupWindow {
 public:
  LoginCodeWnd() : m_timer(this, sender::kLoginCodeTimer) {}

  bool Create() {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxPopupWindow::Create(nullptr, wxBORDER_NONE)) return false;
    skinwx::SetXClassAndTitle(this, sender::kLoginCodeWindowClass, "");
    SetBackgroundColour(Colour(sender::kLoginCodeBackground));
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { LoginCodeWndProc(*this, e); });
    Bind(wxEVT_PAINT, [this](wxPaintEvent& e) { LoginCodeWndProc(*this, e); });
    // WM_CREATE: the repaint timer.
    m_timer.Start(sender::kLoginCodeRepaintMs);
    return true;
  }
  ~LoginCodeWnd() override {
    m_timer.Stop();
    if (State().window == this) State().window = nullptr;
  }

 private:
  wxTimer m_timer;
};

// Text as a non-antialiased font draws it: every pixel either the text
// colour or the background. The toolkit always smooths glyphs, so the text
// is drawn on a scratch bitmap and cut at half brightness.
void DrawCrispText(wxDC& dc, const wxString& text, const wxFont& font, int x, int y, double angle) {
  const wxSize size = dc.GetSize();
  if (size.x <= 0 || size.y <= 0) return;
  wxBitmap scratch(size);
  {
    wxMemoryDC m(scratch);
    m.SetBackground(*wxBLACK_BRUSH);
    m.Clear();
    m.SetFont(font);
    m.SetTextForeground(*wxWHITE);
    if (angle != 0)
      m.DrawRotatedText(text, x, y, angle);
    else
      m.DrawText(text, x, y);
  }
  wxImage image = scratch.ConvertToImage();
  image.InitAlpha();
  unsigned char* rgb = image.GetData();
  unsigned char* alpha = image.GetAlpha();
  const wxColour ink = Colour(sender::kLoginCodeTextColour);
  const size_t n = size_t(size.x) * size_t(size.y);
  for (size_t i = 0; i < n; ++i) {
    const bool on = rgb[3 * i + 1] >= 128;
    rgb[3 * i] = ink.Red();
    rgb[3 * i + 1] = ink.Green();
    rgb[3 * i + 2] = ink.Blue();
    alpha[i] = on ? 255 : 0;
  }
  dc.DrawBitmap(wxBitmap(image), 0, 0, true);
}

void Paint(wxWindow& window) {
  wxAutoBufferedPaintDC dc(&window);
  LoginCodeState& s = State();
  dc.SetBackground(wxBrush(Colour(sender::kLoginCodeBackground)));
  dc.Clear();
  if (s.mode == sender::LoginCodeMode::Code) {
    const wxString label(sender::kLoginCodeLabel);
    DrawCrispText(dc, label, s.smallFont, sender::kLoginCodeLabelAt.x, sender::kLoginCodeLabelAt.y, 0);
    dc.SetFont(s.smallFont);
    const int w = dc.GetTextExtent(label).x;
    const wxFont large = skinwx::FontForLogHeight("Arial", sender::LoginCodeLargeFontHeight(dc.GetPPI().y),
                                                  sender::kLoginCodeFontWeight);
    if (!s.text.empty())
      DrawCrispText(dc, wxString(s.text), large, w, sender::kLoginCodeTop, sender::kLoginCodeEscapement / 10.0);
    return;
  }
  if (!s.picture) return;
  // The picture through the kit's drawing, frame 0 of 1.
  const wxSize size = window.GetClientSize();
  WxSkinCanvas canvas(size.x, size.y);
  s.picture->DrawFrame(1, &canvas, 0, s.picture->m_pBitmap.get(), 0, 0);
  dc.Blit(0, 0, size.x, size.y, &canvas.Dc(), 0, 0);
}

}  // namespace

void LoginCodeWndProc(wxWindow& window, wxEvent& event) {
  if (event.GetEventType() == wxEVT_TIMER) window.Refresh(false);
  if (event.GetEventType() == wxEVT_PAINT) Paint(window);
  event.Skip();
}

void ShowLoginCodeWindow(const std::wstring& text, sender::LoginCodeMode mode) {
  DestroyLoginCodeWindow();
  LoginCodeState& s = State();
  s.mode = mode;
  s.text = text;
  wxScreenDC screen;
  s.smallFont = skinwx::FontForLogHeight("Arial", sender::LoginCodeSmallFontHeight(screen.GetPPI().y),
                                         sender::kLoginCodeFontWeight);
  if (!s.smallFont.IsOk()) return;
  if (mode == sender::LoginCodeMode::Warning) {
    s.picture = std::make_unique<CQLImageDrawing>();
    s.picture->LoadBitmapResource(sender::kLoginCodeWarningImage);
  }
  s.classRegistered = true;
  auto* window = new LoginCodeWnd;
  if (!window->Create()) {
    delete window;
    return;
  }
  s.window = window;
  const SkinRect r = sender::LoginCodeWindowRect(mode);
  window->SetSize(r.left, r.top, r.Width(), r.Height());
  window->Show();
  // Over every other topmost window.
  if (mode == sender::LoginCodeMode::Warning) window->Raise();
}

void DestroyLoginCodeWindow() {
  LoginCodeState& s = State();
  s.smallFont = wxFont();
  s.classRegistered = false;
  s.picture.reset();
  if (s.window != nullptr) {
    LoginCodeWnd* window = s.window;
    s.window = nullptr;
    window->Hide();
    window->Destroy();
  }
}

wxWindow* GetLoginCodeWindow() { return State().window; }
