#pragma once
// The screen device context, memory device contexts, DIB sections, BitBlt and
// GetPixel, as far as a program that reads the screen needs them, on X.
//
// The screen device context is a connection of its own to the X server of
// $DISPLAY. A DIB section made on it keeps its pixels in memory shared with the
// server (MIT-SHM, through the capture library's routine), so a BitBlt of the
// whole bitmap from the screen is one XShmGetImage of the root window straight
// into the bitmap's pixels, and a one-pixel BitBlt is one 1 x 1 XShmGetImage
// into its place. Other rectangles, and servers without MIT-SHM, are read with
// XGetImage and copied.
//
// Where ours differs from Windows: a DIB section's rows are always stored
// top-down (the JPEG coder reads them that way), whatever the sign of
// biHeight; its pixels have the screen's layout (for a 24-bit-depth screen
// 32 bits, bytes B G R X); only SRCCOPY is done (CAPTUREBLT is accepted: X
// grabs always include every window on top); the bitmap's bit count must be the
// screen's.
//
// Threads: a device context and the bitmaps made on it are used by one thread
// at a time; the pixels of a bitmap may be read by other threads while nothing
// blits into it.
#include <cstddef>
#include <cstdint>

namespace plat::gdi {

struct DeviceContext;
struct Bitmap;
using HDC = DeviceContext*;
using HBITMAP = Bitmap*;
using HGDIOBJ = void*;
using COLORREF = uint32_t;  // 0x00BBGGRR

constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t CAPTUREBLT = 0x40000000;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// GetDeviceCaps indices.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;

struct BITMAPINFOHEADER {
  uint32_t biSize = sizeof(BITMAPINFOHEADER);
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // > 0 asks for bottom-up rows, < 0 top-down; stored top-down either way
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = BI_RGB;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
};

// GetDC(nullptr): the whole screen; nullptr when the display cannot be opened.
HDC GetDC(std::nullptr_t);
int ReleaseDC(std::nullptr_t, HDC dc);
// A memory device context for bitmaps made on dc's display; nullptr on failure.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);

// A bitmap of the header's size and bit count; *bits receives its pixels.
// nullptr on failure (size, bit count, compression or memory).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t offset);
// Selects a bitmap into a memory device context; the bitmap selected before
// (nullptr for none, as our memory device contexts start empty).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a bitmap that no device context holds; false while one does.
bool DeleteObject(HGDIOBJ object);

// Copies a rectangle of the screen device context src into the bitmap
// selected into the memory device context dst. false when the rectangle does
// not lie in both, or the server refused the read.
bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop);
// One pixel of the screen device context; CLR_INVALID outside the screen.
COLORREF GetPixel(HDC dc, int x, int y);
int GetDeviceCaps(HDC dc, int index);

}  // namespace plat::gdi
