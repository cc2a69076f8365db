#pragma once
// The main window's widget side hosted in the test process on the private
// Xvfb: a wx runtime started once, the dock (CQLinMainDlg on a
// SkinDialogWindow) at a fixed place, xdotool to drive the pointer, and the
// pictures the skin's images should give (composited here from the same
// resources) to compare what the server shows with.
#include <wx/image.h>

#include <functional>
#include <string>
#include <vector>

#include "CQLinMainDlg.h"
#include "SkinDialogWindow.h"

namespace docktest {

// Dispatches the toolkit's pending events and queued calls once.
void PumpOnce();
// Pumps until the condition holds or the time is up; true when it held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
void PumpFor(int ms);

// Runs xdotool with the arguments and waits for it; true on exit code 0.
bool XDo(const std::vector<std::string>& args);
// `import -window root` into the screenshot folder (for looking at).
void SaveScreenshot(const std::string& name);

// RGB pixels of a screen rectangle, as the X server shows them.
wxImage ScreenRect(int x, int y, int w, int h);

// A resource image as decoded here: PNG with alpha, BITMAP without.
wxImage ResourcePng(int id);
wxImage ResourceBitmap(int id);

// Draws a slice of src at (x, y) onto dst: with its alpha, or with magenta
// transparent (keyed).
void Composite(wxImage& dst, const wxImage& src, const wxRect& slice, int x, int y, bool keyed);
// The mean absolute difference per channel of two equally sized images.
double MeanDifference(const wxImage& a, const wxImage& b);

// Records what the main window handles.
struct Recorder : MainDialogObserver {
  std::vector<std::pair<ChildEventCode, int32_t>> events;  // (code, control id)
  std::vector<SkinPoint> backgroundPresses;
  std::vector<uint32_t> commands;
  void OnChildEventSeen(ChildEventCode code, CQLin* w) override { events.push_back({code, w ? w->m_nId : 0}); }
  void OnBackgroundPress(SkinPoint p) override { backgroundPresses.push_back(p); }
  void OnMenuCommandSeen(uint32_t c) override { commands.push_back(c); }
};

// The dock at (kLeft, kTop), its widgets made from the main table and drawn.
class Dock {
 public:
  static constexpr int kLeft = 100;
  static constexpr int kTop = 100;

  Dock();
  ~Dock();

  CQLinMainDlg& Logic() { return m_logic; }
  SkinDialogWindow& Window() { return *m_pWindow; }
  Recorder& Events() { return m_recorder; }
  CQLin& Widget(const wchar_t* name);
  CQLButton& Button(const wchar_t* name) { return static_cast<CQLButton&>(Widget(name)); }

  // A widget's rectangle on the screen (one frame).
  wxRect ScreenRectOf(const CQLin& w) const;
  // What the server shows inside it.
  wxImage Shown(const CQLin& w) const;
  // The picture the skin gives for frame k of the widget over what lies
  // beneath it in the dock (the dock picture and the rows before it).
  wxImage Expected(const CQLin& w, int frame) const;
  // The frame the widget shows, told apart by the difference from frame 0:
  // the observed change against its picture at frame 0 compared with each
  // frame's change from frame 0; -1 when no frame is near.
  int ShownFrame(const CQLin& w, const wxImage& observedAtFrame0) const;
  // Polls until the widget shows that frame.
  bool WaitForFrame(const CQLin& w, const wxImage& observedAtFrame0, int frame) const;
  // Where the pointer goes for a point of the widget (client coordinates).
  void PointerTo(const CQLin& w, int x, int y) const;

 private:
  Recorder m_recorder;
  CQLinMainDlg m_logic;
  SkinDialogWindow* m_pWindow = nullptr;
};

}  // namespace docktest
