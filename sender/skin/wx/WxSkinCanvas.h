#pragma once
// The kit's drawing on wxWidgets: bitmaps decoded with wxImage (a BITMAP
// gets its colour-key mask when it is loaded), and a back buffer that is a
// wxMemoryDC over a 24-bit bitmap. UI thread only (WxBitmapCodec also works
// without a display: it only decodes).
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <memory>

#include "SkinCanvas.h"

class WxSkinBitmap : public SkinBitmap {
 public:
  // A PNG keeps its alpha; keyed: magenta pixels are masked out.
  WxSkinBitmap(const wxImage& image, bool keyed);
  int Width() const override { return m_image.GetWidth(); }
  int Height() const override { return m_image.GetHeight(); }

  // The slice as a bitmap: with the mask for key (magenta uses the one made
  // at load), or without any.
  wxBitmap Slice(const wxRect& source, bool keyed, Argb key) const;
  const wxImage& Image() const { return m_image; }

 private:
  wxImage m_image;    // as decoded
  wxBitmap m_plain;   // without a mask
  wxBitmap m_keyed;   // with the magenta mask (BITMAPs)
};

class WxBitmapCodec : public BitmapCodec {
 public:
  WxBitmapCodec();  // registers the PNG and BMP handlers of wxImage
  std::unique_ptr<SkinBitmap> DecodeImage(const uint8_t* data, size_t size) override;
  std::unique_ptr<SkinBitmap> DecodeKeyedBitmap(const uint8_t* data, size_t size) override;
  std::unique_ptr<SkinBitmap> LoadImageFile(const std::wstring& path) override;
};

class WxSkinCanvas : public SkinCanvas {
 public:
  // A black back buffer of that size.
  WxSkinCanvas(int width, int height);
  ~WxSkinCanvas() override;

  int DrawImage(const SkinBitmap& image, const SkinRect& source, const SkinRect& destination, SkinBlend blend,
                Argb key) override;
  int DrawText(const std::wstring& text, Argb colour, const std::wstring& face, int sizePixels,
               const SkinStringFormat& format, const SkinRectF& layout) override;
  void SetClip(const SkinRect* rect) override;

  wxMemoryDC& Dc() { return m_dc; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The buffer's pixels (for tests and for looking at).
  wxImage Snapshot();

 private:
  int m_width;
  int m_height;
  wxBitmap m_bitmap;
  wxMemoryDC m_dc;
};
