#include "DockHost.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/mstream.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "WxSkinCanvas.h"
#include "platform/win/Resource.h"
#include "ScreenDriver.h"

namespace docktest {

namespace {

// The wx runtime, started once for the whole test program with an event loop
// that the pumps below drive, and the kit's image codec.
class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A failed toolkit check ends the test program at once: its message box
    // would wait for a click nobody makes.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
      fprintf(stderr, "wx check failed: %s:%d %s: %s %s\n", (const char*)file.utf8_str(), line,
              (const char*)func.utf8_str(), (const char*)cond.utf8_str(), (const char*)msg.utf8_str());
      std::abort();
    });
    wxApp::SetInstance(new wxApp);
    static int argc = 1;
    static char name[] = "skin_dock_test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
    m_loop = new wxGUIEventLoop;
    wxEventLoopBase::SetActive(m_loop);
    m_codec = new WxBitmapCodec;
    SetBitmapCodec(m_codec);
  }
  void TearDown() override {
    SetBitmapCodec(nullptr);
    delete m_codec;
    wxEventLoopBase::SetActive(nullptr);
    delete m_loop;
    wxEntryCleanup();
  }

 private:
  wxGUIEventLoop* m_loop = nullptr;
  WxBitmapCodec* m_codec = nullptr;
};

const auto* g_environment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

std::string ShotFolder() {
  const char* bin = std::getenv("HIX_BIN_DIR");
  std::filesystem::path p = bin != nullptr ? std::filesystem::path(bin) / ".." / "tests" : "/tmp";
  p /= "skin_dock_shots";
  std::filesystem::create_directories(p);
  return p.string();
}

wxImage Decode(plat::win::ResourceType type, int id) {
  const plat::win::ResourceView v = plat::win::FindResource(id, type);
  if (!v) return wxImage();
  wxMemoryInputStream in(v.data, v.size);
  wxImage image;
  image.LoadFile(in, type == plat::win::ResourceType::Bitmap ? wxBITMAP_TYPE_BMP : wxBITMAP_TYPE_PNG);
  return image;
}

}  // namespace

void PumpOnce() {
  // The toolkit's own sources (X events, the frame clock's layout and paint):
  // the wx loop dispatches only while it runs, so the GLib context is driven
  // directly.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  if (wxTheApp != nullptr) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    PumpOnce();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PumpFor(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    PumpOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool XDo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool ok = hixtest::RunProgram(argv);
  PumpOnce();
  return ok;
}

void SaveScreenshot(const std::string& name) {
  hixtest::RunProgram({"import", "-window", "root", ShotFolder() + "/" + name + ".png"});
}

wxImage ScreenRect(int x, int y, int w, int h) {
  hixtest::XScreen screen;
  wxImage image(w, h);
  if (!screen.Ok()) return image;
  const std::string rgb = screen.RgbRect(x, y, w, h);
  if (rgb.size() == size_t(w) * h * 3) std::copy(rgb.begin(), rgb.end(), image.GetData());
  return image;
}

wxImage ResourcePng(int id) { return Decode(plat::win::ResourceType::Png, id); }
wxImage ResourceBitmap(int id) { return Decode(plat::win::ResourceType::Bitmap, id); }

void Composite(wxImage& dst, const wxImage& src, const wxRect& slice, int x, int y, bool keyed) {
  for (int sy = 0; sy < slice.height; ++sy) {
    for (int sx = 0; sx < slice.width; ++sx) {
      const int px = slice.x + sx, py = slice.y + sy, dx = x + sx, dy = y + sy;
      if (px < 0 || py < 0 || px >= src.GetWidth() || py >= src.GetHeight()) continue;
      if (dx < 0 || dy < 0 || dx >= dst.GetWidth() || dy >= dst.GetHeight()) continue;
      const int r = src.GetRed(px, py), g = src.GetGreen(px, py), b = src.GetBlue(px, py);
      if (keyed && r == 255 && g == 0 && b == 255) continue;
      const double a = src.HasAlpha() ? src.GetAlpha(px, py) / 255.0 : 1.0;
      auto mix = [a](int s, int d) { return (unsigned char)(s * a + d * (1 - a) + 0.5); };
      dst.SetRGB(dx, dy, mix(r, dst.GetRed(dx, dy)), mix(g, dst.GetGreen(dx, dy)), mix(b, dst.GetBlue(dx, dy)));
    }
  }
}

double MeanDifference(const wxImage& a, const wxImage& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetWidth() == 0) return 1e9;
  const size_t n = size_t(a.GetWidth()) * a.GetHeight() * 3;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(int(a.GetData()[i]) - int(b.GetData()[i]));
  return sum / double(n);
}

