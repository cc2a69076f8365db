#include "platform/gdi/Gdi.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/grabo/ShmGrab.h"

namespace plat::gdi {

namespace {

// A display connection shared by the screen device context and everything made
// on it, so that they may be released in any order.
struct Connection {
  Display* dpy = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  bool shm = false;
  ~Connection() { plat::grabo::CloseDisplay(dpy); }
};

int PixmapBits(Display* dpy, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return bits;
}

bool Inside(int x, int y, int w, int h, int outerW, int outerH) {
  return w > 0 && h > 0 && x >= 0 && y >= 0 && x <= outerW - w && y <= outerH - h;
}

}  // namespace

struct DeviceContext {
  std::shared_ptr<Connection> connection;
  bool screen = false;
  Bitmap* selected = nullptr;
};

struct Bitmap {
  std::shared_ptr<Connection> connection;
  int width = 0;
  int height = 0;
  size_t stride = 0;
  size_t bytesPerPixel = 0;
  uint8_t* pixels = nullptr;
  XShmSegmentInfo segment{};
  XImage* whole = nullptr;  // the whole bitmap, over the segment
  XImage* pixel = nullptr;  // a 1 x 1 image over the same segment, moved to each target
  std::vector<uint8_t> store;  // the pixels when the server shares no memory
  int selections = 0;

  ~Bitmap() {
    // The image headers only point into the segment; the segment goes on its own.
    if (whole != nullptr) {
      whole->data = nullptr;
      XDestroyImage(whole);
    }
    if (pixel != nullptr) {
      pixel->data = nullptr;
      XDestroyImage(pixel);
    }
    if (connection) plat::grabo::DetachShmSegment(connection->dpy, segment);
  }

