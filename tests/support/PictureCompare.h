#pragma once
// Comparing what a receiver shows with what the sender had: 32-bit B G R X
// rows as packed R G B, and the peak signal-to-noise ratio of two pictures.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace hixtest {

inline std::string ToRgb(const std::vector<uint8_t>& bgrx) {
  std::string rgb(bgrx.size() / 4 * 3, '\0');
  for (size_t i = 0; i < bgrx.size() / 4; ++i) {
    rgb[i * 3] = char(bgrx[i * 4 + 2]);
    rgb[i * 3 + 1] = char(bgrx[i * 4 + 1]);
    rgb[i * 3 + 2] = char(bgrx[i * 4]);
  }
  return rgb;
}

// In dB; 99 for equal pictures, 0 for pictures of different sizes.
inline double Psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
    se += d * d;
  }
  const double mse = se / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace hixtest
