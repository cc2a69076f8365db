#include "WidgetInput.h"

#include "CQLin.h"

WidgetInput::WidgetInput(CQLin& widget, Post post)
    : m_widget(widget), m_post(std::move(post)), m_self(std::make_shared<WidgetInput*>(this)) {}

WidgetInput::~WidgetInput() { m_self.reset(); }

void WidgetInput::SetClientSize(int width, int height) {
  m_width = width;
  m_height = height;
}

void WidgetInput::SetInside(bool inside) {
  const bool wasInside = m_inside;
  m_inside = inside;
  if (wasInside && !inside) {
    m_hoverPending = false;
    if (m_leavePending) {
      m_leavePending = false;
      m_widget.OnMouseLeave();
    }
  }
}

void WidgetInput::Motion(SkinPoint point) {
  ++m_seen;
  m_last = point;
  SetInside(!m_captured || SkinRect{0, 0, m_width, m_height}.Contains(point));
  m_widget.OnMouseMove(point);
  ScheduleHover();
}

void WidgetInput::Enter(SkinPoint point) {
  // Windows has no enter message: the first move into a window is one.
  if (!m_captured) Motion(point);
}

void WidgetInput::Leave() {
  ++m_seen;
  if (!m_captured) SetInside(false);
}

void WidgetInput::ButtonDown(SkinPoint point) { m_widget.OnLButtonDown(point); }
void WidgetInput::ButtonUp(SkinPoint point) { m_widget.OnLButtonUp(point); }
void WidgetInput::DoubleClick(SkinPoint point) { m_widget.OnLButtonDblClk(point); }

void WidgetInput::CaptureTaken() { m_captured = true; }

void WidgetInput::CaptureReleased(bool pointerInside) {
  m_captured = false;
  if (pointerInside || !m_leavePending) {
    SetInside(pointerInside);
    return;
  }
  // The leave that the release uncovers comes after the release's handler,
  // as Windows posts it, unless the pointer has been seen since.
  std::weak_ptr<WidgetInput*> alive = m_self;
  const unsigned seen = m_seen;
  m_post([alive, seen] {
    std::shared_ptr<WidgetInput*> self = alive.lock();
    if (self && (*self)->m_seen == seen) (*self)->SetInside(false);
  });
}

void WidgetInput::CaptureLost() {
  if (!m_captured) return;
  m_captured = false;
  m_widget.OnCaptureLost();
}

bool WidgetInput::RequestTracking() {
  m_hoverPending = true;
  m_leavePending = true;
  return true;
}

void WidgetInput::ScheduleHover() {
  if (!m_hoverPending || m_hoverQueued) return;
  m_hoverQueued = true;
  std::weak_ptr<WidgetInput*> alive = m_self;
  m_post([alive] {
    std::shared_ptr<WidgetInput*> self = alive.lock();
    if (!self) return;
    WidgetInput& in = **self;
    in.m_hoverQueued = false;
    if (!in.m_hoverPending || !in.m_inside) return;
    in.m_hoverPending = false;
    in.m_widget.OnMouseHover(in.m_last);
  });
}
