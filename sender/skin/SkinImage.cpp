#include "SkinImage.h"

#include <atomic>

#include "SkinMath.h"
#include "platform/win/Resource.h"

namespace {

std::atomic<BitmapCodec*> g_codec{nullptr};

int DrawClipped(SkinCanvas* canvas, const SkinBitmap* bitmap, SkinRect source, SkinRect destination, SkinBlend blend,
                Argb key) {
  if (canvas == nullptr || bitmap == nullptr) return kSkinGenericError;
  if (!skin::ClipToImage(source, destination, bitmap->Width(), bitmap->Height())) return kSkinGenericError;
  return canvas->DrawImage(*bitmap, source, destination, blend, key);
}

int DrawStrip(SkinCanvas* canvas, const SkinBitmap* bitmap, int stripWidth, int stripHeight, int frames, int index,
              int x, int y, SkinBlend blend, Argb key) {
  if (bitmap == nullptr) return kSkinGenericError;
  const skin::FrameRects r = skin::FrameSlice(index, frames, stripWidth, stripHeight, x, y);
  return DrawClipped(canvas, bitmap, r.source, r.destination, blend, key);
}

}  // namespace

void SetBitmapCodec(BitmapCodec* codec) { g_codec = codec; }
BitmapCodec* GetBitmapCodec() { return g_codec; }

CGdiPlusBitmap::~CGdiPlusBitmap() = default;

CGdiPlusBitmapResource::~CGdiPlusBitmapResource() {
  // The bitmap goes before the bytes it was decoded from.
  m_pBitmap.reset();
}

bool CGdiPlusBitmapResource::Load(int resourceId) {
  m_pBitmap.reset();
  m_block.clear();
  const plat::win::ResourceView res = plat::win::FindResource(resourceId, plat::win::ResourceType::Png);
  if (!res || res.size == 0) return false;
  m_block.assign(res.data, res.data + res.size);
  std::unique_ptr<SkinBitmap> bitmap = BitmapFromStream(m_block.data(), m_block.size());
  if (!bitmap) {
    m_block.clear();
    return false;
  }
  m_pBitmap = std::move(bitmap);
  return true;
}

std::unique_ptr<SkinBitmap> BitmapFromStream(const uint8_t* data, size_t size) {
  BitmapCodec* codec = GetBitmapCodec();
  if (codec == nullptr || data == nullptr || size == 0) return nullptr;
  return codec->DecodeImage(data, size);
}

int DrawImageFrame(SkinCanvas* canvas, const CGdiPlusBitmap& png, int stripWidth, int stripHeight, int frames,
                   int index, int x, int y) {
  return DrawStrip(canvas, png.Get(), stripWidth, stripHeight, frames, index, x, y, SkinBlend::Plain, 0);
}

int DrawImageFrameKeyed(SkinCanvas* canvas, const SkinBitmap* bitmap, int frames, int index, Argb key, int x, int y) {
  if (bitmap == nullptr) return kSkinGenericError;
  return DrawStrip(canvas, bitmap, bitmap->Width(), bitmap->Height(), frames, index, x, y, SkinBlend::Keyed, key);
}

int DrawImageFrameMatrix(SkinCanvas* canvas, const SkinBitmap* bitmap, int frames, int index, int x, int y) {
  if (bitmap == nullptr) return kSkinGenericError;
  return DrawStrip(canvas, bitmap, bitmap->Width(), bitmap->Height(), frames, index, x, y, SkinBlend::Plain, 0);
}

int DrawImagePartPng(SkinCanvas* canvas, const CGdiPlusBitmap& png, const SkinRect& destination, int sourceWidth,
                     int sourceHeight) {
  return DrawClipped(canvas, png.Get(), SkinRect::FromSize(0, 0, sourceWidth, sourceHeight), destination,
                     SkinBlend::Plain, 0);
}

int DrawImagePart(SkinCanvas* canvas, const SkinBitmap* bitmap, const SkinRect& destination, int sourceWidth,
                  int sourceHeight) {
  return DrawClipped(canvas, bitmap, SkinRect::FromSize(0, 0, sourceWidth, sourceHeight), destination,
                     SkinBlend::Plain, 0);
}

int DrawImageStretched(SkinCanvas* canvas, const SkinBitmap* bitmap, const SkinRect& destination) {
  if (bitmap == nullptr) return kSkinGenericError;
  return DrawClipped(canvas, bitmap, SkinRect::FromSize(0, 0, bitmap->Width(), bitmap->Height()), destination,
                     SkinBlend::Plain, 0);
}

int DrawTextGdiPlus(SkinCanvas* canvas, const std::wstring& text, Argb colour, const std::wstring& face,
                    int sizePixels, const SkinStringFormat& format, const SkinRectF& layout) {
  if (canvas == nullptr) return kSkinGenericError;
  return canvas->DrawText(text, colour, face, sizePixels, format, layout);
}

CQLImageDrawing::~CQLImageDrawing() = default;

bool CQLImageDrawing::LoadBitmapResource(int resourceId) {
  m_pBitmap.reset();
  const plat::win::ResourceView res = plat::win::FindResource(resourceId, plat::win::ResourceType::Bitmap);
  BitmapCodec* codec = GetBitmapCodec();
  if (!res || res.size == 0 || codec == nullptr) return false;
  m_pBitmap = codec->DecodeKeyedBitmap(res.data, res.size);
  return m_pBitmap != nullptr;
}

void CQLImageDrawing::SetBitmapOrClear(int resourceId, int frames) {
  if (resourceId != 0)
    LoadBitmapResource(resourceId);
  else
    ClearBitmap();
  m_nFrameCount = frames;
}

bool CQLImageDrawing::LoadImageFile(const std::wstring& path) {
  m_pBitmap.reset();
  BitmapCodec* codec = GetBitmapCodec();
  if (path.empty() || codec == nullptr) return false;
  m_pBitmap = codec->LoadImageFile(path);
  return m_pBitmap != nullptr;
}

int CQLImageDrawing::DrawFrameKeyed(int frames, SkinCanvas* canvas, int index, const SkinBitmap* bitmap, Argb key,
                                    int x, int y) {
  if (m_bPng) return DrawImageFrame(canvas, m_png, m_nStripWidth, m_nStripHeight, frames, index, x, y);
  return DrawImageFrameKeyed(canvas, bitmap, frames, index, key, x, y);
}

int CQLImageDrawing::DrawFrame(int frames, SkinCanvas* canvas, int index, const SkinBitmap* bitmap, int x, int y) {
  if (m_bPng) return DrawImageFrame(canvas, m_png, m_nStripWidth, m_nStripHeight, frames, index, x, y);
  return DrawImageFrameMatrix(canvas, bitmap, frames, index, x, y);
}

int CQLImageDrawing::DrawStretched(SkinCanvas* canvas, const SkinBitmap* bitmap, int x, int y, int width,
                                   int height) {
  return DrawImageStretched(canvas, bitmap, SkinRect::FromSize(x, y, width, height));
}

int CQLImageDrawing::DrawPart(SkinCanvas* canvas, const SkinRect& destination, int sourceWidth, int sourceHeight) {
  if (m_bPng) return DrawImagePartPng(canvas, m_png, destination, sourceWidth, sourceHeight);
  return DrawImagePart(canvas, m_pBitmap.get(), destination, sourceWidth, sourceHeight);
}
