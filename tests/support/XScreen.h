#pragma once
// A separate client of the test's own X server that draws on the root window and
// reads back what the server shows, to compare with what a receiver got.
// Include it after every other header: Xlib's macros (None, Bool, ...) clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace hixtest {

class XScreen {
 public:
  XScreen() {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) return;
    root_ = DefaultRootWindow(dpy_);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    XSetSubwindowMode(dpy_, gc_, IncludeInferiors);
    w_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
    h_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
  }
  ~XScreen() {
    if (dpy_ == nullptr) return;
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool Ok() const { return dpy_ != nullptr; }
  int W() const { return w_; }
  int H() const { return h_; }

  void Fill(int x, int y, int w, int h, unsigned long rgb) {
    XSetForeground(dpy_, gc_, rgb);
    XFillRectangle(dpy_, root_, gc_, x, y, unsigned(w), unsigned(h));
    XSync(dpy_, False);
  }

  // A known picture: ten rectangles on a background, placed and coloured by the seed.
  void Rectangles(int seed) {
    Fill(0, 0, w_, h_, 0x304050);
    for (int i = 0; i < 10; ++i) {
      Fill((i * 113 + seed * 37) % (w_ - 160), (i * 61 + seed * 23) % (h_ - 120), 160, 120,
           0x0A1428ul * (i + 1) + 0x110000ul * (unsigned(seed) % 8));
    }
  }

  // What the server shows, as packed RGB.
  std::string Rgb() { return RgbRect(0, 0, w_, h_); }

  // What the server shows in a rectangle (inside the screen), as packed RGB rows.
  std::string RgbRect(int x0, int y0, int w, int h) {
    XImage* im = XGetImage(dpy_, root_, x0, y0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (im == nullptr) return std::string();
    std::string out(size_t(w) * h * 3, '\0');
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(im, x, y);
        char* o = &out[(size_t(y) * w + x) * 3];
        o[0] = char((p >> 16) & 0xFF);
        o[1] = char((p >> 8) & 0xFF);
        o[2] = char(p & 0xFF);
      }
    }
    XDestroyImage(im);
    return out;
  }

 private:
  Display* dpy_ = nullptr;
  Window root_ = 0;
  GC gc_{};
  int w_ = 0, h_ = 0;
};

}  // namespace hixtest
