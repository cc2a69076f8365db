#include "SkinMouseEvents.h"

#include "SkinDialogView.h"
#include "WidgetInput.h"

namespace skinwx {

namespace {
SkinPoint PointOf(const wxMouseEvent& e) { return {e.GetX(), e.GetY()}; }
}  // namespace

bool ForwardMouseEvent(WidgetInput& input, const wxMouseEvent& e) {
  const wxEventType t = e.GetEventType();
  if (t == wxEVT_MOTION) {
    input.Motion(PointOf(e));
  } else if (t == wxEVT_ENTER_WINDOW) {
    input.Enter(PointOf(e));
  } else if (t == wxEVT_LEAVE_WINDOW) {
    input.Leave();
  } else if (t == wxEVT_LEFT_DOWN) {
    input.ButtonDown(PointOf(e));
  } else if (t == wxEVT_LEFT_UP) {
    input.ButtonUp(PointOf(e));
  } else if (t == wxEVT_LEFT_DCLICK) {
    input.DoubleClick(PointOf(e));
  } else {
    return false;
  }
  return true;
}

bool ForwardDialogMouseEvent(SkinDialogHandler& handler, const wxMouseEvent& e) {
  const wxEventType t = e.GetEventType();
  if (t == wxEVT_MOTION) {
    handler.OnDialogMouseMove(PointOf(e));
  } else if (t == wxEVT_LEFT_DOWN) {
    handler.OnDialogLButtonDown(PointOf(e));
  } else if (t == wxEVT_LEFT_UP) {
    handler.OnDialogLButtonUp(PointOf(e));
  } else {
    return false;
  }
  return true;
}

}  // namespace skinwx
