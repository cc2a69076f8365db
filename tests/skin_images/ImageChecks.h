#pragma once
// Checks on the images a program carries, shared by the sender's and the
// wizard's tests: what the registry holds, read from the file headers here and
// by Pillow and ImageMagick (check_images.py) from the bytes themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/win/Process.h"
#include "platform/win/Resource.h"

namespace imagecheck {

using plat::win::ResourceType;

enum class Key { None, Magenta };  // Magenta: drawn with the colour key, has see-through pixels
enum class Frames { Plain, States };  // States: normal, hover, pressed, inactive

struct Expected {
  int id;
  ResourceType type;
  int width, height;  // the whole strip
  int frames;
  Key key;
  Frames kind;
  const char* why;  // where the windows use it
};

inline const char* TypeName(ResourceType t) {
  return t == ResourceType::Png ? "png" : t == ResourceType::Bitmap ? "bitmap" : "icon";
}

inline std::string Name(const Expected& e) { return std::to_string(e.id) + "." + TypeName(e.type); }

inline uint32_t Le(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

inline bool Refuse(std::string* why, const char* reason) {
  *why = reason;
  return false;
}

// Width and height from the file's own header; false with the reason when the
// bytes are not the kind of file the widgets load for that type.
inline bool ReadHeader(plat::win::ResourceView v, ResourceType type, int* w, int* h, std::string* why) {
  const unsigned char* d = v.data;
  if (type == ResourceType::Bitmap) {
    if (v.size < 54 || d[0] != 'B' || d[1] != 'M') return Refuse(why, "not a BMP file");
    int32_t height = static_cast<int32_t>(Le(d + 22, 4));
    uint32_t bits = Le(d + 28, 2), compression = Le(d + 30, 4), offset = Le(d + 10, 4);
    *w = static_cast<int>(Le(d + 18, 4));
    *h = height < 0 ? -height : height;
    uint64_t stride = (uint64_t(*w) * 3 + 3) / 4 * 4;
    if (Le(d + 2, 4) != v.size) return Refuse(why, "the BMP's own size is not its length");
    if (Le(d + 14, 4) != 40 || bits != 24 || compression != 0) return Refuse(why, "not a plain 24-bit BMP");
    if (offset + stride * uint64_t(*h) > v.size) return Refuse(why, "the pixels run past the end");
    return true;
  }
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (v.size < 33 || std::string(reinterpret_cast<const char*>(d), 8) != std::string(reinterpret_cast<const char*>(kPng), 8))
    return Refuse(why, "not a PNG file");
  *w = static_cast<int>(Be32(d + 16));
  *h = static_cast<int>(Be32(d + 20));
  if (d[24] != 8 || d[25] != 6) return Refuse(why, "not an 8-bit RGBA PNG");
  return true;
}

// Every expected image is registered under its (id, type), at its strip size,
// with the frame width a whole number of pixels.
inline void ExpectRegistered(const std::vector<Expected>& table) {
  for (const Expected& e : table) {
    SCOPED_TRACE(Name(e) + " (" + e.why + ")");
    plat::win::ResourceView v = plat::win::FindResource(e.id, e.type);
    ASSERT_TRUE(v) << "not in the program's images";
    int w = 0, h = 0;
    std::string why;
    ASSERT_TRUE(ReadHeader(v, e.type, &w, &h, &why)) << why;
    EXPECT_EQ(w, e.width);
    EXPECT_EQ(h, e.height);
    EXPECT_EQ(e.width % e.frames, 0);
  }
}

// Writes every expected image from the registry into a folder and has Pillow and
// identify read them all; the faults they find are the failure message.
inline void ExpectReadableByOthers(const std::vector<Expected>& table) {
  hixtest::TempDir dir("hix-skin-images");
  ASSERT_TRUE(dir.Ok());
  std::ostringstream manifest;
  for (const Expected& e : table) {
    plat::win::ResourceView v = plat::win::FindResource(e.id, e.type);
    ASSERT_TRUE(v) << Name(e);
    std::string file = dir.Save(std::string(reinterpret_cast<const char*>(v.data), v.size),
                                Name(e) + (e.type == ResourceType::Bitmap ? ".bmp" : ".png"));
    manifest << file << " " << (e.type == ResourceType::Bitmap ? "bitmap" : "png") << " " << e.width << " "
             << e.height << " " << e.frames << " " << (e.key == Key::Magenta ? "magenta" : "none") << " "
             << (e.kind == Frames::States ? 1 : 0) << "\n";
  }
  std::string list = dir.Save(manifest.str(), "manifest.txt");
  std::string report = dir.path() + "/report.txt";
  const char* python = std::getenv("HIX_TEST_PYTHON");
  const char* source = std::getenv("HIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "HIX_SOURCE_DIR is not set (run through ctest)";
  plat::win::SpawnOptions options;
  options.newSession = false;
  auto child = plat::win::SpawnProcess(python ? python : "/usr/bin/python3",
                                       {std::string(source) + "/tests/skin_images/check_images.py", list, report},
                                       options);
  ASSERT_TRUE(child);
  int code = -1;
  ASSERT_TRUE(child.Wait(120000, &code));
  std::ifstream in(report);
  std::string faults((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(code, 0) << faults;
}

}  // namespace imagecheck
