#pragma once
// The kit's pure rules, apart from the classes that use them so that table
// tests reach them: frame strips, clipping to the loaded image, a widget's
// rectangle from its skin row, and text layout.
#include <functional>
#include <string>
#include <vector>

#include "SkinCanvas.h"
#include "SkinTypes.h"

namespace skin {

// A frame count below 1 counts as one frame.
int NormaliseFrameCount(int frames);

// The frame that is drawn for index i of n frames: an index past the last
// frame, and a negative one, draw frame 0.
int SelectFrame(int index, int frames);

// Frame i of an n-frame strip w x h pixels, drawn at (x, y): the source slice
// (i * w / n, 0, w / n, h) and the destination of the same size. The left
// edge is computed in floating point and truncated; the width is w / n.
struct FrameRects {
  SkinRect source;
  SkinRect destination;
};
FrameRects FrameSlice(int index, int frames, int stripWidth, int stripHeight, int x, int y);

// Clips a source rectangle to the image (0, 0, width, height) and moves the
// destination edges by the same share, so a slice or stretch never reads
// outside the loaded image. false when nothing is left to draw.
bool ClipToImage(SkinRect& source, SkinRect& destination, int imageWidth, int imageHeight);

// A widget's rectangle in its parent from its skin row. A frame strip's
// window is one frame wide: a PNG strip's frame is the row width / frames
// (the row holds the whole strip); a BITMAP strip's frame is the loaded
// bitmap's width / frames (the page rows hold one frame's width), or the row
// width when the bitmap is missing. Both dialogs build widgets with this.
struct SkinRowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int frames = 1;
  bool png = false;
  int loadedBitmapWidth = 0;  // 0: no bitmap loaded
};
SkinRect WidgetRectFromRow(const SkinRowGeometry& row);

// Text layout as GDI+ lays out a string in a rectangle: lines break at
// blanks (a word wider than the rectangle breaks between characters) and at
// line feeds; the block is aligned vertically, each line horizontally. With
// the ellipsis the lines that do not fit are dropped and the last one kept
// ends with "…"; without it every line is laid out and the canvas clips.
struct TextMeasure {
  std::function<float(const std::wstring&)> width;  // advance width of a piece of text
  float lineHeight = 0;
};
struct TextLine {
  std::wstring text;
  float x = 0;
  float y = 0;
};
std::vector<TextLine> LayoutText(const std::wstring& text, const SkinStringFormat& format, const SkinRectF& layout,
                                 const TextMeasure& measure);

// The string format of a text widget's format bits: bit 0 centre, bit 1 far
// (after bit 0, so both give far), bit 2 centre vertically, bit 3 bottom,
// bit 5 ellipsis; other bits have no effect.
SkinStringFormat TextFormatFromFlags(int flags);

}  // namespace skin
