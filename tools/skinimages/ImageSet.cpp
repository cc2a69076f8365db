#include "ImageSet.h"

#include <cstdlib>
#include <sstream>

#include "SvgTemplate.h"

namespace skinimages {
namespace {

bool ParseColour(const std::string& text, uint32_t* colour) {
  if (text.size() != 7 || text[0] != '#') return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str() + 1, &end, 16);
  if (*end != 0) return false;
  *colour = static_cast<uint32_t>(v);
  return true;
}

bool BitmapKeying(const ImageRow& row, bool* keyed, uint32_t* matte, std::string* error) {
  std::string key = row.Param("key", "none");
  if (key != "none" && key != "magenta") {
    *error = "key must be none or magenta";
    return false;
  }
  *keyed = key == "magenta";
  if (*keyed && row.kind != ImageKind::Bitmap) {
    *error = "only bitmaps are keyed; a PNG has alpha";
    return false;
  }
  if (!ParseColour(row.Param("matte", "#ffffff"), matte)) {
    *error = "matte must be #rrggbb";
    return false;
  }
  return true;
}

// Bytes as a string literal: printable ASCII as is, the rest as three-digit
// octal escapes (which never swallow a following digit).
void AppendLiteral(std::ostringstream& out, const std::string& bytes) {
  const size_t kPerLine = 96;
  size_t column = 0;
  out << "    \"";
  for (unsigned char c : bytes) {
    if (column >= kPerLine) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      out << '\\' << static_cast<char>('0' + (c >> 6)) << static_cast<char>('0' + ((c >> 3) & 7))
          << static_cast<char>('0' + (c & 7));
      column += 4;
    }
  }
  out << "\"";
}

const char* TypeName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Png: return "Png";
    case ImageKind::Bitmap: return "Bitmap";
    case ImageKind::Icon: return "Icon";
  }
  return "Png";
}

}  // namespace

std::string ImageFileName(const ImageRow& row) {
  std::string id = std::to_string(row.id);
  switch (row.kind) {
    case ImageKind::Png: return id + ".png";
    case ImageKind::Bitmap: return id + ".bmp";
    case ImageKind::Icon: return id + ".icon.png";
  }
  return id;
}

bool MakeImage(const ImageRow& row, const std::string& folder, const FontSet& fonts, MadeImage* out,
               std::string* error) {
  out->row = &row;
  bool keyed = false;
  uint32_t matte = 0;
  if (!BitmapKeying(row, &keyed, &matte, error)) return false;
  std::string source;
  if (!ReadTextFile(folder + "/" + row.source, &source)) {
    *error = "cannot read " + folder + "/" + row.source;
    return false;
  }
  out->strip = Rgba(row.width, row.height);
  for (int f = 0; f < row.frames; ++f) {
    std::string filled, plain;
    Rgba frame;
    if (!ExpandTemplate(source, row.FrameParams(f), folder, &filled, error) ||
        !ConvertText(filled, fonts, &plain, error) || !CheckRasterisable(plain, error) ||
        !RasteriseSvg(plain, row.FrameWidth(), row.height, &frame, error)) {
      *error = row.source + " (frame " + std::to_string(f) + "): " + *error;
      return false;
    }
    CopyOnto(&out->strip, frame, f * row.FrameWidth(), 0);
  }
  if (row.kind == ImageKind::Bitmap) {
    out->bytes = EncodeBmp24(FlattenForBitmap(out->strip, keyed, matte));
    return true;
  }
  if (!EncodePng(out->strip, &out->bytes)) {
    *error = "cannot encode the PNG";
    return false;
  }
  return true;
}

Rgba SeenPixels(const MadeImage& image) {
  if (image.row->kind != ImageKind::Bitmap) return image.strip;
  bool keyed = false;
  uint32_t matte = 0;
  std::string ignored;
  BitmapKeying(*image.row, &keyed, &matte, &ignored);
  return FlattenForBitmap(image.strip, keyed, matte);
}

std::string ResourceSource(const std::vector<MadeImage>& images, const std::string& tableName) {
  std::ostringstream out;
  out << "// Made at build time by tools/skinimages from " << tableName << "; edits here are lost.\n"
      << "#include \"platform/win/Resource.h\"\n\nnamespace {\n\n";
  for (const MadeImage& image : images) {
    out << "// " << image.row->id << ": " << KindName(image.row->kind) << " " << image.row->width << "x"
        << image.row->height << ", " << image.row->frames << " frame(s), " << image.row->source << "\n";
    out << "const unsigned char k" << KindName(image.row->kind) << image.row->id << "[] =\n";
    AppendLiteral(out, image.bytes);
    out << ";\n\n";
  }
  out << "const plat::win::ResourceEntry kEntries[] = {\n";
  for (const MadeImage& image : images) {
    std::string name = std::string("k") + KindName(image.row->kind) + std::to_string(image.row->id);
    out << "    {" << image.row->id << ", plat::win::ResourceType::" << TypeName(image.row->kind) << ", " << name
        << ", sizeof " << name << " - 1},\n";
  }
  out << "};\n\n"
      << "// Registers the images while the program starts; being in the program's\n"
      << "// own objects (an object library), it cannot be left out by the linker.\n"
      << "struct Registration {\n"
      << "  Registration() { plat::win::RegisterResourceTable(kEntries, sizeof kEntries / sizeof kEntries[0]); }\n"
      << "};\n"
      << "const Registration registration;\n\n"
      << "}  // namespace\n";
  return out.str();
}

}  // namespace skinimages
