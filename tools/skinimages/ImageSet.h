#pragma once
// One program's images made from its table: each row's strip rasterised frame
// by frame and the file bytes the program will carry.
#include <string>
#include <vector>

#include "ImageTable.h"
#include "OutlineFont.h"
#include "Raster.h"

namespace skinimages {

struct MadeImage {
  const ImageRow* row = nullptr;
  Rgba strip;         // as designed, with alpha
  std::string bytes;  // the PNG or BMP file
};

// Renders one row (folder: where the table and its SVG sources are).
bool MakeImage(const ImageRow& row, const std::string& folder, const FontSet& fonts, MadeImage* out,
               std::string* error);

// The file name an image is written under: "<id>.png", "<id>.bmp", "<id>.icon.png".
std::string ImageFileName(const ImageRow& row);

// C++ source that holds every image's bytes and registers them with the
// program's resource lookup when the program starts.
std::string ResourceSource(const std::vector<MadeImage>& images, const std::string& tableName);

// The pixels a program will see for the image: for bitmaps the flattened 24-bit
// colours with magenta where keyed, for the others the strip itself.
Rgba SeenPixels(const MadeImage& image);

}  // namespace skinimages
