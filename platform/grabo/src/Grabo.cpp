// The X11 capture engine: its own display connection, MIT-SHM grabs, DAMAGE for
// the changed regions, the XFixes cursor drawn into the frame, and one thread that
// paces frames and hands the blocks of each frame to the callback.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "PixelFormats.h"
#include "XErrors.h"
#include "platform/grabo/GraboPP.h"
#include "platform/grabo/ShmGrab.h"

using plat::grabo::ErrorTrap;

namespace {

// Largest frame side the engine accepts.
constexpr int kMaxFrameSide = 16384;
// Above this many regions in one frame the engine sends their bounding box instead.
constexpr size_t kMaxBlocksPerFrame = 32;
// When the changed regions cover more than this share of the source, one full grab is cheaper.
constexpr double kFullGrabShare = 0.5;

long NowMs() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Rect {
  int x1, y1, x2, y2;  // inclusive
  long Area() const { return static_cast<long>(x2 - x1 + 1) * (y2 - y1 + 1); }
  bool Empty() const { return x2 < x1 || y2 < y1; }
  bool operator==(const Rect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

Rect Union(const Rect& a, const Rect& b) {
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

Rect Clip(const Rect& r, int w, int h) {
  return {std::max(r.x1, 0), std::max(r.y1, 0), std::min(r.x2, w - 1), std::min(r.y2, h - 1)};
}

// The gap between two rectangles along each axis (0 when they touch or overlap).
bool Near(const Rect& a, const Rect& b, int dist) {
  int gapX = std::max(a.x1, b.x1) - std::min(a.x2, b.x2) - 1;
  int gapY = std::max(a.y1, b.y1) - std::min(a.y2, b.y2) - 1;
  return gapX <= dist && gapY <= dist;
}

// Merges regions that lie within dist pixels of each other until no two do.
void MergeNear(std::vector<Rect>& rects, int dist) {
  rects.erase(std::remove_if(rects.begin(), rects.end(), [](const Rect& r) { return r.Empty(); }), rects.end());
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < rects.size() && !merged; ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        if (Near(rects[i], rects[j], dist)) {
          rects[i] = Union(rects[i], rects[j]);
          rects.erase(rects.begin() + static_cast<long>(j));
          merged = true;
          break;
        }
      }
    }
  }
  if (rects.size() > kMaxBlocksPerFrame) {
    Rect all = rects[0];
    for (const Rect& r : rects) all = Union(all, r);
    rects.assign(1, all);
  }
}

bool StandardBgrx(const XImage* img) {
  return img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
         img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
}

int MaskShift(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}

uint8_t MaskValue(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  unsigned long v = (pixel & mask) >> MaskShift(mask);
  unsigned long max = mask >> MaskShift(mask);
  return static_cast<uint8_t>(v * 255 / max);
}

}  // namespace

struct CGrabo::Engine {
  // Settings that may change while capturing.
  std::atomic<int> maxFps{30};
  std::atomic<int> maxMouseFps{70};
  std::atomic<int> rectDist{32};
  std::atomic<int> maxFrameTime{250};
  std::atomic<double> cursorScale{1.0};
  std::atomic<int> state{STATUS_STOPPED};
  std::atomic<bool> stopRequested{false};
  std::atomic<long> firstCapTime{0};

  std::mutex lock;  // guards refreshPending and cursorOverride
  bool refreshPending = false;
  std::optional<GraboPoint> cursorOverride;
  bool everStarted = false;

  int wakeFds[2] = {-1, -1};
  std::thread thread;
  std::thread::id threadId;

  // Fixed at Open.
  Callback callback = nullptr;
  void* user = nullptr;
  bool drawCursor = true;
  int rotation = 0;
  int bits = 32;
  bool is565 = false;
  int colorFormat = CF_BGRX32;
  int fw = 0, fh = 0;
  size_t stride = 0;

  // X side; after Open only the engine thread touches it.
  Display* dpy = nullptr;
  Window root = 0;
  Drawable src = 0;
  bool isWindow = false;
  Visual* visual = nullptr;
  int depth = 24;
  int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
  bool useShm = false;
  XShmSegmentInfo shmFull{};
  XShmSegmentInfo shmPart{};
  XImage* full = nullptr;
  bool srcStandard = false;
  std::vector<uint8_t> srcStore;  // the source picture when it cannot be read from the shared segment
  uint8_t* srcData = nullptr;
  size_t srcStride = 0;
  Damage damage = 0;
  int damageEvent = 0;
  bool damagePending = true;
  XserverRegion region = 0;
  bool xfixes = false;
  int xfixesEvent = 0;
  bool sourceGone = false;
  bool mapped = true;             // a captured window that is unmapped cannot be read
  std::optional<Rect> visible;    // the part of a captured window on the screen, this frame
  bool resizePending = false;

  std::vector<uint8_t> frameStore;
  uint8_t* frame = nullptr;
  bool direct = false;  // the frame is the shared segment itself
  std::vector<int> colMap, rowMap;

