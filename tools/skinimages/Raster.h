#pragma once
// Pixels: rasterising a design, putting frames side by side, and the file
// bytes the programs carry (PNG with alpha, 24-bit BMP).
#include <cstdint>
#include <string>
#include <vector>

namespace skinimages {

// Straight (not premultiplied) RGBA, rows top to bottom.
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> px;

  Rgba() = default;
  Rgba(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h * 4, 0) {}
  uint8_t* At(int x, int y) { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
};

constexpr uint32_t kMagenta = 0xFF00FF;  // what the widgets draw as see-through

// Rasterises a whole SVG document at exactly width x height pixels (its own
// width and height should be those). Needs no display.
bool RasteriseSvg(const std::string& svg, int width, int height, Rgba* out, std::string* error);

// Copies src onto dst at (x, y), blending by src's alpha.
void BlendOnto(Rgba* dst, const Rgba& src, int x, int y);
void CopyOnto(Rgba* dst, const Rgba& src, int x, int y);

// The pixels a 24-bit bitmap will hold: with keyed, pixels the design leaves
// mostly transparent (alpha below half) become magenta and the rest are blended
// onto the matte; without, everything is blended onto the matte. A designed
// pixel that comes out exactly magenta is moved one step off it, so that only
// keyed pixels are ever see-through.
Rgba FlattenForBitmap(const Rgba& image, bool keyed, uint32_t matte);

// A whole BMP file: BITMAPFILEHEADER, BITMAPINFOHEADER, 24 bits a pixel, rows
// bottom-up and padded to four bytes, no compression. Alpha is ignored.
std::string EncodeBmp24(const Rgba& image);
// A whole PNG file with an alpha channel.
bool EncodePng(const Rgba& image, std::string* bytes);

bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace skinimages
