#pragma once
// What the image benchmarks share besides their pictures: where the program
// folder is, and the median of repeated figures.
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace benchpic {

// The folder with the libraries the channel loads by name (HIX_BIN_DIR).
inline const char* BinDir() {
  const char* v = std::getenv("HIX_BIN_DIR");
  return v != nullptr ? v : "bin";
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace benchpic