  // Cursor (thread only).
  std::vector<uint32_t> cursorPixels;
  int cursorW = 0, cursorH = 0, cursorHotX = 0, cursorHotY = 0;
  bool cursorImageDirty = true;
  std::optional<Rect> cursorDrawn;  // where the cursor was drawn in the last frame (frame coordinates)
  GraboPoint pointer{0, 0};
  std::vector<uint8_t> saveUnder;

  ~Engine() { CloseX(); }

  int RotW() const { return (rotation & 1) ? srcH : srcW; }
  int RotH() const { return (rotation & 1) ? srcW : srcH; }

  void Wake() {
    if (wakeFds[1] >= 0) {
      char c = 1;
      ssize_t n = write(wakeFds[1], &c, 1);
      (void)n;
    }
  }

  // --- source set-up -------------------------------------------------------

  static bool PickSource(Display* dpy, int screen, GraboWindow window, bool windowCapture, Drawable& src,
                         bool& isWindow, int& x, int& y, int& w, int& h, Visual*& visual, int& depth) {
    Window root = DefaultRootWindow(dpy);
    if (windowCapture && window != 0) {
      XWindowAttributes attrs;
      ErrorTrap trap(dpy);
      Status ok = XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs);
      if (trap.Failed() || ok == 0) return false;
      src = static_cast<Window>(window);
      isWindow = true;
      x = 0;
      y = 0;
      w = attrs.width;
      h = attrs.height;
      visual = attrs.visual;
      depth = attrs.depth;
      return w > 0 && h > 0;
    }
    src = root;
    isWindow = false;
    x = 0;
    y = 0;
    w = DisplayWidth(dpy, DefaultScreen(dpy));
    h = DisplayHeight(dpy, DefaultScreen(dpy));
    visual = DefaultVisual(dpy, DefaultScreen(dpy));
    depth = DefaultDepth(dpy, DefaultScreen(dpy));
    int eventBase = 0, errorBase = 0;
    if (screen >= 1 && XRRQueryExtension(dpy, &eventBase, &errorBase)) {
      int count = 0;
      XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &count);
      if (monitors != nullptr) {
        if (screen - 1 < count) {
          const XRRMonitorInfo& m = monitors[screen - 1];
          x = m.x;
          y = m.y;
          w = m.width;
          h = m.height;
        }
        XRRFreeMonitors(monitors);
      }
    }
    return w > 0 && h > 0;
  }

  bool AttachSegment(XShmSegmentInfo& info, size_t bytes) { return plat::grabo::AttachShmSegment(dpy, info, bytes); }

  void DetachSegment(XShmSegmentInfo& info) { plat::grabo::DetachShmSegment(dpy, info); }

  void FreeSource() {
    if (full != nullptr) {
      XDestroyImage(full);
      full = nullptr;
    }
    DetachSegment(shmFull);
    DetachSegment(shmPart);
    srcStore.clear();
    srcData = nullptr;
  }

  // (Re)creates the source buffers for the current source size.
  bool SetupSource() {
    FreeSource();
    useShm = false;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (XShmQueryVersion(dpy, &major, &minor, &pixmaps)) {
      full = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shmFull,
                             static_cast<unsigned>(srcW), static_cast<unsigned>(srcH));
      if (full != nullptr) {
        size_t bytes = static_cast<size_t>(full->bytes_per_line) * static_cast<size_t>(full->height);
        if (AttachSegment(shmFull, bytes) && AttachSegment(shmPart, bytes)) {
          full->data = shmFull.shmaddr;
          useShm = true;
        } else {
          XDestroyImage(full);
          full = nullptr;
          DetachSegment(shmFull);
          DetachSegment(shmPart);
        }
      }
    }
    srcStandard = useShm && StandardBgrx(full);
    if (srcStandard) {
      srcData = reinterpret_cast<uint8_t*>(full->data);
      srcStride = static_cast<size_t>(full->bytes_per_line);
    } else {
      srcStride = static_cast<size_t>(srcW) * 4;
      try {
        srcStore.assign(srcStride * static_cast<size_t>(srcH), 0);
      } catch (...) {
        return false;
      }
      srcData = srcStore.data();
    }
    return true;
  }

  bool SetupFrame() {
    const int rw = RotW(), rh = RotH();
    direct = srcStandard && rotation == 0 && fw == srcW && fh == srcH && bits == 32 &&
             srcStride == static_cast<size_t>(fw) * 4;
    stride = grabo::RowBytes(fw, bits);
    if (direct) {
      frameStore.clear();
      frame = srcData;
    } else {
      try {
        frameStore.assign(stride * static_cast<size_t>(fh), 0);
      } catch (...) {
        return false;
      }
      frame = frameStore.data();
    }
    colMap.resize(static_cast<size_t>(fw));
    rowMap.resize(static_cast<size_t>(fh));
    for (int dx = 0; dx < fw; ++dx) colMap[static_cast<size_t>(dx)] = static_cast<int>(static_cast<long>(dx) * rw / fw);
    for (int dy = 0; dy < fh; ++dy) rowMap[static_cast<size_t>(dy)] = static_cast<int>(static_cast<long>(dy) * rh / fh);
    return true;
  }

  int OpenX(GraboWindow window, bool windowCapture, int screen, int width, int height) {
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return GRABO_ERR_NO_DISPLAY;
    plat::grabo::RegisterDisplay(dpy);
    root = DefaultRootWindow(dpy);
    if (!PickSource(dpy, screen, window, windowCapture, src, isWindow, srcX, srcY, srcW, srcH, visual, depth)) {
      return GRABO_ERR_NO_SOURCE;
    }
    if (isWindow) {
      XWindowAttributes attrs;
      ErrorTrap trap(dpy);
      if (XGetWindowAttributes(dpy, src, &attrs) && !trap.Failed()) mapped = attrs.map_state == IsViewable;
    }
    fw = width > 0 ? width : RotW();
    fh = height > 0 ? height : RotH();
    if (fw <= 0 || fh <= 0 || fw > kMaxFrameSide || fh > kMaxFrameSide) return GRABO_ERR_BAD_SIZE;
    if (!SetupSource() || !SetupFrame()) return GRABO_ERR_NO_MEMORY;

    int errorBase = 0;
    if (XFixesQueryExtension(dpy, &xfixesEvent, &errorBase)) {
      xfixes = true;
      XFixesSelectCursorInput(dpy, root, XFixesDisplayCursorNotifyMask);
      region = XFixesCreateRegion(dpy, nullptr, 0);
    }
    if (XDamageQueryExtension(dpy, &damageEvent, &errorBase)) {
      ErrorTrap trap(dpy);
      damage = XDamageCreate(dpy, src, XDamageReportNonEmpty);
      if (trap.Failed()) damage = 0;
    }
    if (isWindow) XSelectInput(dpy, src, StructureNotifyMask);
    XSync(dpy, False);
    return 0;
  }

  void CloseX() {
    if (dpy != nullptr) {
      if (damage != 0) XDamageDestroy(dpy, damage);
      if (region != 0) XFixesDestroyRegion(dpy, region);
      damage = 0;
      region = 0;
    }
    FreeSource();
    if (dpy != nullptr) {
      XSync(dpy, False);
      plat::grabo::UnregisterDisplay(dpy);
      XCloseDisplay(dpy);
      dpy = nullptr;
    }
    for (int& fd : wakeFds) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  // --- grabbing and rendering ------------------------------------------------

  // Reads one source rectangle into the source picture.
  // The part of the captured window that lies on the screen; X reads nothing else
  // of a window. Looked up once per frame.
  Rect VisiblePart() {
    if (!visible) {
      int ox = 0, oy = 0;
      Window child;
      XTranslateCoordinates(dpy, src, root, 0, 0, &ox, &oy, &child);
      const int rw = DisplayWidth(dpy, DefaultScreen(dpy)), rh = DisplayHeight(dpy, DefaultScreen(dpy));
      visible = Clip({-ox, -oy, rw - 1 - ox, rh - 1 - oy}, srcW, srcH);
    }
    return *visible;
  }

  void Grab(const Rect& whole) {
    Rect r = whole;
    if (isWindow) {
      if (!mapped) return;
      const Rect v = VisiblePart();
      r = {std::max(r.x1, v.x1), std::max(r.y1, v.y1), std::min(r.x2, v.x2), std::min(r.y2, v.y2)};
      if (r.Empty()) return;
    }
    const int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
    ErrorTrap trap(dpy);
    if (useShm && w == srcW && h == srcH) {
      XShmGetImage(dpy, src, full, srcX + r.x1, srcY + r.y1, AllPlanes);
      if (!srcStandard) ConvertInto(full, r);
      return;
    }
    XImage* part = nullptr;
    if (useShm) {
      part = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, shmPart.shmaddr, &shmPart,
                             static_cast<unsigned>(w), static_cast<unsigned>(h));
      if (part != nullptr && !XShmGetImage(dpy, src, part, srcX + r.x1, srcY + r.y1, AllPlanes)) {
        XDestroyImage(part);
        part = nullptr;
      }
    } else {
      part = XGetImage(dpy, src, srcX + r.x1, srcY + r.y1, static_cast<unsigned>(w), static_cast<unsigned>(h),
                       AllPlanes, ZPixmap);
    }
    if (part == nullptr) return;
    if (StandardBgrx(part)) {
      for (int row = 0; row < h; ++row) {
        std::memcpy(srcData + static_cast<size_t>(r.y1 + row) * srcStride + static_cast<size_t>(r.x1) * 4,
                    part->data + static_cast<size_t>(row) * static_cast<size_t>(part->bytes_per_line),
                    static_cast<size_t>(w) * 4);
      }
    } else {
      ConvertInto(part, {r.x1, r.y1, r.x2, r.y2}, true);
    }
    XDestroyImage(part);
  }

  // Converts an image of another layout into the 32-bit source picture. A part
  // image starts at the rectangle's corner; the full image at the source's.
  void ConvertInto(XImage* img, const Rect& r, bool isPart = false) {
    for (int y = r.y1; y <= r.y2; ++y) {
      uint8_t* out = srcData + static_cast<size_t>(y) * srcStride;
      for (int x = r.x1; x <= r.x2; ++x) {
        unsigned long p = isPart ? XGetPixel(img, x - r.x1, y - r.y1) : XGetPixel(img, x, y);
        out[x * 4 + 0] = MaskValue(p, img->blue_mask);
        out[x * 4 + 1] = MaskValue(p, img->green_mask);
        out[x * 4 + 2] = MaskValue(p, img->red_mask);
        out[x * 4 + 3] = 0;
      }
    }
  }

  void RotatedToSource(int rx, int ry, int& sx, int& sy) const {
    switch (rotation) {
      case 1: sx = ry; sy = srcH - 1 - rx; break;
      case 2: sx = srcW - 1 - rx; sy = srcH - 1 - ry; break;
      case 3: sx = srcW - 1 - ry; sy = rx; break;
      default: sx = rx; sy = ry; break;
    }
  }

  void SourceToRotated(int sx, int sy, int& rx, int& ry) const {
    switch (rotation) {
      case 1: rx = srcH - 1 - sy; ry = sx; break;
      case 2: rx = srcW - 1 - sx; ry = srcH - 1 - sy; break;
      case 3: rx = sy; ry = srcW - 1 - sx; break;
      default: rx = sx; ry = sy; break;
    }
  }

  // The frame rectangle whose pixels sample the given source rectangle.
  Rect SourceToFrame(const Rect& r) const {
    int ax, ay, bx, by;
    SourceToRotated(r.x1, r.y1, ax, ay);
    SourceToRotated(r.x2, r.y2, bx, by);
    const long rw = RotW(), rh = RotH();
    long rx1 = std::min(ax, bx), rx2 = std::max(ax, bx), ry1 = std::min(ay, by), ry2 = std::max(ay, by);
    Rect d{static_cast<int>(rx1 * fw / rw), static_cast<int>(ry1 * fh / rh),
           static_cast<int>(((rx2 + 1) * fw + rw - 1) / rw - 1), static_cast<int>(((ry2 + 1) * fh + rh - 1) / rh - 1)};
    return Clip(d, fw, fh);
  }

  void Render(const Rect& d) {
    if (direct) return;
    for (int dy = d.y1; dy <= d.y2; ++dy) {
      uint8_t* out = frame + static_cast<size_t>(dy) * stride;
      const int ry = rowMap[static_cast<size_t>(dy)];
      for (int dx = d.x1; dx <= d.x2; ++dx) {
        int sx, sy;
        RotatedToSource(colMap[static_cast<size_t>(dx)], ry, sx, sy);
        const uint8_t* p = srcData + static_cast<size_t>(sy) * srcStride + static_cast<size_t>(sx) * 4;
        if (bits == 32) {
          std::memcpy(out + static_cast<size_t>(dx) * 4, p, 4);
        } else {
          uint16_t v = grabo::Pack16(p[2], p[1], p[0], is565);
          out[dx * 2] = static_cast<uint8_t>(v);
          out[dx * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
  }

  // --- cursor ----------------------------------------------------------------

  void FetchCursorImage() {
    cursorImageDirty = false;
    if (!xfixes) return;
    XFixesCursorImage* img = XFixesGetCursorImage(dpy);
    if (img == nullptr) return;
    cursorW = img->width;
    cursorH = img->height;
    cursorHotX = img->xhot;
    cursorHotY = img->yhot;
    cursorPixels.resize(static_cast<size_t>(cursorW) * static_cast<size_t>(cursorH));
    // The pixels come as longs, 64 bits wide on 64-bit systems; ARGB in the low 32.
    for (size_t i = 0; i < cursorPixels.size(); ++i) cursorPixels[i] = static_cast<uint32_t>(img->pixels[i]);
    XFree(img);
  }

  // Pointer position in source coordinates.
  bool QueryPointer(GraboPoint& p) {
    Window rootRet, child;
    int rootX, rootY, winX, winY;
    unsigned int mask;
    if (!XQueryPointer(dpy, isWindow ? src : root, &rootRet, &child, &rootX, &rootY, &winX, &winY, &mask)) {
      return false;
    }
    p.x = isWindow ? winX : rootX - srcX;
    p.y = isWindow ? winY : rootY - srcY;
    return true;
  }

  // Where the cursor goes in the frame, or nothing when it is off the frame.
  std::optional<Rect> CursorRect() const {
    if (cursorW <= 0 || cursorH <= 0) return std::nullopt;
    if (pointer.x < 0 || pointer.y < 0 || pointer.x >= srcW || pointer.y >= srcH) return std::nullopt;
    int rx, ry;
    SourceToRotated(pointer.x, pointer.y, rx, ry);
    const double scale = cursorScale.load();
    const int w = std::max(1, static_cast<int>(cursorW * scale));
    const int h = std::max(1, static_cast<int>(cursorH * scale));
    const int px = static_cast<int>(static_cast<long>(rx) * fw / RotW()) - static_cast<int>(cursorHotX * scale);
    const int py = static_cast<int>(static_cast<long>(ry) * fh / RotH()) - static_cast<int>(cursorHotY * scale);
    Rect r = Clip({px, py, px + w - 1, py + h - 1}, fw, fh);
    if (r.Empty()) return std::nullopt;
    return r;
  }

  // Draws the cursor over the frame, keeping what lay under it.
  void DrawCursor(const Rect& r) {
    const int bpp = bits / 8;
    const size_t rowBytes = static_cast<size_t>(r.x2 - r.x1 + 1) * static_cast<size_t>(bpp);
    saveUnder.resize(rowBytes * static_cast<size_t>(r.y2 - r.y1 + 1));
    const double scale = cursorScale.load();
    int rx, ry;
    SourceToRotated(pointer.x, pointer.y, rx, ry);
    const int originX = static_cast<int>(static_cast<long>(rx) * fw / RotW()) - static_cast<int>(cursorHotX * scale);
    const int originY = static_cast<int>(static_cast<long>(ry) * fh / RotH()) - static_cast<int>(cursorHotY * scale);
    for (int y = r.y1; y <= r.y2; ++y) {
      uint8_t* row = frame + static_cast<size_t>(y) * stride + static_cast<size_t>(r.x1) * static_cast<size_t>(bpp);
      std::memcpy(saveUnder.data() + static_cast<size_t>(y - r.y1) * rowBytes, row, rowBytes);
      const int cy = std::min(cursorH - 1, static_cast<int>((y - originY) / scale));
      for (int x = r.x1; x <= r.x2; ++x) {
        const int cx = std::min(cursorW - 1, static_cast<int>((x - originX) / scale));
        if (cx < 0 || cy < 0) continue;
        const uint32_t argb = cursorPixels[static_cast<size_t>(cy) * static_cast<size_t>(cursorW) + static_cast<size_t>(cx)];
        const uint32_t a = argb >> 24;
        if (a == 0) continue;
        const uint32_t cr = (argb >> 16) & 0xFF, cg = (argb >> 8) & 0xFF, cb = argb & 0xFF;
        uint8_t* px = row + static_cast<size_t>(x - r.x1) * static_cast<size_t>(bpp);
        uint8_t db, dg, dr;
        if (bits == 32) {
          db = px[0];
          dg = px[1];
          dr = px[2];
        } else {
          grabo::Unpack16(static_cast<uint16_t>(px[0] | (px[1] << 8)), is565, dr, dg, db);
        }
        // Premultiplied alpha.
        const uint8_t ob = static_cast<uint8_t>(std::min<uint32_t>(255, cb + db * (255 - a) / 255));
        const uint8_t og = static_cast<uint8_t>(std::min<uint32_t>(255, cg + dg * (255 - a) / 255));
        const uint8_t orr = static_cast<uint8_t>(std::min<uint32_t>(255, cr + dr * (255 - a) / 255));
        if (bits == 32) {
          px[0] = ob;
          px[1] = og;
          px[2] = orr;
        } else {
          uint16_t v = grabo::Pack16(orr, og, ob, is565);
          px[0] = static_cast<uint8_t>(v);
          px[1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
  }

  void RestoreUnder(const Rect& r) {
    const size_t rowBytes = static_cast<size_t>(r.x2 - r.x1 + 1) * static_cast<size_t>(bits / 8);
    for (int y = r.y1; y <= r.y2; ++y) {
      std::memcpy(frame + static_cast<size_t>(y) * stride + static_cast<size_t>(r.x1) * static_cast<size_t>(bits / 8),
                  saveUnder.data() + static_cast<size_t>(y - r.y1) * rowBytes, rowBytes);
    }
  }

  // --- delivery ----------------------------------------------------------------

  IMAGE_BLOCK MakeBlock(const Rect& r, int et) const {
    IMAGE_BLOCK b{};
    b.data = frame;
    b.et = et;
    b.frameWidth = fw;
    b.frameHeight = fh;
    b.x1 = r.x1;
    b.y1 = r.y1;
    b.x2 = r.x2;
    b.y2 = r.y2;
    b.byteCount = r.y1 < 0 ? 0 : static_cast<int32_t>(static_cast<long>(bits) * (r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1) / 8);
    b.srcBitCount = static_cast<uint8_t>(bits);
    b.src565 = is565 ? 1 : 0;
    b.fsn = 1;
    b.ftot = 1;
    b.pixelFormat = colorFormat;
    return b;
  }

  int ElapsedEt(long now) {
    long first = firstCapTime.load();
    if (first == 0) {
      firstCapTime.store(now);
      first = now;
    }
    return static_cast<int>(now - first);
  }

  void DrainEvents() {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (damage != 0 && ev.type == damageEvent + XDamageNotify) {
        damagePending = true;
      } else if (xfixes && ev.type == xfixesEvent + XFixesCursorNotify) {
        cursorImageDirty = true;
      } else if (isWindow && ev.type == ConfigureNotify && ev.xconfigure.window == src) {
        if (ev.xconfigure.width != srcW || ev.xconfigure.height != srcH) resizePending = true;
      } else if (isWindow && ev.type == UnmapNotify && ev.xunmap.window == src) {
        mapped = false;
      } else if (isWindow && ev.type == MapNotify && ev.xmap.window == src) {
        mapped = true;
        damagePending = true;
      } else if (isWindow && ev.type == DestroyNotify && ev.xdestroywindow.window == src) {
        sourceGone = true;
      }
    }
  }

  std::vector<Rect> FetchDamage() {
    std::vector<Rect> rects;
    if (damage == 0) {
      rects.push_back({0, 0, srcW - 1, srcH - 1});
      return rects;
    }
    if (region == 0) {
      XDamageSubtract(dpy, damage, None, None);
      rects.push_back({0, 0, srcW - 1, srcH - 1});
      return rects;
    }
    XDamageSubtract(dpy, damage, None, region);
    int count = 0;
    XRectangle* xr = XFixesFetchRegion(dpy, region, &count);
    for (int i = 0; i < count; ++i) {
      Rect r{xr[i].x - srcX, xr[i].y - srcY, xr[i].x - srcX + xr[i].width - 1, xr[i].y - srcY + xr[i].height - 1};
      r = Clip(r, srcW, srcH);
      if (!r.Empty()) rects.push_back(r);
    }
    if (xr != nullptr) XFree(xr);
    return rects;
  }

  void HandleResize() {
    resizePending = false;
    XWindowAttributes attrs;
    ErrorTrap trap(dpy);
    if (!XGetWindowAttributes(dpy, src, &attrs) || trap.Failed() || attrs.width <= 0 || attrs.height <= 0) {
      sourceGone = true;
      return;
    }
    srcW = attrs.width;
    srcH = attrs.height;
    if (!SetupSource() || !SetupFrame()) sourceGone = true;
  }

  void Run() {
    const long start = NowMs();
    long lastFrame = start - 100000, lastMouse = start - 100000, lastDelivery = start;
    // When the last block with pixels went out, and whether the quiet spell
    // since then has had its empty block.
    long lastChange = start;
    bool spellEnded = true;
    const int xfd = ConnectionNumber(dpy);
    while (!stopRequested.load()) {
      const long now0 = NowMs();
      const int st = state.load();
      int timeout = 100;
      bool refresh;
      {
        std::lock_guard<std::mutex> hold(lock);
        refresh = refreshPending;
      }
      if (st == STATUS_RUNNING && !sourceGone) {
        const long frameInterval = 1000 / std::max(1, maxFps.load());
        const long mouseInterval = 1000 / std::max(1, maxMouseFps.load());
        long next = now0 + 100;
        if (drawCursor) next = std::min(next, lastMouse + mouseInterval);
        if (damagePending || resizePending) next = std::min(next, lastFrame + frameInterval);
        if (maxFrameTime.load() > 0) next = std::min(next, lastDelivery + maxFrameTime.load());
        if (!spellEnded) next = std::min(next, lastChange + GRABO_QUIET_SPELL_MS);
        if (refresh) next = now0;
        timeout = static_cast<int>(std::max(0L, next - now0));
      }
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
      if (XPending(dpy) > 0) timeout = 0;
      poll(fds, 2, timeout);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (read(wakeFds[0], buf, sizeof buf) > 0) {
        }
      }
      DrainEvents();
      if (stopRequested.load()) break;
      if (state.load() != STATUS_RUNNING || sourceGone) continue;

      const long now = NowMs();
      {
        std::lock_guard<std::mutex> hold(lock);
        refresh = refreshPending;
        refreshPending = false;
      }
      if (resizePending) {
        HandleResize();
        if (sourceGone) continue;
        refresh = true;
        cursorDrawn.reset();
      }
      const long frameInterval = 1000 / std::max(1, maxFps.load());
      std::vector<Rect> srcRects;
      if (refresh) {
        if (damage != 0) XDamageSubtract(dpy, damage, None, None);
        damagePending = false;
        srcRects.push_back({0, 0, srcW - 1, srcH - 1});
      } else if (damagePending && now - lastFrame >= frameInterval) {
        damagePending = false;
        srcRects = FetchDamage();
        if (damage == 0) damagePending = true;  // without DAMAGE every frame is a full grab
      }

      // Cursor.
      bool cursorMoved = false;
      std::optional<Rect> cursorNow;
      if (drawCursor) {
        const long mouseInterval = 1000 / std::max(1, maxMouseFps.load());
        if (now - lastMouse >= mouseInterval || refresh || !srcRects.empty()) {
          lastMouse = now;
          bool imageChanged = cursorImageDirty;
          if (cursorImageDirty) FetchCursorImage();
          GraboPoint real{0, 0};
          bool haveReal = QueryPointer(real);
          {
            std::lock_guard<std::mutex> hold(lock);
            if (cursorOverride) {
              pointer = *cursorOverride;
              cursorOverride.reset();
              overrideBase = real;
              overrideActive = true;
            } else if (haveReal && (!overrideActive || real.x != overrideBase.x || real.y != overrideBase.y)) {
              pointer = real;
              overrideActive = false;
            }
          }
          cursorNow = CursorRect();
          bool same = (cursorNow.has_value() == cursorDrawn.has_value()) && (!cursorNow || *cursorNow == *cursorDrawn);
          cursorMoved = !same || imageChanged;
        } else {
          cursorNow = cursorDrawn;
        }
      }

      if (srcRects.empty() && !cursorMoved) {
        const int idle = maxFrameTime.load();
        const bool settled = now - lastChange >= GRABO_QUIET_SPELL_MS;
        const bool due = (idle > 0 && now - lastDelivery >= idle) || (!spellEnded && settled);
        if (due && firstCapTime.load() != 0) {
          IMAGE_BLOCK b = MakeBlock({0, -1, -1, -1}, ElapsedEt(now));
          b.x1 = b.y1 = b.x2 = b.y2 = -1;
          lastDelivery = now;
          spellEnded = spellEnded || settled;
          if (callback != nullptr) callback(&b, user);
        }
        continue;
      }

      // Grab what changed.
      visible.reset();
      std::vector<Rect> frameRects;
      if (!srcRects.empty()) {
        MergeNear(srcRects, rectDist.load());
        long area = 0;
        for (const Rect& r : srcRects) area += r.Area();
        if (area > static_cast<long>(kFullGrabShare * srcW * srcH)) {
          Rect all = srcRects[0];
          for (const Rect& r : srcRects) all = Union(all, r);
          Grab({0, 0, srcW - 1, srcH - 1});
          srcRects.assign(1, all);
        } else {
          for (const Rect& r : srcRects) Grab(r);
        }
        for (const Rect& r : srcRects) {
          Rect d = SourceToFrame(r);
          if (d.Empty()) continue;
          Render(d);
          frameRects.push_back(d);
        }
      }
      if (cursorMoved || !srcRects.empty()) {
        if (cursorDrawn && cursorMoved) frameRects.push_back(*cursorDrawn);
        if (cursorNow && cursorMoved) frameRects.push_back(*cursorNow);
      }
      MergeNear(frameRects, rectDist.load());
      if (frameRects.empty()) continue;

      // A cursor that lies in a changed region but did not move must be drawn again too.
      const bool draw = drawCursor && cursorNow.has_value();
      if (draw) DrawCursor(*cursorNow);
      const int et = ElapsedEt(now);
      const uint16_t total = static_cast<uint16_t>(frameRects.size());
      for (size_t i = 0; i < frameRects.size() && !stopRequested.load(); ++i) {
        IMAGE_BLOCK b = MakeBlock(frameRects[i], et);
        b.fsn = static_cast<uint16_t>(i + 1);
        b.ftot = total;
        if (callback != nullptr) callback(&b, user);
      }
      if (draw) RestoreUnder(*cursorNow);
      cursorDrawn = draw ? cursorNow : std::nullopt;
      lastFrame = now;
      lastDelivery = now;
      // Counted from when the users have taken the blocks, which may be well
      // after the grab when they were busy.
      lastChange = NowMs();
      spellEnded = false;
    }
  }

  GraboPoint overrideBase{0, 0};
  bool overrideActive = false;
};

CGrabo::CGrabo() = default;

CGrabo::~CGrabo() { Close(); }

void CGrabo::GetWindowSize(int& width, int& height) {
  width = 0;
  height = 0;
  if (m_engine && m_engine->dpy != nullptr) {
    width = m_engine->RotW();
    height = m_engine->RotH();
    return;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return;
  plat::grabo::RegisterDisplay(dpy);
  Drawable src;
  bool isWindow;
  int x, y, w, h, depth;
  Visual* visual;
  if (Engine::PickSource(dpy, m_screen, m_window, m_windowCapture, src, isWindow, x, y, w, h, visual, depth)) {
    width = (m_rotation & 1) ? h : w;
    height = (m_rotation & 1) ? w : h;
  }
  plat::grabo::UnregisterDisplay(dpy);
  XCloseDisplay(dpy);
}

int CGrabo::GetWindowBitCount() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return 0;
  int depth = DefaultDepth(dpy, DefaultScreen(dpy));
  XCloseDisplay(dpy);
  return depth >= 24 ? 32 : depth;
}

void CGrabo::SetMaxFPS(int fps) {
  CFrameBufferBase::SetMaxFPS(fps);
  if (m_engine) {
    m_engine->maxFps = fps;
    m_engine->Wake();
  }
}

void CGrabo::SetMaxMouseFPS(int fps) {
  CFrameBufferBase::SetMaxMouseFPS(fps);
  if (m_engine) {
    m_engine->maxMouseFps = fps;
    m_engine->Wake();
  }
}

void CGrabo::SetRectDist(int distance) {
  CFrameBufferBase::SetRectDist(distance);
  if (m_engine) m_engine->rectDist = distance;
}

void CGrabo::SetMaxFrameTime(int ms) {
  CFrameBufferBase::SetMaxFrameTime(ms);
  if (m_engine) {
    m_engine->maxFrameTime = ms;
    m_engine->Wake();
  }
}

void CGrabo::SetCursorScale(double scale) {
  if (!(scale > 0.0) || scale > 16.0) return;
  CFrameBufferBase::SetCursorScale(scale);
  if (m_engine) {
    m_engine->cursorScale = scale;
    m_engine->Wake();
  }
}

void CGrabo::SetBitCount(uint16_t bits) {
  if (bits != 16 && bits != 32) bits = 32;
  CFrameBufferBase::SetBitCount(bits);
}

void CGrabo::Set16BitRGB(bool rgb565) { CFrameBufferBase::Set16BitRGB(rgb565); }

int CGrabo::Open(Callback callback, void* user, int width, int height) {
  Close();
  if (width < 0 || height < 0 || width > kMaxFrameSide || height > kMaxFrameSide) return GRABO_ERR_BAD_SIZE;
  auto engine = std::make_shared<Engine>();
  engine->maxFps = m_maxFps;
  engine->maxMouseFps = m_maxMouseFps;
  engine->rectDist = m_rectDist;
  engine->maxFrameTime = m_maxFrameTime;
  engine->cursorScale = m_cursorScale;
  engine->callback = callback;
  engine->user = user;
  engine->drawCursor = m_cursorMode;
  engine->rotation = m_rotation;
  engine->bits = (m_bitCount == 16) ? 16 : 32;
  engine->is565 = m_565;
  engine->colorFormat = engine->bits == 16 ? (m_565 ? CF_RGB565 : CF_RGB555) : CF_BGRX32;
  int r = engine->OpenX(m_window, m_windowCapture, m_screen, width, height);
  if (r < 0) return r;
  if (pipe2(engine->wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) return GRABO_ERR_THREAD;
  try {
    engine->thread = std::thread([engine] { engine->Run(); });
  } catch (...) {
    return GRABO_ERR_THREAD;
  }
  engine->threadId = engine->thread.get_id();
  m_engine = std::move(engine);
  return 0;
}

void CGrabo::GetFrameBufSize(int& width, int& height) {
  if (!m_engine) {
    width = 0;
    height = 0;
    return;
  }
  width = static_cast<int>(m_engine->stride * 8 / static_cast<size_t>(m_engine->bits));
  height = m_engine->fh;
}

long CGrabo::GetFirstCapTime() { return m_engine ? m_engine->firstCapTime.load() : 0; }

bool CGrabo::Start() {
  if (!m_engine) return false;
  {
    std::lock_guard<std::mutex> hold(m_engine->lock);
    // A first start, or a start after Stop, sends the whole picture; a start
    // after Pause goes on with what changed meanwhile.
    if (m_engine->state.load() == STATUS_STOPPED) m_engine->refreshPending = true;
    m_engine->state = STATUS_RUNNING;
  }
  m_engine->Wake();
  return true;
}

void CGrabo::RefreshScreen() {
  if (!m_engine) return;
  {
    std::lock_guard<std::mutex> hold(m_engine->lock);
    m_engine->refreshPending = true;
  }
  m_engine->Wake();
}

void CGrabo::Pause() {
  if (!m_engine) return;
  int running = STATUS_RUNNING;
  m_engine->state.compare_exchange_strong(running, STATUS_PAUSED);
  m_engine->Wake();
}

void CGrabo::Resume() {
  if (!m_engine) return;
  int paused = STATUS_PAUSED;
  m_engine->state.compare_exchange_strong(paused, STATUS_RUNNING);
  m_engine->Wake();
}

int CGrabo::GetStatus() { return m_engine ? m_engine->state.load() : STATUS_STOPPED; }

void CGrabo::SetCursorPosition(const GraboPoint& point) {
  if (!m_engine) return;
  {
    std::lock_guard<std::mutex> hold(m_engine->lock);
    m_engine->cursorOverride = point;
  }
  m_engine->Wake();
}

void CGrabo::Stop() {
  if (!m_engine) return;
  m_engine->state = STATUS_STOPPED;
  m_engine->Wake();
}

void CGrabo::Close() {
  std::shared_ptr<Engine> engine = std::move(m_engine);
  if (!engine) return;
  engine->state = STATUS_STOPPED;
  engine->stopRequested = true;
  engine->Wake();
  if (engine->thread.joinable()) {
    if (engine->threadId == std::this_thread::get_id()) {
      // Closed from inside a callback: the thread ends when the callback returns
      // and frees the connection with the last reference it holds.
      engine->thread.detach();
    } else {
      engine->thread.join();
    }
  }
}
