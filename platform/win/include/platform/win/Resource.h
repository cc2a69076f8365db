#pragma once
// The images a program carries inside itself, found by (id, kind) as the
// Windows programs find their PNG, BITMAP and ICON resources.
//
// The tables are made at build time (tools/skinimages) and register themselves
// while the program's static objects are built: linking a program's resource
// target is enough, nobody calls RegisterResourceTable by hand except tests.
// FindResource may be called from any thread at any time after start-up; a
// registration taking place meanwhile is safe too.
//
// Bytes per kind:
//   Png    - a whole PNG file (a widget's whole frame strip, with alpha);
//   Bitmap - a whole 24-bit BMP file, BITMAPFILEHEADER included, frames side by side;
//   Icon   - a whole PNG file.
#include <cstddef>

namespace plat::win {

enum class ResourceType { Png, Bitmap, Icon };

struct ResourceView {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
};

struct ResourceEntry {
  int id;
  ResourceType type;
  const unsigned char* data;
  std::size_t size;
};

// Makes the entries findable. The array and the bytes it points at must live
// until the process ends (they are the program's constant data). An (id, kind)
// registered again points at the newer bytes from then on.
void RegisterResourceTable(const ResourceEntry* entries, std::size_t count);

// The bytes of that image, or an empty view when the program has none.
ResourceView FindResource(int id, ResourceType type);

}  // namespace plat::win
