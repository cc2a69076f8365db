#pragma once
// Window-less stand-ins for what the kit draws into and lives in: a canvas
// that records every draw, child windows that feed a WidgetInput and keep one
// capture per owner, an owner (and main window) that records what widgets
// ask of it, a dialog view for CQLinMainDlg, and test images made on the fly
// and registered as resources.
#include <wx/event.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CQLin.h"
#include "SkinDialogView.h"
#include "SkinMouseEvents.h"
#include "WidgetInput.h"
#include "WxSkinCanvas.h"
#include "platform/win/Resource.h"

namespace skintest {

// Calls queued for "later on the UI thread" (posted hovers, posted presses).
struct PostQueue {
  std::deque<std::function<void()>> calls;
  void Post(std::function<void()> c) { calls.push_back(std::move(c)); }
  void RunAll() {
    while (!calls.empty()) {
      auto c = std::move(calls.front());
      calls.pop_front();
      c();
    }
  }
};

struct ImageDraw {
  const SkinBitmap* bitmap;
  SkinRect source;
  SkinRect destination;
  SkinBlend blend;
  Argb key;
};
struct TextDraw {
  std::wstring text;
  Argb colour;
  std::wstring face;
  int size;
  SkinStringFormat format;
  SkinRectF layout;
};

class RecordingCanvas : public SkinCanvas {
 public:
  int DrawImage(const SkinBitmap& image, const SkinRect& s, const SkinRect& d, SkinBlend b, Argb key) override {
    images.push_back({&image, s, d, b, key});
    return kSkinOk;
  }
  int DrawText(const std::wstring& t, Argb c, const std::wstring& f, int size, const SkinStringFormat& fmt,
               const SkinRectF& l) override {
    texts.push_back({t, c, f, size, fmt, l});
    return kSkinOk;
  }
  void SetClip(const SkinRect* r) override { clips.push_back(r != nullptr ? *r : SkinRect{}); }
  void Clear() {
    images.clear();
    texts.clear();
    clips.clear();
  }
  std::vector<ImageDraw> images;
  std::vector<TextDraw> texts;
  std::vector<SkinRect> clips;
};

class FakeWindow;

// One capture among the windows of a test, as on Windows.
struct CaptureSlot {
  FakeWindow* holder = nullptr;
};

class FakeWindow : public WidgetWindow {
 public:
  FakeWindow(CQLin& widget, const WidgetWindowSpec& spec, CaptureSlot& slot, PostQueue& queue)
      : input(widget, [&queue](std::function<void()> c) { queue.Post(std::move(c)); }),
        m_spec(spec),
        m_slot(slot),
        m_shown(spec.shown) {
    input.SetClientSize(spec.rect.Width(), spec.rect.Height());
  }
  ~FakeWindow() override {
    if (m_slot.holder == this) m_slot.holder = nullptr;
  }
  void Show(bool shown) override { m_shown = shown; }
  bool IsShown() const override { return m_shown; }
  void Move(const SkinRect& r) override {
    m_spec.rect = r;
    input.SetClientSize(r.Width(), r.Height());
  }
  int ClientWidth() const override { return input.ClientWidth(); }
  int ClientHeight() const override { return input.ClientHeight(); }
  void SetCapture() override {
    if (m_slot.holder == this) return;
    FakeWindow* old = m_slot.holder;
    m_slot.holder = this;
    if (old != nullptr) old->input.CaptureLost();
    input.CaptureTaken();
  }
  void ReleaseCapture() override {
    if (m_slot.holder != this) return;
    m_slot.holder = nullptr;
    input.CaptureReleased(pointerInside);
  }
  bool HasCapture() const override { return m_slot.holder == this; }
  bool TrackHoverAndLeave() override { return input.RequestTracking(); }
  void ShowToolTip(const std::wstring& t) override {
    tooltip = t;
    tooltipActive = true;
  }
  void DeactivateToolTip() override { tooltipActive = false; }

  const WidgetWindowSpec& Spec() const { return m_spec; }
  // A synthetic wx mouse event at a client point, through the kit's mapping.
  void Send(wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    skinwx::ForwardMouseEvent(input, e);
  }

  WidgetInput input;
  std::wstring tooltip;
  bool tooltipActive = false;
  bool pointerInside = true;  // where the pointer is when the capture is released