Dock::Dock() {
  // Every test starts with the pointer away from the dock.
  XDo({"mousemove", "0", "0"});
  m_logic.SetObserver(&m_recorder);
  m_pWindow = new SkinDialogWindow(nullptr, "Norvu TV Sender", wxDefaultPosition,
                                   wxSize(CQLinMainDlg::kWidth, CQLinMainDlg::kHeight), &m_logic);
  m_logic.AttachView(m_pWindow);
  m_logic.CreateBackBuffer();
  m_logic.CreateControls();
  m_pWindow->Show();
  PumpUntil([this] { return m_pWindow->IsShownOnScreen(); });
  PumpFor(50);
  m_pWindow->Move(kLeft, kTop);
  m_logic.Redraw();
  m_pWindow->Invalidate();
  // Ready once the server shows the back buffer where the dock was put.
  EXPECT_TRUE(PumpUntil([this] {
    const wxImage shown = ScreenRect(kLeft, kTop, CQLinMainDlg::kWidth, CQLinMainDlg::kHeight);
    return MeanDifference(shown, m_pWindow->Canvas()->Snapshot()) < 1.0;
  })) << "the dock does not show its back buffer";
}

Dock::~Dock() {
  m_pWindow->Destroy();
  PumpFor(50);
}

CQLin& Dock::Widget(const wchar_t* name) {
  CQLin* w = m_logic.FindChildByName(name);
  if (w == nullptr) throw std::runtime_error("no such widget");
  return *w;
}

wxRect Dock::ScreenRectOf(const CQLin& w) const {
  const wxPoint origin = m_pWindow->GetScreenPosition();
  const SkinRect r = w.GetDrawnArea();
  return wxRect(origin.x + r.left, origin.y + r.top, r.Width(), r.Height());
}

wxImage Dock::Shown(const CQLin& w) const {
  const wxRect r = ScreenRectOf(w);
  return ScreenRect(r.x, r.y, r.width, r.height);
}

wxImage Dock::Expected(const CQLin& target, int frame) const {
  wxImage dock(CQLinMainDlg::kWidth, CQLinMainDlg::kHeight);
  for (size_t i = 0; i < m_logic.GetChildCount(); ++i) {
    const CQLin* w = m_logic.GetChildAt(i);
    if (!w->m_bVisible) continue;
    int k = 0;
    if (const auto* b = dynamic_cast<const CQLButton*>(w)) k = b->FrameForState();
    if (const auto* im = dynamic_cast<const CQLImage*>(w)) k = im->m_nFrameIndex;
    if (w == &target) k = frame;
    const int n = w->m_nFrames < 1 ? 1 : w->m_nFrames;
    const SkinPoint at = w->GetAbsoluteOffset();
    if (w->m_bPng) {
      const wxImage strip = ResourcePng(w->m_nImageId);
      const int fw = w->m_nStripWidth / n;
      Composite(dock, strip, wxRect(fw * k, 0, fw, w->m_nStripHeight), at.x, at.y, false);
    } else if (w->m_pBitmap) {
      const wxImage strip = ResourceBitmap(w->m_nImageId);
      const int fw = strip.GetWidth() / n;
      Composite(dock, strip, wxRect(fw * k, 0, fw, strip.GetHeight()), at.x, at.y, true);
    }
  }
  const SkinRect r = target.GetDrawnArea();
  return dock.GetSubImage(wxRect(r.left, r.top, r.Width(), r.Height()));
}

int Dock::ShownFrame(const CQLin& w, const wxImage& atFrame0) const {
  const wxImage now = Shown(w);
  const wxImage e0 = Expected(w, 0);
  const int n = w.m_nFrames < 1 ? 1 : w.m_nFrames;
  int best = -1;
  double bestScore = 1e9;
  for (int k = 0; k < n; ++k) {
    const wxImage ek = Expected(w, k);
    // Compare the change from frame 0 on the screen with the change that
    // frame k makes to the picture: rendering differences that frame 0 shares
    // cancel out.
    double sum = 0;
    const size_t count = size_t(now.GetWidth()) * now.GetHeight() * 3;
    for (size_t i = 0; i < count; ++i) {
      const int observed = int(now.GetData()[i]) - int(atFrame0.GetData()[i]);
      const int expected = int(ek.GetData()[i]) - int(e0.GetData()[i]);
      sum += std::abs(observed - expected);
    }
    const double score = sum / double(count);
    if (score < bestScore) {
      bestScore = score;
      best = k;
    }
  }
  return bestScore < 6.0 ? best : -1;
}

bool Dock::WaitForFrame(const CQLin& w, const wxImage& atFrame0, int frame) const {
  return PumpUntil([&] { return ShownFrame(w, atFrame0) == frame; });
}

void Dock::PointerTo(const CQLin& w, int x, int y) const {
  const wxRect r = ScreenRectOf(w);
  XDo({"mousemove", std::to_string(r.x + x), std::to_string(r.y + y)});
}

}  // namespace docktest
