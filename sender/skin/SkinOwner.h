#pragma once
// What a skinned widget needs of the dialog that owns it, and of the child
// window it sits in.
//
// Threads: widgets are created, drawn and fed with mouse input on the UI
// thread. An owner's library-event handlers may call a widget's drawing
// operations from a library thread; the widget then hands the call to the UI
// thread (SkinOwner::RunOnUiThread) and returns at once, so no window or back
// buffer is ever touched off the UI thread. Everything else here is UI-thread
// only. The kit takes no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ChildEventCode.h"
#include "SkinCanvas.h"
#include "SkinTypes.h"

class CQLin;

enum class SkinCursor { Arrow, Hand };

// How a widget's child window is made: the rectangle in the parent window
// (the owner dialog's client area), the cursor over it, whether it starts shown.
struct WidgetWindowSpec {
  int id = 0;
  SkinRect rect;
  SkinCursor cursor = SkinCursor::Arrow;
  bool shown = true;
};

// The child window of one widget. It paints nothing: the owner's back buffer
// shows through it. It turns the pointer's input into the widget's handlers
// (CQLin::OnMouseMove and the others), always on the UI thread. The mouse
// capture is one per process as on Windows: taking it ends another window's
// capture, which that window's widget sees as OnCaptureLost.
class WidgetWindow {
 public:
  virtual ~WidgetWindow() = default;  // destroys the window
  virtual void Show(bool shown) = 0;
  virtual bool IsShown() const = 0;
  // Moves the window (rectangle in the parent window). The widget's OnMove
  // follows from the caller (CQLin::MoveWindow), as WM_MOVE would.
  virtual void Move(const SkinRect& rect) = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual bool HasCapture() const = 0;
  // Asks for one OnMouseHover once the pointer rests in the window and one
  // OnMouseLeave when it leaves it (also while the window holds the capture).
  // Returns true when the request stands.
  virtual bool TrackHoverAndLeave() = 0;
  // The window's tooltip: shows the text while the pointer rests over the
  // window, until it is deactivated.
  virtual void ShowToolTip(const std::wstring& text) = 0;
  virtual void DeactivateToolTip() = 0;
};

// The calls that widgets make on the main window beyond those of every owner.
class MainWindowCalls {
 public:
  virtual ~MainWindowCalls() = default;
  // Moves the speedy knob to the offset from its table position.
  virtual void SetSpeedyKnob(int position) = 0;
  // The knob refuses presses while a switch of the speedy mode runs.
  virtual bool IsSpeedySwitching() const = 0;
  // The login code the main window keeps for its receiver.
  virtual std::string GetStoredLoginCode() const = 0;
  // Volume knob drag: stores the volume and redraws the volume bar.
  virtual void SetVolumeFromKnob(int volume) = 0;
  // Volume knob release: sends the volume to the checked projector rows.
  virtual void SendVolumeToCheckedRows(int volume) = 0;
  // Seek knob drag: stops timer 168 and shows the position.
  virtual void ShowSeekPosition(int position) = 0;
  // Seek knob release: seeks the playing video to the position.
  virtual void SeekPlayingVideo(int position) = 0;
};

// The owner dialog of widgets: the main window or the multi-page dialog.
class SkinOwner {
 public:
  virtual ~SkinOwner() = default;
  // The back buffer widgets draw into; null when there is none yet.
  virtual SkinCanvas* GetBackBuffer() = 0;
  // The dispatcher for the events of top widgets.
  virtual int OnChildEvent(ChildEventCode code, CQLin* child) = 0;
  // Copy from the back buffer to the screen: a widget's rectangle, the same
  // size at a given place, the whole client area.
  virtual void BlitWidget(const CQLin& widget) = 0;
  virtual void BlitWidgetAt(const CQLin& widget, int x, int y) = 0;
  virtual void BlitAll() = 0;
  // A press or release re-posted to the owner window (client coordinates as
  // given); it arrives after the current handler has returned.
  virtual void PostLButtonDown(SkinPoint point) = 0;
  virtual void PostLButtonUp(SkinPoint point) = 0;
  // Creates a widget's child window in the owner window; null on failure.
  virtual std::unique_ptr<WidgetWindow> CreateWidgetWindow(CQLin& widget, const WidgetWindowSpec& spec) = 0;
  virtual bool IsUiThread() const = 0;
  // Runs the call on the UI thread later (safe from any thread); dropped
  // when the owner goes first.
  virtual void RunOnUiThread(std::function<void()> call) = 0;
  // The main window's own calls; null for every other owner.
  virtual MainWindowCalls* GetMainWindowCalls() { return nullptr; }
  // A top widget that draws alone asks its owner to redraw the widget's area
  // instead: every widget in order, clipped to it (skin::RedrawArea), so
  // half-transparent pixels never pile up over the widget's earlier picture.
  // false when the owner does not (or is in such a redraw already): the
  // widget then draws itself.
  virtual bool RedrawAreaOf(CQLin&) { return false; }
};

namespace skin {

// The owner class names the kit tells owners apart by.
extern const wchar_t* const kMainDialogClass;    // "CQLinMainDlg"
extern const wchar_t* const kCommonDialogClass;  // "CQLCommonDlg"

// The process-wide current main window: set by the main window's
// initialisation and by each button draw; main-window texts draw into its
// back buffer. Any thread may read it.
void SetCurrentMainWindow(SkinOwner* owner);
SkinOwner* GetCurrentMainWindow();

// Set while the main window's popup menu runs; the tooltip window reads it.
void SetPopupShowing(bool showing);
bool IsPopupShowing();

}  // namespace skin