 private:
  WidgetWindowSpec m_spec;
  CaptureSlot& m_slot;
  bool m_shown;
};

// Windows of a test by widget.
struct WindowFactory {
  CaptureSlot slot;
  PostQueue queue;
  std::map<const CQLin*, FakeWindow*> windows;
  std::unique_ptr<WidgetWindow> Make(CQLin& w, const WidgetWindowSpec& spec) {
    auto window = std::make_unique<FakeWindow>(w, spec, slot, queue);
    windows[&w] = window.get();
    return window;
  }
  FakeWindow* Of(const CQLin& w) const {
    auto it = windows.find(&w);
    return it == windows.end() ? nullptr : it->second;
  }
};

struct KnobCall {
  std::string what;
  int value;
};

// An owner that records what its widgets ask of it; also the main window's calls.
class FakeOwner : public SkinOwner, public MainWindowCalls {
 public:
  SkinCanvas* GetBackBuffer() override { return &canvas; }
  int OnChildEvent(ChildEventCode code, CQLin* child) override {
    events.push_back({code, child});
    return 0;
  }
  void BlitWidget(const CQLin& w) override { blits.push_back(w.m_rcInParent); }
  void BlitWidgetAt(const CQLin& w, int x, int y) override {
    blits.push_back(SkinRect::FromSize(x, y, w.m_rcInParent.Width(), w.m_rcInParent.Height()));
  }
  void BlitAll() override { blits.push_back({0, 0, -1, -1}); }
  void PostLButtonDown(SkinPoint p) override { downs.push_back(p); }
  void PostLButtonUp(SkinPoint p) override { ups.push_back(p); }
  std::unique_ptr<WidgetWindow> CreateWidgetWindow(CQLin& w, const WidgetWindowSpec& spec) override {
    return windows.Make(w, spec);
  }
  bool IsUiThread() const override { return uiThread; }
  void RunOnUiThread(std::function<void()> call) override { windows.queue.Post(std::move(call)); }
  MainWindowCalls* GetMainWindowCalls() override { return this; }

  void SetSpeedyKnob(int position) override { knob.push_back({"speedy", position}); }
  bool IsSpeedySwitching() const override { return speedySwitching; }
  std::string GetStoredLoginCode() const override { return loginCode; }
  void SetVolumeFromKnob(int v) override { knob.push_back({"volume", v}); }
  void SendVolumeToCheckedRows(int v) override { knob.push_back({"send-volume", v}); }
  void ShowSeekPosition(int p) override { knob.push_back({"show-seek", p}); }
  void SeekPlayingVideo(int p) override { knob.push_back({"seek", p}); }

  RecordingCanvas canvas;
  WindowFactory windows;
  std::vector<std::pair<ChildEventCode, CQLin*>> events;
  std::vector<SkinRect> blits;
  std::vector<SkinPoint> downs;
  std::vector<SkinPoint> ups;
  std::vector<KnobCall> knob;
  bool uiThread = true;
  bool speedySwitching = false;
  std::string loginCode;
};

// A dialog view for CQLinMainDlg without a window.
class FakeView : public SkinDialogView, public PopupMenuFactory {
 public:
  SkinCanvas* CreateBackBuffer(int w, int h) override {
    width = w;
    height = h;
    return &canvas;
  }
  SkinCanvas* GetBackBuffer() override { return &canvas; }
  std::unique_ptr<WidgetWindow> CreateChildWindow(CQLin& w, const WidgetWindowSpec& spec) override {
    return windows.Make(w, spec);
  }
  void CopyToScreen(const SkinRect& r) override { copies.push_back(r); }
  void Invalidate() override { ++invalidations; }
  void SetDialogCapture() override { captured = true; }
  void ReleaseDialogCapture() override { captured = false; }
  bool HasDialogCapture() const override { return captured; }
  SkinPoint ClientToScreen(SkinPoint p) const override { return {p.x + position.x, p.y + position.y}; }
  SkinPoint GetWindowPosition() const override { return position; }
  void MoveWindowTo(SkinPoint s) override { position = s; }
  bool IsUiThread() const override { return uiThread; }
  void RunOnUiThread(std::function<void()> call) override { windows.queue.Post(std::move(call)); }
  PopupMenuFactory& GetPopupMenuFactory() override { return *this; }
  void ForgetHandler() override {}
  std::unique_ptr<PopupMenuView> CreateMenu(std::shared_ptr<PopupMenuModel>, int, bool) override { return nullptr; }

  RecordingCanvas canvas;
  WindowFactory windows;
  std::vector<SkinRect> copies;
  int invalidations = 0;
  bool captured = false;
  SkinPoint position{300, 200};
  int width = 0, height = 0;
  bool uiThread = true;
};

// Test images, made here and registered under ids of their own.
class TestImages {
 public:
  // A strip of frames, each filled with its own colour; magenta in the
  // top-left pixel of every frame.
  static int Png(int width, int height, bool alpha = true);
  static int Bitmap(int width, int height);

 private:
  static int Register(plat::win::ResourceType type, const wxImage& image, wxBitmapType format);
};

// Installs the wx codec for the test program (no display needed).
void UseWxCodec();

// The kit's owner class names as wide text.
inline std::wstring MainClass() { return skin::kMainDialogClass; }
inline std::wstring CommonClass() { return skin::kCommonDialogClass; }

}  // namespace skintest
