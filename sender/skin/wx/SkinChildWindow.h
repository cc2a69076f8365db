#pragma once
// A widget's child window on wxWidgets: paints nothing (GTK draws the owner's
// back buffer through it), shows the widget's cursor and (through the tip
// window, CTipWnd) its tooltip, and turns the pointer's input into the
// widget's handlers (WidgetInput). Windows created later lie below earlier
// ones, as child windows do on Windows, so the first row of a skin table is
// on top where windows overlap.
// UI thread only.
#include <wx/window.h>

#include <memory>

#include "SkinOwner.h"
#include "WidgetInput.h"

class CQLin;

class SkinChildWindow : public wxWindow {
 public:
  // Makes the window and the handle the widget keeps; the widget owns the
  // handle, the parent owns the window until the handle destroys it.
  static std::unique_ptr<WidgetWindow> Create(wxWindow* parent, CQLin& widget, const WidgetWindowSpec& spec);

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  WidgetInput& Input() { return m_input; }

 private:
  class Handle;
  SkinChildWindow(wxWindow* parent, CQLin& widget, const WidgetWindowSpec& spec);
  ~SkinChildWindow() override;
  void OnMouse(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  bool PointerInside() const;

  WidgetInput m_input;
  Handle* m_pHandle = nullptr;
};
