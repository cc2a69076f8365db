#include "SkinFakes.h"

#include <wx/stream.h>

#include <list>

namespace skintest {

namespace {
// Ids far from the programs' own images.
int g_nextId = 995000;
// The registered bytes and entries live until the process ends.
std::list<std::vector<unsigned char>> g_bytes;
std::list<plat::win::ResourceEntry> g_entries;

wxImage Strip(int width, int height) {
  wxImage image(width, height);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) image.SetRGB(x, y, (unsigned char)(x * 7), (unsigned char)(y * 11), 128);
  return image;
}
}  // namespace

int TestImages::Register(plat::win::ResourceType type, const wxImage& image, wxBitmapType format) {
  wxMemoryOutputStream out;
  image.SaveFile(out, format);
  std::vector<unsigned char> bytes(out.GetSize());
  out.CopyTo(bytes.data(), bytes.size());
  g_bytes.push_back(std::move(bytes));
  const int id = g_nextId++;
  g_entries.push_back({id, type, g_bytes.back().data(), g_bytes.back().size()});
  plat::win::RegisterResourceTable(&g_entries.back(), 1);
  return id;
}

int TestImages::Png(int width, int height, bool alpha) {
  UseWxCodec();
  wxImage image = Strip(width, height);
  if (alpha) {
    image.InitAlpha();
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y) image.SetAlpha(x, y, (unsigned char)(255 - y));
  }
  return Register(plat::win::ResourceType::Png, image, wxBITMAP_TYPE_PNG);
}

int TestImages::Bitmap(int width, int height) {
  UseWxCodec();
  wxImage image = Strip(width, height);
  image.SetRGB(0, 0, 255, 0, 255);
  return Register(plat::win::ResourceType::Bitmap, image, wxBITMAP_TYPE_BMP);
}

void UseWxCodec() {
  static WxBitmapCodec codec;
  SetBitmapCodec(&codec);
}

}  // namespace skintest
