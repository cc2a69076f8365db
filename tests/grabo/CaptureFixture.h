#pragma once
// Collects what a capture engine delivers, and draws on the test's own X server
// through a second display connection (a separate client of the server).
// gtest before Xlib, whose macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/grabo/GraboPP.h"

struct GrabbedBlock {
  int x1, y1, x2, y2;
  uint16_t fsn, ftot;
  int et;
  int frameWidth, frameHeight;
  std::vector<uint8_t> bgr;  // IBMask in 24-bit B G R
  // Pixel (x, y) in frame coordinates as 0xRRGGBB; the point must lie in the block.
  uint32_t At(int x, int y) const {
    size_t i = (static_cast<size_t>(y - y1) * static_cast<size_t>(x2 - x1 + 1) + static_cast<size_t>(x - x1)) * 3;
    return (uint32_t(bgr[i + 2]) << 16) | (uint32_t(bgr[i + 1]) << 8) | bgr[i];
  }
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

struct GrabbedFrame {
  std::vector<GrabbedBlock> blocks;
};

class Collector {
 public:
  static uint32_t Callback(const CFrameBufferBase::IMAGE_BLOCK* b, void* user) {
    static_cast<Collector*>(user)->Take(b);
    return 0;
  }

  void Take(const CFrameBufferBase::IMAGE_BLOCK* b) {
    if (hook) hook(b);
    std::lock_guard<std::mutex> hold(m_lock);
    if (b->y1 < 0) {
      ++emptyTicks;
      m_cv.notify_all();
      return;
    }
    if (firstThread == std::thread::id()) firstThread = std::this_thread::get_id();
    GrabbedBlock g{b->x1, b->y1, b->x2, b->y2, b->fsn, b->ftot, b->et, b->frameWidth, b->frameHeight, {}};
    CFrameBufferBase::IMAGE_BLOCK copy = *b;
    copy.pixelFormat = CFrameBufferBase::CF_BGR24;
    g.bgr.resize(static_cast<size_t>(IBMaskSize(&copy)));
    IBMask(g.bgr.data(), &copy);
    if (b->fsn == 1 || frames.empty()) frames.emplace_back();
    frames.back().blocks.push_back(std::move(g));
    m_cv.notify_all();
  }

  // Waits until pred (called under the lock) holds, at most the given time.
  bool WaitFor(const std::function<bool()>& pred, int ms = 10000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_cv.wait_for(hold, std::chrono::milliseconds(ms), pred);
  }

  size_t FrameCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return frames.size();
  }

  std::vector<GrabbedFrame> Snapshot() {
    std::lock_guard<std::mutex> hold(m_lock);
    return frames;
  }

  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    frames.clear();
    emptyTicks = 0;
  }

  std::function<void(const CFrameBufferBase::IMAGE_BLOCK*)> hook;
  std::vector<GrabbedFrame> frames;
  int emptyTicks = 0;
  std::thread::id firstThread;

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
};

// A second client of the test's X server.
class Painter {
 public:
  Painter() {
    dpy = XOpenDisplay(nullptr);
    if (dpy != nullptr) {
      root = DefaultRootWindow(dpy);
      gc = XCreateGC(dpy, root, 0, nullptr);
      XSetSubwindowMode(dpy, gc, IncludeInferiors);
    }
  }
  ~Painter() {
    if (dpy != nullptr) {
      XFreeGC(dpy, gc);
      XCloseDisplay(dpy);
    }
  }
  void Fill(int x, int y, int w, int h, uint32_t rgb, Drawable d = 0) {
    XSetForeground(dpy, gc, rgb);
    XFillRectangle(dpy, d != 0 ? d : root, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(dpy, False);
  }
  // The screen as the server holds it, as 0xRRGGBB.
  uint32_t Read(int x, int y) {
    XImage* img = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
    uint32_t v = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return v;
  }
  int Width() { return DisplayWidth(dpy, DefaultScreen(dpy)); }
  int Height() { return DisplayHeight(dpy, DefaultScreen(dpy)); }

  Display* dpy = nullptr;
  Window root = 0;
  GC gc = nullptr;
};
