#pragma once
// A contact sheet for looking at a whole skin at once: every image enlarged,
// its frames apart, labelled with id, kind and size, PNGs over a checkerboard
// (so that alpha shows) and bitmaps as the program gets them (magenta where
// keyed). Below them, previews: mock-ups that place images where the windows
// put them, drawn as the widgets draw (PNG by alpha, bitmaps keyed).
//
// Preview file, one statement a line, '#' starts a comment:
//   preview <title words...> <W>x<H> [scale]
//   place <kind> <id> <x> <y> [frame]
#include <string>
#include <vector>

#include "ImageSet.h"

namespace skinimages {

bool MakeContactSheet(const std::vector<MadeImage>& images, const std::string& previews, const FontSet& fonts,
                      Rgba* sheet, std::string* error);

}  // namespace skinimages
