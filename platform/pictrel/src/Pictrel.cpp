// JPEG files into frames, on TurboJPEG: decoded at the smallest of the decoder's
// own scales that is not below the wanted size, then averaged down to it.
#include "platform/pictrel/Pictrel.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/Text.h"

namespace {

// The reader takes files up to this size, and pictures up to this many pixels a side.
constexpr long kMaxFileBytes = 256L * 1024 * 1024;
constexpr int kMaxSide = 16384;

int ReadFile(const wchar_t* path, std::vector<unsigned char>& data) {
  if (path == nullptr) return PICTREL_ERR_ARGS;
  const std::string narrow = plat::win::ToNarrow(path);
  FILE* f = std::fopen(narrow.c_str(), "rb");
  if (f == nullptr) return PICTREL_ERR_OPEN;
  int r = 0;
  if (std::fseek(f, 0, SEEK_END) != 0) r = PICTREL_ERR_OPEN;
  long size = r == 0 ? std::ftell(f) : -1;
  if (r == 0 && (size <= 0)) r = PICTREL_ERR_FORMAT;
  if (r == 0 && size > kMaxFileBytes) r = PICTREL_ERR_TOO_LARGE;
  if (r == 0 && std::fseek(f, 0, SEEK_SET) != 0) r = PICTREL_ERR_OPEN;
  if (r == 0) {
    try {
      data.resize(static_cast<size_t>(size));
    } catch (...) {
      r = PICTREL_ERR_MEMORY;
    }
  }
  if (r == 0 && std::fread(data.data(), 1, data.size(), f) != data.size()) r = PICTREL_ERR_OPEN;
  std::fclose(f);
  return r;
}

struct Decoder {
  tjhandle h = tjInitDecompress();
  ~Decoder() {
    if (h != nullptr) tjDestroy(h);
  }
};

int Header(Decoder& d, std::vector<unsigned char>& data, int& w, int& h) {
  if (d.h == nullptr) return PICTREL_ERR_MEMORY;
  int subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(d.h, data.data(), static_cast<unsigned long>(data.size()), &w, &h, &subsamp, &colorspace) != 0) {
    return PICTREL_ERR_FORMAT;
  }
  if (w <= 0 || h <= 0) return PICTREL_ERR_FORMAT;
  if (w > kMaxSide * 4 || h > kMaxSide * 4) return PICTREL_ERR_TOO_LARGE;
  return 0;
}

// Box-averages (or, upwards, repeats) a BGRX picture to the wanted size.
void Resample(const std::vector<uint8_t>& src, int sw, int sh, std::vector<uint8_t>& dst, int dw, int dh) {
  dst.assign(static_cast<size_t>(dw) * static_cast<size_t>(dh) * 4, 0);
  for (int dy = 0; dy < dh; ++dy) {
    int y0 = static_cast<int>(static_cast<long>(dy) * sh / dh);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long>(dy + 1) * sh / dh));
    for (int dx = 0; dx < dw; ++dx) {
      int x0 = static_cast<int>(static_cast<long>(dx) * sw / dw);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long>(dx + 1) * sw / dw));
      unsigned sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* p = src.data() + (static_cast<size_t>(y) * static_cast<size_t>(sw) + static_cast<size_t>(x0)) * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      uint8_t* o = dst.data() + (static_cast<size_t>(dy) * static_cast<size_t>(dw) + static_cast<size_t>(dx)) * 4;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
}

uint16_t Pack16(const uint8_t* bgr, bool is565) {
  if (is565) return static_cast<uint16_t>(((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3));
  return static_cast<uint16_t>(((bgr[2] >> 3) << 10) | ((bgr[1] >> 3) << 5) | (bgr[0] >> 3));
}

}  // namespace

extern "C" int GetJpegHeader(int* width, int* height, const wchar_t* path) {
  if (width == nullptr || height == nullptr) return PICTREL_ERR_ARGS;
  std::vector<unsigned char> data;
  int r = ReadFile(path, data);
  if (r != 0) return r;
  Decoder d;
  int w = 0, h = 0;
  r = Header(d, data, w, h);
  if (r != 0) return r;
  *width = w;
  *height = h;
  return 0;
}

extern "C" int LoadJpegFileZ(uint8_t* frame, const wchar_t* path, int iw, int ih, int x, int y, int fw, int fh,
                             int bitCount, int is565) {
  if (frame == nullptr || iw <= 0 || ih <= 0 || fw <= 0 || fh <= 0 || x < 0 || y < 0) return PICTREL_ERR_ARGS;
  if (fw > kMaxSide || fh > kMaxSide || iw > fw - x || ih > fh - y) return PICTREL_ERR_ARGS;
  if (bitCount != 32 && bitCount != 16) return PICTREL_ERR_ARGS;
  std::vector<unsigned char> data;
  int r = ReadFile(path, data);
  if (r != 0) return r;
  Decoder d;
  int w = 0, h = 0;
  r = Header(d, data, w, h);
  if (r != 0) return r;

  // The decoder's smallest scale that still gives at least the wanted size.
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  int sw = w, sh = h;
  for (int i = 0; factors != nullptr && i < count; ++i) {
    int cw = TJSCALED(w, factors[i]), ch = TJSCALED(h, factors[i]);
    if (cw >= iw && ch >= ih && cw <= w && ch <= h && static_cast<long>(cw) * ch < static_cast<long>(sw) * sh) {
      sw = cw;
      sh = ch;
    }
  }
  std::vector<uint8_t> decoded, scaled;
  try {
    decoded.resize(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4);
  } catch (...) {
    return PICTREL_ERR_MEMORY;
  }
  if (tjDecompress2(d.h, data.data(), static_cast<unsigned long>(data.size()), decoded.data(), sw, sw * 4, sh, TJPF_BGRX,
                    TJFLAG_ACCURATEDCT) != 0) {
    return PICTREL_ERR_FORMAT;
  }
  const std::vector<uint8_t>* pic = &decoded;
  if (sw != iw || sh != ih) {
    try {
      Resample(decoded, sw, sh, scaled, iw, ih);
    } catch (...) {
      return PICTREL_ERR_MEMORY;
    }
    pic = &scaled;
  }
  const size_t stride = ((static_cast<size_t>(fw) * static_cast<size_t>(bitCount) / 8 + 3) / 4) * 4;
  for (int row = 0; row < ih; ++row) {
    const uint8_t* in = pic->data() + static_cast<size_t>(row) * static_cast<size_t>(iw) * 4;
    uint8_t* out = frame + static_cast<size_t>(y + row) * stride;
    if (bitCount == 32) {
      std::memcpy(out + static_cast<size_t>(x) * 4, in, static_cast<size_t>(iw) * 4);
    } else {
      for (int col = 0; col < iw; ++col) {
        uint16_t v = Pack16(in + col * 4, is565 != 0);
        out[(x + col) * 2] = static_cast<uint8_t>(v);
        out[(x + col) * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return 0;
}
