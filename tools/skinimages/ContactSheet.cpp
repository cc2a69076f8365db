#include "ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace skinimages {
namespace {

constexpr int kSheetWidth = 1800;
constexpr int kGap = 14;       // between cells
constexpr int kFrameGap = 5;   // between the frames of a strip
constexpr int kLabelHeight = 18;

bool Label(const std::string& text, const FontSet& fonts, int size, uint32_t colour, Rgba* out, std::string* error) {
  if (!fonts.regular) {
    *out = Rgba(1, 1);
    return true;
  }
  double width = fonts.regular->TextWidth(DecodeUtf8(text), size, 0);
  int w = static_cast<int>(std::ceil(width)) + 4, h = size + 6;
  char fill[8];
  std::snprintf(fill, sizeof fill, "#%06x", colour & 0xFFFFFF);
  std::string escaped;
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else {
      escaped += c;
    }
  }
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\"><text x=\"2\" y=\"" + std::to_string(size) + "\" font-size=\"" +
                    std::to_string(size) + "\" fill=\"" + fill + "\">" + escaped + "</text></svg>";
  std::string plain;
  return ConvertText(svg, fonts, &plain, error) && RasteriseSvg(plain, w, h, out, error);
}

void Fill(Rgba* img, int x0, int y0, int w, int h, uint32_t colour) {
  for (int y = std::max(0, y0); y < std::min(img->height, y0 + h); ++y) {
    for (int x = std::max(0, x0); x < std::min(img->width, x0 + w); ++x) {
      uint8_t* p = img->At(x, y);
      p[0] = static_cast<uint8_t>(colour >> 16);
      p[1] = static_cast<uint8_t>(colour >> 8);
      p[2] = static_cast<uint8_t>(colour);
      p[3] = 255;
    }
  }
}

void Checker(Rgba* img, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) Fill(img, x0 + x, y0 + y, 1, 1, ((x / 6 + y / 6) & 1) ? 0xc8c8c8 : 0xf4f4f4);
  }
}

Rgba Scale(const Rgba& src, int sx0, int sw, int scale) {
  Rgba out(sw * scale, src.height * scale);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) std::copy(src.At(sx0 + x / scale, y / scale), src.At(sx0 + x / scale, y / scale) + 4, out.At(x, y));
  }
  return out;
}

// What a widget draws of a bitmap: magenta is not drawn.
Rgba Keyed(const Rgba& seen) {
  Rgba out = seen;
  for (int i = 0; i < out.width * out.height; ++i) {
    uint8_t* p = &out.px[static_cast<size_t>(i) * 4];
    if (p[0] == 0xFF && p[1] == 0 && p[2] == 0xFF) p[3] = 0;
  }
  return out;
}

int ScaleFor(const ImageRow& row) {
  int larger = std::max(row.FrameWidth(), row.height);
  return larger <= 24 ? 4 : larger <= 70 ? 3 : larger <= 200 ? 2 : 1;
}

struct Placed {
  Rgba image;
  int x, y;
};

}  // namespace

