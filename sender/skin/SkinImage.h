#pragma once
// The image of one widget or dialog, its bitmap holders, and the drawing
// functions every widget shares.
//
// Images come from the program's resources (plat::win::FindResource): a PNG
// strip from its file bytes, a BITMAP from its BMP file bytes, decoded by the
// process's BitmapCodec once when loaded and kept while the holder lives.
// Each drawing function draws one call into the canvas it is given and
// returns kSkinOk, or kSkinGenericError when it has nothing to draw (no
// canvas, no image, nothing left after clipping to the image).
// UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SkinCanvas.h"
#include "SkinTypes.h"

// A decoded bitmap, owned; may be empty.
class CGdiPlusBitmap {
 public:
  CGdiPlusBitmap() = default;
  virtual ~CGdiPlusBitmap();
  CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
  CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

  const SkinBitmap* Get() const { return m_pBitmap.get(); }
  explicit operator bool() const { return m_pBitmap != nullptr; }
  void Reset(std::unique_ptr<SkinBitmap> bitmap = nullptr) { m_pBitmap = std::move(bitmap); }

 protected:
  std::unique_ptr<SkinBitmap> m_pBitmap;
};

// A bitmap made from a PNG resource, with the copy of the resource bytes it
// was decoded from (kept for the bitmap's lifetime).
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
 public:
  ~CGdiPlusBitmapResource() override;
  // Drops what is held, then decodes the PNG resource with that id. false
  // when the resource is missing or empty or its bytes cannot be decoded.
  bool Load(int resourceId);

 private:
  std::vector<uint8_t> m_block;
};

// A bitmap from image bytes (the PNG path); null when they cannot be decoded.
std::unique_ptr<SkinBitmap> BitmapFromStream(const uint8_t* data, size_t size);

// The GDI+ drawing functions. Frame index i of n frames (n below 1 counts as
// one frame; an index outside the strip draws frame 0).
// PNG strip W x H (the widget's strip size, not the bitmap's), its own alpha.
int DrawImageFrame(SkinCanvas* canvas, const CGdiPlusBitmap& png, int stripWidth, int stripHeight, int frames,
                   int index, int x, int y);
// BITMAP strip at its own size, the given colour transparent.
int DrawImageFrameKeyed(SkinCanvas* canvas, const SkinBitmap* bitmap, int frames, int index, Argb key, int x, int y);
// BITMAP strip at its own size, no colour key.
int DrawImageFrameMatrix(SkinCanvas* canvas, const SkinBitmap* bitmap, int frames, int index, int x, int y);
// The top-left part (sourceWidth x sourceHeight) of the image, scaled into
// the destination.
int DrawImagePartPng(SkinCanvas* canvas, const CGdiPlusBitmap& png, const SkinRect& destination, int sourceWidth,
                     int sourceHeight);
int DrawImagePart(SkinCanvas* canvas, const SkinBitmap* bitmap, const SkinRect& destination, int sourceWidth,
                  int sourceHeight);
// The whole bitmap scaled into the destination.
int DrawImageStretched(SkinCanvas* canvas, const SkinBitmap* bitmap, const SkinRect& destination);
// Text in a regular face of the given pixel size, wrapped and clipped to the
// layout rectangle.
int DrawTextGdiPlus(SkinCanvas* canvas, const std::wstring& text, Argb colour, const std::wstring& face,
                    int sizePixels, const SkinStringFormat& format, const SkinRectF& layout);

// The image of one widget or dialog.
class CQLImageDrawing {
 public:
  CQLImageDrawing() = default;
  virtual ~CQLImageDrawing();
  CQLImageDrawing(const CQLImageDrawing&) = delete;
  CQLImageDrawing& operator=(const CQLImageDrawing&) = delete;

  // Drops the held bitmap, then decodes the BITMAP resource with that id
  // (magenta keyed). Returns whether a bitmap was made.
  bool LoadBitmapResource(int resourceId);
  // Drops the held bitmap and loads the image file; an empty path leaves the
  // holder empty and returns false.
  bool LoadImageFile(const std::wstring& path);
  void ClearBitmap() { m_pBitmap.reset(); }
  // LoadBitmapResource, or ClearBitmap for id 0; then the frame count copy.
  void SetBitmapOrClear(int resourceId, int frames);

  // PNG flag set: the PNG strip with its alpha; else the bitmap with the key.
  int DrawFrameKeyed(int frames, SkinCanvas* canvas, int index, const SkinBitmap* bitmap, Argb key, int x, int y);
  // PNG flag set: the PNG strip; else the bitmap without a key.
  int DrawFrame(int frames, SkinCanvas* canvas, int index, const SkinBitmap* bitmap, int x, int y);
  int DrawStretched(SkinCanvas* canvas, const SkinBitmap* bitmap, int x, int y, int width, int height);
  int DrawPart(SkinCanvas* canvas, const SkinRect& destination, int sourceWidth, int sourceHeight);

  // Fields, as the creators fill them.
  std::unique_ptr<SkinBitmap> m_pBitmap;  // from a BITMAP resource or a file
  int m_nFrameCount = 0;                  // copied from the widget's frame count at load
  bool m_bPng = false;                    // the PNG holder holds a bitmap
  CGdiPlusBitmapResource m_png;           // a PNG strip from a resource
  int m_nStripWidth = 0;                  // the PNG strip's size, from the skin row
  int m_nStripHeight = 0;
};
