#pragma once
// Captions in the designs are ordinary SVG <text> elements, so that a designer
// edits words, not outlines. The rasteriser draws no text, so before it runs
// every <text> becomes a <path> made from the glyph outlines of a TrueType
// font file (the build passes Debian's DejaVu Sans; the words are the same on
// every machine that has that package).
//
// Supported on <text>: x, y, font-size (px), font-weight (bold or >= 600 picks
// the bold face), text-anchor (start, middle, end), letter-spacing (px); every
// other attribute (fill, stroke, opacity, transform, ...) is kept on the path.
// The content is plain text with the XML entities &amp; &lt; &gt; &quot; &apos;.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace skinimages {

class OutlineFont {
 public:
  // nullptr with a message when the file is not a TrueType font we can read.
  static std::unique_ptr<OutlineFont> Load(const std::string& path, std::string* error);

  // SVG path data of the text with its baseline starting at (x, y), size in px.
  std::string TextPath(const std::u32string& text, double x, double y, double size, double letterSpacing) const;
  double TextWidth(const std::u32string& text, double size, double letterSpacing) const;

 private:
  struct Point {
    int x, y;
    bool onCurve;
  };
  struct Glyph {
    std::vector<std::vector<Point>> contours;
    int advance = 0;
  };

  const Glyph& GlyphFor(char32_t c) const;
  bool ReadGlyph(int index, int depth, Glyph* glyph) const;
  int GlyphIndex(char32_t c) const;
  int Kerning(int left, int right) const;

  std::string data_;
  uint32_t glyf_ = 0, loca_ = 0, hmtx_ = 0, cmap4_ = 0, kern_ = 0;
  int unitsPerEm_ = 2048, numGlyphs_ = 0, numHMetrics_ = 0, locaLong_ = 0;
  mutable std::map<char32_t, Glyph> cache_;
  std::map<std::pair<int, int>, int> kernPairs_;
};

struct FontSet {
  std::unique_ptr<OutlineFont> regular;
  std::unique_ptr<OutlineFont> bold;
};

// Replaces every <text>...</text> of the SVG by a <path>; false with a
// message when a text cannot be set (no font, <tspan> inside, ...).
bool ConvertText(const std::string& svg, const FontSet& fonts, std::string* out, std::string* error);

std::u32string DecodeUtf8(const std::string& text);

}  // namespace skinimages
