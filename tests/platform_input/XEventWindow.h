#pragma once
// A small X window of the test's own that takes the keyboard focus and keeps
// every key, button and motion event it receives.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct SeenEvent {
  int type;             // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
  unsigned detail;      // key code or button
  KeySym keysym;        // for keys: the symbol of the key's first level, read back from the server
  int x_root, y_root;
};

class XEventWindow {
 public:
  XEventWindow() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    int screen = DefaultScreen(dpy);
    width = DisplayWidth(dpy, screen);
    height = DisplayHeight(dpy, screen);
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, width, height, 0, 0, 0);
    XSelectInput(dpy, win,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     StructureNotifyMask | FocusChangeMask);
    XMapRaised(dpy, win);
    WaitRaw([](const XEvent& e) { return e.type == MapNotify; });
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    WaitRaw([](const XEvent& e) { return e.type == FocusIn; });
    // Relative movements arrive unscaled.
    XChangePointerControl(dpy, True, True, 1, 1, 0);
    XSync(dpy, False);
  }
  ~XEventWindow() {
    if (dpy) XCloseDisplay(dpy);
  }
  bool ok() const { return dpy != nullptr && win != 0; }

  // Reads events until pred holds for the list of events seen, or the time is up.
  bool WaitFor(const std::function<bool(const std::vector<SeenEvent>&)>& pred, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      Drain();
      if (pred(seen)) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
  }
  // Waits until count events of these types arrived.
  bool WaitCount(std::initializer_list<int> types, size_t count, int timeoutMs = 5000) {
    std::vector<int> t(types);
    return WaitFor([&](const std::vector<SeenEvent>&) { return Of(t).size() >= count; }, timeoutMs);
  }
  std::vector<SeenEvent> Of(const std::vector<int>& types) const {
    std::vector<SeenEvent> out;
    for (const auto& e : seen)
      for (int t : types)
        if (e.type == t) out.push_back(e);
    return out;
  }
  void Clear() {
    Drain();
    seen.clear();
  }
  void Warp(int x, int y) {
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
    XSync(dpy, False);
  }

  Display* dpy = nullptr;
  Window win = 0;
  int width = 0, height = 0;
  std::vector<SeenEvent> seen;

 private:
  void Drain() {
    XSync(dpy, False);
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      Keep(e);
    }
  }
  void Keep(const XEvent& e) {
    SeenEvent s{e.type, 0, NoSymbol, 0, 0};
    switch (e.type) {
      case KeyPress:
      case KeyRelease: {
        s.detail = e.xkey.keycode;
        int per = 0;
        // Asked of the server at once: the key may be one that was just given a symbol.
        KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(e.xkey.keycode), 1, &per);
        if (syms) {
          s.keysym = per > 0 ? syms[0] : NoSymbol;
          XFree(syms);
        }
        s.x_root = e.xkey.x_root;
        s.y_root = e.xkey.y_root;
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        s.detail = e.xbutton.button;
        s.x_root = e.xbutton.x_root;
        s.y_root = e.xbutton.y_root;
        break;
      case MotionNotify:
        s.x_root = e.xmotion.x_root;
        s.y_root = e.xmotion.y_root;
        break;
      case MappingNotify: {
        XEvent copy = e;
        XRefreshKeyboardMapping(&copy.xmapping);
        return;
      }
      default:
        return;
    }
    seen.push_back(s);
  }
  void WaitRaw(const std::function<bool(const XEvent&)>& pred) {
    for (int i = 0; i < 200; ++i) {
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (pred(e)) return;
      }
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      poll(&fd, 1, 25);
    }
  }
};
