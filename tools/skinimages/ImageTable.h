#pragma once
// The image table of one program: which image each resource id is, how big,
// how many frames, from which SVG source and with which parameters.
//
// A table is plain text, one statement a line, a word starting with '#' starts
// a comment:
//   set <name> key=value ...                  a named set of parameters
//   <id> <kind> <W>x<H> <frames> <source> key=value ...
// kind is png, bitmap or icon; W x H is the whole strip (frames side by side,
// W divisible by frames). A value may be quoted ("two words"); a value holding
// '|' gives one value per frame (as many as the row has frames; a one-frame
// row takes the first, the normal state). use=a,b merges
// the named sets first, in that order; the row's own values win.
// Parameters the generator itself reads (the rest go to the SVG template):
//   key=magenta   bitmap only: pixels the design leaves transparent become
//                 0xFF00FF, the colour the widgets draw as see-through;
//   matte=#rrggbb the colour beneath the image where it will be drawn; the
//                 design's soft edges are blended onto it (bitmaps only).
#include <map>
#include <string>
#include <vector>

namespace skinimages {

enum class ImageKind { Png, Bitmap, Icon };

using ParamList = std::map<std::string, std::string>;

struct ImageRow {
  int id = 0;
  ImageKind kind = ImageKind::Png;
  int width = 0;   // whole strip
  int height = 0;
  int frames = 1;
  std::string source;  // relative to the table's folder
  // Parameter name -> one value per frame (a single value stands for all).
  std::map<std::string, std::vector<std::string>> params;
  int line = 0;

  int FrameWidth() const { return width / frames; }
  // The parameters of one frame, with the built-in ones (width and height of
  // the frame, frame, frames, id) added.
  ParamList FrameParams(int frame) const;
  std::string Param(const std::string& name, const std::string& fallback) const;
};

struct ImageTable {
  std::vector<ImageRow> rows;
};

// Parses a table; false with a message naming the line on the first error.
bool ParseImageTable(const std::string& text, ImageTable* table, std::string* error);

const char* KindName(ImageKind kind);

}  // namespace skinimages
