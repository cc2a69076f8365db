#pragma once
// The pointer input of one widget's child window, turned into the widget's
// handlers as Windows delivers them: moves, presses, releases and double
// clicks in client coordinates; after a tracking request one hover once the
// pointer rests in the window and one leave when it leaves; the loss of the
// capture. While the window holds the capture the pointer's moves decide
// when it leaves (and comes back), since the toolkit reports no crossings to
// a grabbing window.
//
// UI thread only. The hover arrives through the post function (after the
// current event, as a posted message would), and not at all when the pointer
// has left or this object is gone by then.
#include <functional>
#include <memory>

#include "SkinTypes.h"

class CQLin;

class WidgetInput {
 public:
  using Post = std::function<void(std::function<void()>)>;

  WidgetInput(CQLin& widget, Post post);
  ~WidgetInput();
  WidgetInput(const WidgetInput&) = delete;
  WidgetInput& operator=(const WidgetInput&) = delete;

  void SetClientSize(int width, int height);
  int ClientWidth() const { return m_width; }
  int ClientHeight() const { return m_height; }

  // Raw input from the window.
  void Motion(SkinPoint point);
  void Enter(SkinPoint point);
  void Leave();
  void ButtonDown(SkinPoint point);
  void ButtonUp(SkinPoint point);
  void DoubleClick(SkinPoint point);

  // Capture bookkeeping from the window.
  void CaptureTaken();
  // The window released its capture; whether the pointer is inside now.
  void CaptureReleased(bool pointerInside);
  // The capture was taken away before the window released it.
  void CaptureLost();
  bool Captured() const { return m_captured; }

  // TrackMouseEvent(TME_HOVER | TME_LEAVE): one hover and one leave to come.
  bool RequestTracking();

 private:
  void SetInside(bool inside);
  void ScheduleHover();

  CQLin& m_widget;
  Post m_post;
  int m_width = 0;
  int m_height = 0;
  bool m_inside = false;
  bool m_captured = false;
  bool m_hoverPending = false;
  bool m_leavePending = false;
  bool m_hoverQueued = false;
  SkinPoint m_last;
  unsigned m_seen = 0;  // pointer reports so far
  std::shared_ptr<WidgetInput*> m_self;
};
