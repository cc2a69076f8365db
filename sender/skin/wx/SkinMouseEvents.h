#pragma once
// wx mouse events into a widget window's input (WidgetInput): the one place
// that says which wx event is which Windows message. Works on synthetic
// events too, with no window or display.
#include <wx/event.h>

class WidgetInput;
class SkinDialogHandler;

namespace skinwx {

// Motion, enter, leave, left press, release and double click; other events
// are ignored. Returns whether the event was one of them.
bool ForwardMouseEvent(WidgetInput& input, const wxMouseEvent& event);

// The same for a dialog's own background (enter, leave and double clicks
// mean nothing there).
bool ForwardDialogMouseEvent(SkinDialogHandler& handler, const wxMouseEvent& event);

}  // namespace skinwx
