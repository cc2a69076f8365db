// Makes a program's images from its table and SVG designs, at build time.
//
//   skinimages --table T [--font-regular F] [--font-bold F]
//              [--out-dir D] [--cpp FILE] [--sheet FILE.png [--previews FILE]]
//
// --out-dir writes each image as a file (<id>.png, <id>.bmp, <id>.icon.png),
// --cpp the C++ source that carries them into the program, --sheet a contact
// sheet of all of them. Exits 1 with a message naming the row on any error.
// Needs no display.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ContactSheet.h"
#include "ImageSet.h"
#include "SvgTemplate.h"

using namespace skinimages;

namespace {

struct Options {
  std::string table, fontRegular, fontBold, outDir, cpp, sheet, previews;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--table") {
      o->table = value;
    } else if (name == "--font-regular") {
      o->fontRegular = value;
    } else if (name == "--font-bold") {
      o->fontBold = value;
    } else if (name == "--out-dir") {
      o->outDir = value;
    } else if (name == "--cpp") {
      o->cpp = value;
    } else if (name == "--sheet") {
      o->sheet = value;
    } else if (name == "--previews") {
      o->previews = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !o->table.empty();
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "skinimages: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    return Fail("usage: skinimages --table T [--font-regular F] [--font-bold F] [--out-dir D] [--cpp FILE] "
                "[--sheet FILE.png [--previews FILE]]");
  }
  std::string text, error;
  if (!ReadTextFile(o.table, &text)) return Fail("cannot read " + o.table);
  ImageTable table;
  if (!ParseImageTable(text, &table, &error)) return Fail(o.table + ": " + error);
  if (table.rows.empty()) return Fail(o.table + " has no images");
  FontSet fonts;
  if (!o.fontRegular.empty() && !(fonts.regular = OutlineFont::Load(o.fontRegular, &error))) return Fail(error);
  if (!o.fontBold.empty() && !(fonts.bold = OutlineFont::Load(o.fontBold, &error))) return Fail(error);

  size_t slash = o.table.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : o.table.substr(0, slash);
  std::vector<MadeImage> images(table.rows.size());
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const ImageRow& row = table.rows[i];
    if (!MakeImage(row, folder, fonts, &images[i], &error)) {
      return Fail(o.table + ":" + std::to_string(row.line) + ": image " + std::to_string(row.id) + ": " + error);
    }
    if (!o.outDir.empty() && !WriteFile(o.outDir + "/" + ImageFileName(row), images[i].bytes)) {
      return Fail("cannot write " + o.outDir + "/" + ImageFileName(row));
    }
  }
  if (!o.cpp.empty()) {
    std::string name = o.table.substr(o.table.find_last_of('/') + 1);
    if (!WriteFile(o.cpp, ResourceSource(images, name))) return Fail("cannot write " + o.cpp);
  }
  if (!o.sheet.empty()) {
    std::string previews;
    if (!o.previews.empty() && !ReadTextFile(o.previews, &previews)) return Fail("cannot read " + o.previews);
    Rgba sheet;
    std::string png;
    if (!MakeContactSheet(images, previews, fonts, &sheet, &error)) return Fail(error);
    if (!EncodePng(sheet, &png) || !WriteFile(o.sheet, png)) return Fail("cannot write " + o.sheet);
  }
  return 0;
}