bool MakeContactSheet(const std::vector<MadeImage>& images, const std::string& previews, const FontSet& fonts,
                      Rgba* sheet, std::string* error) {
  std::vector<Placed> parts;
  int x = kGap, y = kGap, rowHeight = 0;
  auto place = [&](int w, int h) {
    if (x + w + kGap > kSheetWidth && x > kGap) {
      x = kGap;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    int px = x;
    x += w + kGap;
    rowHeight = std::max(rowHeight, h);
    return px;
  };
  for (const MadeImage& image : images) {
    const ImageRow& row = *image.row;
    int scale = ScaleFor(row);
    int fw = row.FrameWidth() * scale;
    int w = row.frames * fw + (row.frames - 1) * kFrameGap, h = row.height * scale;
    std::ostringstream text;
    text << row.id << " " << KindName(row.kind) << " " << row.width << "x" << row.height;
    if (row.frames > 1) text << " /" << row.frames;
    if (row.Param("key", "none") == "magenta") text << " keyed";
    Rgba label;
    if (!Label(text.str(), fonts, 12, 0x202020, &label, error)) return false;
    w = std::max(w, label.width);
    int px = place(w, h + kLabelHeight);
    parts.push_back({label, px, y});
    Rgba seen = SeenPixels(image);
    for (int f = 0; f < row.frames; ++f) {
      Rgba frame = Scale(seen, f * row.FrameWidth(), row.FrameWidth(), scale);
      Rgba cell(frame.width, frame.height);
      if (row.kind != ImageKind::Bitmap) Checker(&cell, 0, 0, cell.width, cell.height);
      BlendOnto(&cell, frame, 0, 0);
      parts.push_back({cell, px + f * (fw + kFrameGap), y + kLabelHeight});
    }
  }
  // Previews.
  std::istringstream in(previews);
  std::string line;
  Rgba* preview = nullptr;
  int previewScale = 2;
  std::vector<std::string> titles;
  std::vector<Rgba> mockups;
  std::vector<int> scales;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (w[0] == "preview" && w.size() >= 3) {
      // preview <title...> WxH [scale]
      size_t sizeAt = w.size() - 1;
      previewScale = 2;
      if (w[sizeAt].find('x') == std::string::npos) {
        previewScale = std::atoi(w[sizeAt].c_str());
        --sizeAt;
      }
      int pw = 0, ph = 0;
      if (std::sscanf(w[sizeAt].c_str(), "%dx%d", &pw, &ph) != 2 || pw <= 0 || ph <= 0 || previewScale <= 0) {
        *error = "previews: bad size in \"" + line + "\"";
        return false;
      }
      std::string title;
      for (size_t i = 1; i < sizeAt; ++i) title += (i > 1 ? " " : "") + w[i];
      titles.push_back(title);
      mockups.emplace_back(pw, ph);
      scales.push_back(previewScale);
      preview = &mockups.back();
      continue;
    }
    if (w[0] == "place" && w.size() >= 5 && preview != nullptr) {
      int id = std::atoi(w[2].c_str()), px = std::atoi(w[3].c_str()), py = std::atoi(w[4].c_str());
      int frame = w.size() > 5 ? std::atoi(w[5].c_str()) : 0;
      const MadeImage* found = nullptr;
      for (const MadeImage& image : images) {
        if (image.row->id == id && KindName(image.row->kind) == w[1]) found = &image;
      }
      if (found == nullptr) {
        *error = "previews: no image " + w[1] + " " + w[2];
        return false;
      }
      const ImageRow& row = *found->row;
      Rgba seen = row.kind == ImageKind::Bitmap ? Keyed(SeenPixels(*found)) : found->strip;
      Rgba slice = Scale(seen, std::min(frame, row.frames - 1) * row.FrameWidth(), row.FrameWidth(), 1);
      BlendOnto(preview, slice, px, py);
      continue;
    }
    *error = "previews: cannot read \"" + line + "\"";
    return false;
  }
  for (size_t i = 0; i < mockups.size(); ++i) {
    Rgba label;
    if (!Label(titles[i], fonts, 14, 0x202020, &label, error)) return false;
    Rgba big = Scale(mockups[i], 0, mockups[i].width, scales[i]);
    Rgba cell(big.width, big.height);
    Checker(&cell, 0, 0, cell.width, cell.height);
    BlendOnto(&cell, big, 0, 0);
    int px = place(std::max(big.width, label.width), big.height + kLabelHeight + 4);
    parts.push_back({label, px, y});
    parts.push_back({cell, px, y + kLabelHeight + 4});
  }
  *sheet = Rgba(kSheetWidth, y + rowHeight + kGap);
  Fill(sheet, 0, 0, sheet->width, sheet->height, 0x9aa3ad);
  for (const Placed& p : parts) BlendOnto(sheet, p.image, p.x, p.y);
  return true;
}

}  // namespace skinimages