  // Reads a rectangle without shared memory: one XGetImage, copied into place.
  bool CopyFromServer(int x, int y, int w, int h, int srcX, int srcY) {
    Connection& c = *connection;
    XImage* image = XGetImage(c.dpy, c.root, srcX, srcY, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const size_t rowBytes = static_cast<size_t>(w) * bytesPerPixel;
    bool ok = image->bits_per_pixel == c.bitsPerPixel;
    for (int row = 0; ok && row < h; ++row) {
      std::memcpy(pixels + static_cast<size_t>(y + row) * stride + static_cast<size_t>(x) * bytesPerPixel,
                  image->data + static_cast<size_t>(row) * static_cast<size_t>(image->bytes_per_line), rowBytes);
    }
    XDestroyImage(image);
    return ok;
  }
};

HDC GetDC(std::nullptr_t) {
  auto connection = std::make_shared<Connection>();
  connection->dpy = plat::grabo::OpenDisplay();
  if (connection->dpy == nullptr) return nullptr;
  Display* dpy = connection->dpy;
  const int screen = DefaultScreen(dpy);
  connection->root = RootWindow(dpy, screen);
  connection->visual = DefaultVisual(dpy, screen);
  connection->depth = DefaultDepth(dpy, screen);
  connection->width = DisplayWidth(dpy, screen);
  connection->height = DisplayHeight(dpy, screen);
  connection->bitsPerPixel = PixmapBits(dpy, connection->depth);
  int major = 0, minor = 0;
  Bool pixmaps = False;
  connection->shm = XShmQueryVersion(dpy, &major, &minor, &pixmaps) != 0;
  DeviceContext* dc = new (std::nothrow) DeviceContext;
  if (dc == nullptr) return nullptr;
  dc->connection = std::move(connection);
  dc->screen = true;
  return dc;
}

int ReleaseDC(std::nullptr_t, HDC dc) {
  if (dc == nullptr || !dc->screen) return 0;
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC dc) {
  if (dc == nullptr) return nullptr;
  DeviceContext* memory = new (std::nothrow) DeviceContext;
  if (memory == nullptr) return nullptr;
  memory->connection = dc->connection;
  return memory;
}

bool DeleteDC(HDC dc) {
  if (dc == nullptr || dc->screen) return false;
  if (dc->selected != nullptr) --dc->selected->selections;
  delete dc;
  return true;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t /*offset*/) {
  if (bits != nullptr) *bits = nullptr;
  if (dc == nullptr || info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const std::shared_ptr<Connection>& c = dc->connection;
  const long width = h.biWidth;
  const long height = h.biHeight < 0 ? -static_cast<long>(h.biHeight) : h.biHeight;
  if (width <= 0 || height <= 0 || h.biPlanes != 1 || h.biCompression != BI_RGB) return nullptr;
  if (h.biBitCount != c->bitsPerPixel || c->bitsPerPixel % 8 != 0) return nullptr;
  if (width > std::numeric_limits<int>::max() / 8 || height > std::numeric_limits<int>::max() / 8) return nullptr;

  std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap);
  if (!bitmap) return nullptr;
  bitmap->connection = c;
  bitmap->width = static_cast<int>(width);
  bitmap->height = static_cast<int>(height);
  bitmap->bytesPerPixel = static_cast<size_t>(c->bitsPerPixel / 8);
  bitmap->stride = static_cast<size_t>(width) * bitmap->bytesPerPixel;
  const size_t bytes = bitmap->stride * static_cast<size_t>(height);
  if (c->shm) {
    XImage* whole = XShmCreateImage(c->dpy, c->visual, static_cast<unsigned>(c->depth), ZPixmap, nullptr,
                                    &bitmap->segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The server's rows must be the bitmap's rows, so that one request fills it.
    if (whole != nullptr && static_cast<size_t>(whole->bytes_per_line) == bitmap->stride &&
        plat::grabo::AttachShmSegment(c->dpy, bitmap->segment, bytes)) {
      whole->data = bitmap->segment.shmaddr;
      bitmap->whole = whole;
      bitmap->pixels = reinterpret_cast<uint8_t*>(bitmap->segment.shmaddr);
      bitmap->pixel = XShmCreateImage(c->dpy, c->visual, static_cast<unsigned>(c->depth), ZPixmap,
                                      bitmap->segment.shmaddr, &bitmap->segment, 1, 1);
    } else if (whole != nullptr) {
      XDestroyImage(whole);
    }
  }
  if (bitmap->pixels == nullptr) {
    try {
      bitmap->store.assign(bytes, 0);
    } catch (...) {
      return nullptr;
    }
    bitmap->pixels = bitmap->store.data();
  }
  if (bits != nullptr) *bits = bitmap->pixels;
  return bitmap.release();
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (dc == nullptr || dc->screen) return nullptr;
  Bitmap* previous = dc->selected;
  Bitmap* next = static_cast<Bitmap*>(object);
  if (previous != nullptr) --previous->selections;
  if (next != nullptr) ++next->selections;
  dc->selected = next;
  return previous;
}

bool DeleteObject(HGDIOBJ object) {
  Bitmap* bitmap = static_cast<Bitmap*>(object);
  if (bitmap == nullptr || bitmap->selections > 0) return false;
  delete bitmap;
  return true;
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop) {
  if (dst == nullptr || src == nullptr || !src->screen || dst->selected == nullptr) return false;
  if ((rop & ~CAPTUREBLT) != SRCCOPY) return false;
  Bitmap& b = *dst->selected;
  Connection& c = *src->connection;
  if (b.connection.get() != &c) return false;
  if (!Inside(x, y, width, height, b.width, b.height) || !Inside(srcX, srcY, width, height, c.width, c.height)) {
    return false;
  }
  if (b.whole != nullptr && x == 0 && y == 0 && width == b.width && height == b.height) {
    return plat::grabo::ShmGrab(c.dpy, c.root, b.whole, srcX, srcY);
  }
  if (b.pixel != nullptr && width == 1 && height == 1) {
    b.pixel->data = reinterpret_cast<char*>(b.pixels + static_cast<size_t>(y) * b.stride +
                                            static_cast<size_t>(x) * b.bytesPerPixel);
    return plat::grabo::ShmGrab(c.dpy, c.root, b.pixel, srcX, srcY);
  }
  return b.CopyFromServer(x, y, width, height, srcX, srcY);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (dc == nullptr || !dc->screen) return CLR_INVALID;
  Connection& c = *dc->connection;
  if (!Inside(x, y, 1, 1, c.width, c.height)) return CLR_INVALID;
  XImage* image = XGetImage(c.dpy, c.root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return CLR_INVALID;
  const unsigned long p = XGetPixel(image, 0, 0);
  auto channel = [p](unsigned long mask) -> uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while ((mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<uint32_t>(((p >> shift) & mask) * 255 / mask);
  };
  const COLORREF rgb = channel(image->red_mask) | (channel(image->green_mask) << 8) | (channel(image->blue_mask) << 16);
  XDestroyImage(image);
  return rgb;
}

int GetDeviceCaps(HDC dc, int index) {
  if (dc == nullptr) return 0;
  const Connection& c = *dc->connection;
  switch (index) {
    case HORZRES: return c.width;
    case VERTRES: return c.height;
    case BITSPIXEL: return c.bitsPerPixel;
    case PLANES: return 1;
    default: return 0;
  }
}

}  // namespace plat::gdi
