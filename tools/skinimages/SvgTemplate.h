#pragma once
// Fills in an SVG template: every {{...}} is replaced.
//   {{name}}        the parameter's value (which may itself hold {{...}});
//   {{@file.svg}}   the elements of that SVG file (relative to the folder
//                   given), filled in with the same parameters; a parameter
//                   whose value starts with '@' includes the same way;
//   {{width - 2}}   arithmetic (+ - * / and brackets, min(a,b), max(a,b)) on
//                   numbers and numeric parameters, written back with at most
//                   three decimals.
// An unknown parameter or a bad expression is an error, so that a typing slip
// in a design never turns silently into a missing shape.
#include <string>

#include "ImageTable.h"

namespace skinimages {

bool ExpandTemplate(const std::string& text, const ParamList& params, const std::string& folder, std::string* out,
                    std::string* error);

// Refuses what the rasteriser would get wrong without a word: elements it
// ignores (use, clipPath, mask, filter, image, pattern, symbol, tspan, ...) and
// gradient coordinates in bounding-box units written as plain numbers (it
// reads those as pixels; write 0% to 100%, or use userSpaceOnUse).
bool CheckRasterisable(const std::string& svg, std::string* error);

// The inside of an <svg> element (everything between its start and end tags),
// or the whole text when it has none; the XML declaration is dropped.
std::string SvgBody(const std::string& svg);

bool ReadTextFile(const std::string& path, std::string* text);

}  // namespace skinimages
