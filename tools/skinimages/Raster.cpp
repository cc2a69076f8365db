#include "Raster.h"

#include <wx/bmpbndl.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <algorithm>
#include <fstream>

namespace skinimages {

bool RasteriseSvg(const std::string& svg, int width, int height, Rgba* out, std::string* error) {
  // wxBitmapBundle runs nanosvg over the text and fills a bitmap; none of it
  // touches the display, so this works in a headless build.
  wxBitmapBundle bundle = wxBitmapBundle::FromSVG(svg.c_str(), wxSize(width, height));
  if (!bundle.IsOk()) {
    *error = "the SVG cannot be read";
    return false;
  }
  wxBitmap bitmap = bundle.GetBitmap(wxSize(width, height));
  wxImage image = bitmap.ConvertToImage();
  if (!image.IsOk() || image.GetWidth() != width || image.GetHeight() != height) {
    *error = "the SVG did not rasterise at its size";
    return false;
  }
  *out = Rgba(width, height);
  const unsigned char* rgb = image.GetData();
  const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
  for (int i = 0; i < width * height; ++i) {
    int a = alpha ? alpha[i] : 255;
    uint8_t* p = &out->px[static_cast<size_t>(i) * 4];
    for (int c = 0; c < 3; ++c) {
      // The bitmap comes back premultiplied by alpha; undo it.
      int v = rgb[i * 3 + c];
      p[c] = static_cast<uint8_t>(a == 0 ? 0 : a == 255 ? v : std::min(255, (v * 255 + a / 2) / a));
    }
    p[3] = static_cast<uint8_t>(a);
  }
  return true;
}

void BlendOnto(Rgba* dst, const Rgba& src, int x, int y) {
  for (int sy = 0; sy < src.height; ++sy) {
    int dy = y + sy;
    if (dy < 0 || dy >= dst->height) continue;
    for (int sx = 0; sx < src.width; ++sx) {
      int dx = x + sx;
      if (dx < 0 || dx >= dst->width) continue;
      const uint8_t* s = src.At(sx, sy);
      uint8_t* d = dst->At(dx, dy);
      int sa = s[3], da = d[3];
      int oa = sa + da * (255 - sa) / 255;
      if (oa == 0) continue;
      for (int c = 0; c < 3; ++c) {
        d[c] = static_cast<uint8_t>((s[c] * sa + d[c] * da * (255 - sa) / 255) / oa);
      }
      d[3] = static_cast<uint8_t>(oa);
    }
  }
}

void CopyOnto(Rgba* dst, const Rgba& src, int x, int y) {
  for (int sy = 0; sy < src.height; ++sy) {
    for (int sx = 0; sx < src.width; ++sx) {
      int dx = x + sx, dy = y + sy;
      if (dx < 0 || dy < 0 || dx >= dst->width || dy >= dst->height) continue;
      std::copy(src.At(sx, sy), src.At(sx, sy) + 4, dst->At(dx, dy));
    }
  }
}

Rgba FlattenForBitmap(const Rgba& image, bool keyed, uint32_t matte) {
  Rgba out = image;
  const int m[3] = {static_cast<int>(matte >> 16) & 255, static_cast<int>(matte >> 8) & 255,
                    static_cast<int>(matte) & 255};
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      uint8_t* p = out.At(x, y);
      int a = p[3];
      if (keyed && a < 128) {
        p[0] = 0xFF;
        p[1] = 0x00;
        p[2] = 0xFF;
      } else {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + m[c] * (255 - a) + 127) / 255);
        if (p[0] == 0xFF && p[1] == 0x00 && p[2] == 0xFF) p[1] = 0x01;
      }
      p[3] = 255;
    }
  }
  return out;
}

namespace {

void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 255));
  s->push_back(static_cast<char>((v >> 8) & 255));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

}  // namespace

std::string EncodeBmp24(const Rgba& image) {
  const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
  const uint32_t pixels = stride * static_cast<uint32_t>(image.height);
  std::string s;
  s.reserve(54 + pixels);
  s += "BM";
  Put32(&s, 54 + pixels);  // file size
  Put32(&s, 0);            // reserved
  Put32(&s, 54);           // offset of the pixels
  Put32(&s, 40);           // BITMAPINFOHEADER
  Put32(&s, static_cast<uint32_t>(image.width));
  Put32(&s, static_cast<uint32_t>(image.height));  // positive: bottom-up
  Put16(&s, 1);                                    // planes
  Put16(&s, 24);                                   // bits a pixel
  Put32(&s, 0);                                    // BI_RGB
  Put32(&s, pixels);
  Put32(&s, 2835);  // 72 dpi
  Put32(&s, 2835);
  Put32(&s, 0);
  Put32(&s, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    size_t row = s.size();
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.At(x, y);
      s.push_back(static_cast<char>(p[2]));
      s.push_back(static_cast<char>(p[1]));
      s.push_back(static_cast<char>(p[0]));
    }
    while (s.size() - row < stride) s.push_back(0);
  }
  return s;
}

bool EncodePng(const Rgba& image, std::string* bytes) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage img(image.width, image.height, false);
  img.SetAlpha();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.At(x, y);
      img.SetRGB(x, y, p[0], p[1], p[2]);
      img.SetAlpha(x, y, p[3]);
    }
  }
  wxMemoryOutputStream stream;
  if (!img.SaveFile(stream, wxBITMAP_TYPE_PNG)) return false;
  bytes->resize(stream.GetSize());
  stream.CopyTo(&(*bytes)[0], bytes->size());
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace skinimages
