#pragma once
// What the kit's own windows need of GTK and X beyond wxWidgets: an X class
// and title that other programs (and tests) find a window by, a font sized
// as a Windows LOGFONT height asks, compact standard controls, and a grab of
// the keyboard
// and the pointer for a window that runs its own input (the popup menu: X
// sends keys only to the focus, and a popup never takes it).
//
// UI thread only. The grab's handler is called from the toolkit's event
// dispatch, inside whatever loop runs.
#include <wx/font.h>
#include <wx/window.h>

#include <cstdint>

#include "SkinTypes.h"

namespace skinwx {

// Sets WM_CLASS (instance and class both className) and, when title is not
// null, the window's title, realising the window first. false when the
// window is not an X window.
bool SetXClassAndTitle(wxWindow* topLevel, const char* className, const char* title);

// A font as CreateFont's height asks: a negative height is the character
// height (the pixel size), a positive one the cell height (ascent and
// descent together). weight as LOGFONT (400 regular, 600 semi-bold, 700 bold).
wxFont FontForLogHeight(const wxString& face, int height, int weight, bool italic = false);

// Lets a standard control (an edit, a button) take a small fixed size, as
// Windows dialogs lay them out, without the theme's minimum height and
// padding pushing its contents out of it.
void MakeCompact(wxWindow* control);
// A slider drawn as a Windows trackbar: no filled part up to the thumb.
void MakePlainSlider(wxWindow* slider);

// One key press the grab delivers.
struct GrabbedKey {
  enum Kind { Enter, Left, Right, Up, Down, Escape, System, Char, Other } kind = Other;
  wchar_t character = 0;  // Char: the typed character
};

class GrabbedInput {
 public:
  virtual ~GrabbedInput() = default;
  // Pointer positions on the screen.
  virtual void OnGrabbedMotion(SkinPoint screen) = 0;
  virtual void OnGrabbedButton(SkinPoint screen, int button, bool down) = 0;
  virtual void OnGrabbedKey(const GrabbedKey& key) = 0;
  // Another window or program took the input away.
  virtual void OnGrabBroken() = 0;
};

// Every key and pointer event of the display reported to one window while
// the grab is held, wherever the pointer is.
class InputGrab {
 public:
  InputGrab() = default;
  ~InputGrab();
  InputGrab(const InputGrab&) = delete;
  InputGrab& operator=(const InputGrab&) = delete;

  // The window must be shown. false when the server refused (try again later).
  bool Take(wxWindow* topLevel, GrabbedInput* handler);
  void Release();
  bool Held() const { return m_pWidget != nullptr; }

 private:
  void* m_pWidget = nullptr;  // the GtkWidget holding the grab
  void* m_pSeat = nullptr;
  unsigned long m_signal = 0;
};

}  // namespace skinwx
