#pragma once
// What the kit draws with: decoded images (SkinBitmap), the back buffer of an
// owner dialog (SkinCanvas) and the decoder that turns image bytes into
// bitmaps (BitmapCodec). The wx layer (sender/skin/wx) provides the real ones:
// a wxMemoryDC back buffer and wxImage decoding; table tests put recording
// ones in their place. All of them are used on the UI thread only.
//
// The kit computes every rectangle itself (frame slices, clipping to the
// image): a canvas draws exactly what it is given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "SkinTypes.h"

// A decoded image. BITMAP images carry the colour key as a mask made when
// they are loaded; PNG images carry their own alpha.
class SkinBitmap {
 public:
  virtual ~SkinBitmap() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

// How an image's pixels meet the back buffer.
enum class SkinBlend {
  Plain,  // as they are: the image's own alpha, no colour key
  Keyed,  // the given colour is transparent
};

enum class SkinTextAlign { Near, Center, Far };

// A GDI+ string format as the kit uses it: alignments, ellipsis trimming.
// Text always wraps at word breaks and is clipped to its layout rectangle.
struct SkinStringFormat {
  SkinTextAlign horizontal = SkinTextAlign::Near;
  SkinTextAlign vertical = SkinTextAlign::Near;
  bool ellipsis = false;  // the last line that fits ends with an ellipsis when text is cut
};

class SkinCanvas {
 public:
  virtual ~SkinCanvas() = default;
  // Draws the source rectangle of the image into the destination rectangle,
  // scaled when the sizes differ. Both lie inside their surfaces.
  virtual int DrawImage(const SkinBitmap& image, const SkinRect& source, const SkinRect& destination, SkinBlend blend,
                        Argb key) = 0;
  // Draws text in a regular face of the given pixel size inside the layout
  // rectangle, wrapped, aligned and clipped as the format says.
  virtual int DrawText(const std::wstring& text, Argb colour, const std::wstring& face, int sizePixels,
                       const SkinStringFormat& format, const SkinRectF& layout) = 0;
  // Limits the drawing that follows to the rectangle; null lifts the limit.
  virtual void SetClip(const SkinRect* rect) = 0;
};

// Decodes image bytes. Installed once per process by the program (the wx
// layer's codec) before any widget loads an image.
class BitmapCodec {
 public:
  virtual ~BitmapCodec() = default;
  // PNG file bytes (or any format the codec reads). Null when they cannot be read.
  virtual std::unique_ptr<SkinBitmap> DecodeImage(const uint8_t* data, size_t size) = 0;
  // BMP file bytes; magenta pixels get the colour-key mask.
  virtual std::unique_ptr<SkinBitmap> DecodeKeyedBitmap(const uint8_t* data, size_t size) = 0;
  // An image file on disk.
  virtual std::unique_ptr<SkinBitmap> LoadImageFile(const std::wstring& path) = 0;
};

// The process's codec (null until one is installed). Not owned.
void SetBitmapCodec(BitmapCodec* codec);
BitmapCodec* GetBitmapCodec();
