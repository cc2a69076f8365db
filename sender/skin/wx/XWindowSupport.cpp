#include "XWindowSupport.h"

#include <wx/dcmemory.h>

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace skinwx {

namespace {

GtkWidget* WidgetOf(wxWindow* w) { return w != nullptr ? static_cast<GtkWidget*>(w->GetHandle()) : nullptr; }

wxFontWeight WeightOf(int weight) {
  if (weight >= 700) return wxFONTWEIGHT_BOLD;
  if (weight >= 600) return wxFONTWEIGHT_SEMIBOLD;
  if (weight >= 500) return wxFONTWEIGHT_MEDIUM;
  return wxFONTWEIGHT_NORMAL;
}

wxFont MakeFont(const wxString& face, int pixels, int weight, bool italic) {
  wxFontInfo info(wxSize(0, pixels));
  info.FaceName(face).Weight(WeightOf(weight)).Italic(italic);
  wxFont font(info);
  if (!font.IsOk()) font = wxFont(wxFontInfo(wxSize(0, pixels)).Weight(WeightOf(weight)).Italic(italic));
  return font;
}

GrabbedKey KeyOf(const GdkEventKey* e) {
  GrabbedKey key;
  const bool alt = (e->state & GDK_MOD1_MASK) != 0;
  switch (e->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: key.kind = GrabbedKey::Enter; break;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: key.kind = GrabbedKey::Left; break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: key.kind = GrabbedKey::Right; break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: key.kind = GrabbedKey::Up; break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: key.kind = GrabbedKey::Down; break;
    case GDK_KEY_Escape: key.kind = GrabbedKey::Escape; break;
    // The keys Windows reports as system keys: Alt, alone or held, and F10.
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_F10: key.kind = GrabbedKey::System; break;
    default: {
      const guint32 c = gdk_keyval_to_unicode(e->keyval);
      if (c >= 0x20 && c != 0x7F) {
        key.kind = GrabbedKey::Char;
        key.character = wchar_t(c);
      }
      break;
    }
  }
  if (alt) key.kind = GrabbedKey::System;
  return key;
}

SkinPoint RootPoint(double x, double y) { return {int(x), int(y)}; }

// Everything arrives through the generic "event" signal, which runs before
// the event's own signal: the toolkit's handlers of the popup never see it.
gboolean OnEvent(GtkWidget*, GdkEvent* e, gpointer data) {
  auto* handler = static_cast<GrabbedInput*>(data);
  switch (e->type) {
    case GDK_MOTION_NOTIFY:
      handler->OnGrabbedMotion(RootPoint(e->motion.x_root, e->motion.y_root));
      return TRUE;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      handler->OnGrabbedButton(RootPoint(e->button.x_root, e->button.y_root), int(e->button.button),
                               e->type == GDK_BUTTON_PRESS);
      return TRUE;
    case GDK_2BUTTON_PRESS:  // extra events after the plain presses
    case GDK_3BUTTON_PRESS:
    case GDK_KEY_RELEASE: return TRUE;
    case GDK_KEY_PRESS: handler->OnGrabbedKey(KeyOf(&e->key)); return TRUE;
    case GDK_GRAB_BROKEN: handler->OnGrabBroken(); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

bool SetXClassAndTitle(wxWindow* topLevel, const char* className, const char* title) {
  GtkWidget* widget = WidgetOf(topLevel);
  if (widget == nullptr) return false;
  gtk_widget_realize(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return false;
  XClassHint hint;
  hint.res_name = const_cast<char*>(className);
  hint.res_class = const_cast<char*>(className);
  XSetClassHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &hint);
  if (title != nullptr) gdk_window_set_title(window, title);
  return true;
}

wxFont FontForLogHeight(const wxString& face, int height, int weight, bool italic) {
  if (height < 0) return MakeFont(face, -height, weight, italic);
  if (height == 0) height = 16;
  // The largest pixel size whose cell still fits the height.
  wxBitmap scratch(8, 8);
  wxMemoryDC dc(scratch);
  for (int pixels = height; pixels > 1; --pixels) {
    wxFont font = MakeFont(face, pixels, weight, italic);
    dc.SetFont(font);
    if (dc.GetCharHeight() <= height) return font;
  }
  return MakeFont(face, 1, weight, italic);
}

void MakeCompact(wxWindow* control) {
  GtkWidget* widget = WidgetOf(control);
  if (widget == nullptr) return;
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p,
                                    "* { min-height: 0; min-width: 0; padding-top: 0; padding-bottom: 0; }"
                                    "entry { padding-left: 3px; padding-right: 3px; }"
                                    "button { padding-left: 4px; padding-right: 4px; }",
                                    -1, nullptr);
    return p;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void MakePlainSlider(wxWindow* slider) {
  GtkWidget* widget = WidgetOf(slider);
  if (widget != nullptr && GTK_IS_SCALE(widget)) gtk_scale_set_has_origin(GTK_SCALE(widget), FALSE);
}

InputGrab::~InputGrab() { Release(); }

bool InputGrab::Take(wxWindow* topLevel, GrabbedInput* handler) {
  Release();
  GtkWidget* widget = WidgetOf(topLevel);
  if (widget == nullptr || handler == nullptr) return false;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr || !gdk_window_is_viewable(window)) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  // Not owner_events: every event comes to this window, also those over
  // the application's other windows, which the handler routes itself.
  if (gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr, nullptr, nullptr) !=
      GDK_GRAB_SUCCESS)
    return false;
  // Kept alive until released, even when the window goes first.
  m_pWidget = g_object_ref(widget);
  m_pSeat = seat;
  // The toolkit's own grab too: a modal dialog's grab would otherwise take
  // the events that reach this window.
  gtk_grab_add(widget);
  m_signal = g_signal_connect(widget, "event", G_CALLBACK(OnEvent), handler);
  return true;
}

void InputGrab::Release() {
  if (m_pWidget == nullptr) return;
  GtkWidget* widget = static_cast<GtkWidget*>(m_pWidget);
  if (m_signal != 0) g_signal_handler_disconnect(widget, m_signal);
  m_signal = 0;
  gtk_grab_remove(widget);
  gdk_seat_ungrab(static_cast<GdkSeat*>(m_pSeat));
  g_object_unref(widget);
  m_pWidget = nullptr;
  m_pSeat = nullptr;
}

}  // namespace skinwx
