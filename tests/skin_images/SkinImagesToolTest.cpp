// The image generator: reading tables, filling in designs, setting captions,
// rasterising and flattening for bitmaps, and a whole run without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ImageSet.h"
#include "ImageTable.h"
#include "OutlineFont.h"
#include "Raster.h"
#include "SvgTemplate.h"
#include "TempDir.h"
#include "platform/win/Process.h"

using namespace skinimages;

namespace {

struct TableCase {
  const char* text;
  const char* error;  // part of the message, or nullptr for a table that reads
  const char* why;
};

TEST(ImageTable, ReadsRowsAndRefusesWhatWouldMakeAWrongImage) {
  const TableCase cases[] = {
      {"5141 png 60x13 4 b.svg fill=#ff0000|#00ff00|#0000ff|#777777\n", nullptr,
       "a colour is a value, not a comment"},
      {"5141 png 60x13 4 b.svg # a comment\n", nullptr, "a word starting with # ends the line"},
      {"5141 png 61x13 4 b.svg\n", "multiple of the frame count", "frames must be equally wide"},
      {"5141 png 60x13 4 b.svg a=1|2\n", "has 2 values for 4 frames", "one value per frame or one for all"},
      {"5141 png 60x13 4 b.svg use=nothing\n", "no set named", "a set must exist before its use"},
      {"5141 png 60x13 4 b.svg\n5141 png 60x13 4 c.svg\n", "appears twice", "one image per id and kind"},
      {"5141 png 60x13 4 b.svg\n5141 bitmap 60x13 4 c.svg\n", nullptr, "a PNG and a BITMAP may share an id"},
      {"5141 jpeg 60x13 4 b.svg\n", "expected: id kind", "only png, bitmap and icon"},
      {"5141 png 60x13 4 b.svg text=\"two words\n", "unclosed quote", "quotes must close"},
      {"0 png 60x13 4 b.svg\n", "expected: id kind", "id 0 ends the skin tables, it names no image"},
  };
  for (const TableCase& c : cases) {
    ImageTable table;
    std::string error;
    bool ok = ParseImageTable(c.text, &table, &error);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << c.why << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.why;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.why << ": " << error;
    }
  }
}

TEST(ImageTable, SetsMergeAndRowsWinAndOneFrameRowsTakeTheNormalState) {
  ImageTable table;
  std::string error;
  ASSERT_TRUE(ParseImageTable("set states ink=a|b|c|d r=4 quoted=\"x y\"\n"
                              "1 png 40x10 4 b.svg use=states r=2\n"
                              "2 bitmap 17x17 1 b.svg use=states\n",
                              &table, &error))
      << error;
  ASSERT_EQ(table.rows.size(), 2u);
  ParamList hover = table.rows[0].FrameParams(1);
  EXPECT_EQ(hover["ink"], "b");
  EXPECT_EQ(hover["r"], "2");
  EXPECT_EQ(hover["quoted"], "x y");
  EXPECT_EQ(hover["width"], "10");  // the frame's width, not the strip's
  EXPECT_EQ(hover["frame"], "1");
  EXPECT_EQ(table.rows[1].FrameParams(0)["ink"], "a");
}

TEST(SvgTemplate, FillsInValuesArithmeticAndIncludes) {
  hixtest::TempDir dir("hix-skin-template");
  ASSERT_TRUE(dir.Ok());
  dir.Save("<svg xmlns=\"http://www.w3.org/2000/svg\"><g fill=\"{{ink}}\"/></svg>", "part.svg");
  ParamList p = {{"width", "15"}, {"ink", "#fff"}, {"glyph", "@part.svg"}, {"twice", "{{width * 2}}"}, {"self", "{{self}}"}};
  struct {
    const char* text;
    const char* out;  // nullptr: an error
    const char* why;
  } cases[] = {
      {"{{ink}}", "#fff", "a value"},
      {"{{ width / 2 }}", "7.5", "arithmetic, written with decimals only when needed"},
      {"{{1 + 2 * (width - 5)}}", "21", "precedence and brackets"},
      {"{{-width + max(3, min(20, width))}}", "0", "unary minus, min and max"},
      {"{{twice}}", "30", "a value that is itself a template"},
      {"<a>{{glyph}}</a>", "<a><g fill=\"#fff\"/></a>", "an include keeps the inside of the svg element, filled in"},
      {"{{@part.svg}}", "<g fill=\"#fff\"/>", "an include written in place"},
      {"{{colour}}", nullptr, "a typing slip is an error, not an empty value"},
      {"{{ink + 1}}", nullptr, "arithmetic on a colour"},
      {"{{width / 0}}", nullptr, "division by zero"},
      {"{{self}}", nullptr, "a value naming itself"},
      {"{{width", nullptr, "an unclosed brace"},
  };
  for (const auto& c : cases) {
    std::string out, error;
    bool ok = ExpandTemplate(c.text, p, dir.path(), &out, &error);
    if (c.out == nullptr) {
      EXPECT_FALSE(ok) << c.why << " gave " << out;
    } else {
      ASSERT_TRUE(ok) << c.why << ": " << error;
      EXPECT_EQ(out, c.out) << c.why;
    }
  }
}

TEST(SvgTemplate, RefusesWhatTheRasteriserWouldDropSilently) {
  const struct {
    const char* svg;
    bool ok;
    const char* why;
  } cases[] = {
      {"<linearGradient id=\"a\" x1=\"0%\" x2=\"100%\">", true, "percentages"},
      {"<linearGradient id=\"a\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" x2=\"64\">", true, "user space"},
      {"<linearGradient id=\"a\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">", false, "read as pixels: a flat fill"},
      {"<radialGradient id=\"a\" r=\"0.5\">", false, "the same for radial gradients"},
      {"<clipPath id=\"c\"><rect/></clipPath>", false, "clip paths are ignored"},
      {"<use href=\"#x\"/>", false, "use is ignored"},
      {"<userdata/>", true, "an element that merely starts alike"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(CheckRasterisable(c.svg, &error), c.ok) << c.why << ": " << error;
  }
}

std::string Svg(int w, int h, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\">" + body + "</svg>";
}

TEST(Raster, ColoursComeBackStraightAtTheirSize) {
  Rgba img;
  std::string error;
  ASSERT_TRUE(RasteriseSvg(Svg(4, 2, "<rect width=\"2\" height=\"2\" fill=\"#c86432\" fill-opacity=\"0.5\"/>"
                                     "<rect x=\"2\" width=\"2\" height=\"2\" fill=\"#c86432\"/>"),
                           4, 2, &img, &error))
      << error;
  ASSERT_EQ(img.width, 4);
  const uint8_t* half = img.At(0, 0);
  const uint8_t* full = img.At(3, 1);
  EXPECT_NEAR(half[3], 128, 2);
  // Not premultiplied: a half-transparent pixel keeps its colour.
  EXPECT_NEAR(half[0], 0xC8, 4);
  EXPECT_NEAR(half[1], 0x64, 4);
  EXPECT_NEAR(half[2], 0x32, 4);
  EXPECT_EQ(full[0], 0xC8);
  EXPECT_EQ(full[3], 255);
}

TEST(Raster, BitmapsKeyMostlyClearPixelsAndBlendTheRestOntoTheMatte) {
  Rgba img(4, 1);
  const uint8_t px[4][4] = {{10, 20, 30, 0}, {200, 100, 0, 100}, {200, 100, 0, 200}, {255, 0, 255, 255}};
  for (int x = 0; x < 4; ++x) std::copy(px[x], px[x] + 4, img.At(x, 0));
  Rgba keyed = FlattenForBitmap(img, true, 0x000000);
  EXPECT_EQ(keyed.At(0, 0)[0], 255);  // clear -> magenta
  EXPECT_EQ(keyed.At(0, 0)[1], 0);
  EXPECT_EQ(keyed.At(1, 0)[1], 0);  // under half -> magenta
  EXPECT_EQ(keyed.At(1, 0)[0], 255);
  EXPECT_NEAR(keyed.At(2, 0)[0], 200 * 200 / 255, 1);  // over half -> blended onto black
  // A designed magenta pixel would turn see-through: it is moved off the key.
  EXPECT_FALSE(keyed.At(3, 0)[0] == 255 && keyed.At(3, 0)[1] == 0 && keyed.At(3, 0)[2] == 255);
  Rgba plain = FlattenForBitmap(img, false, 0xFFFFFF);
  EXPECT_EQ(plain.At(0, 0)[0], 255);  // clear -> the white matte
  EXPECT_EQ(plain.At(0, 0)[1], 255);
  EXPECT_FALSE(plain.At(3, 0)[0] == 255 && plain.At(3, 0)[1] == 0 && plain.At(3, 0)[2] == 255);
}

// Ink columns of a rasterised image: the first and last column with any ink.
void InkSpan(const Rgba& img, int* first, int* last) {
  *first = img.width;
  *last = -1;
  for (int x = 0; x < img.width; ++x) {
    for (int y = 0; y < img.height; ++y) {
      if (img.At(x, y)[3] > 64) {
        *first = std::min(*first, x);
        *last = std::max(*last, x);
      }
    }
  }
}

TEST(OutlineFont, CaptionsBecomeOutlinesPlacedByTheirAnchor) {
  FontSet fonts;
  std::string error;
  fonts.regular = OutlineFont::Load(HIX_FONT_REGULAR, &error);
  ASSERT_TRUE(fonts.regular) << error;
  struct {
    const char* anchor;
    int expectFirst, expectLast;  // where the ink must lie in a 120-pixel image with x = 60
  } cases[] = {{"start", 60, 119}, {"middle", -1, -1}, {"end", 0, 60}};
  for (const auto& c : cases) {
    std::string svg = Svg(120, 24, std::string("<text x=\"60\" y=\"18\" font-size=\"16\" text-anchor=\"") + c.anchor +
                                       "\" fill=\"#000\">WiFi Slow</text>");
    std::string plain;
    ASSERT_TRUE(ConvertText(svg, fonts, &plain, &error)) << error;
    EXPECT_EQ(plain.find("<text"), std::string::npos);
    Rgba img;
    ASSERT_TRUE(RasteriseSvg(plain, 120, 24, &img, &error)) << error;
    int first = 0, last = 0;
    InkSpan(img, &first, &last);
    ASSERT_LT(first, last) << c.anchor << ": no ink";
    if (c.expectFirst < 0) {
      EXPECT_NEAR((first + last) / 2.0, 60, 2.5) << "middle: centred on x";
    } else {
      EXPECT_GE(first, c.expectFirst - 1) << c.anchor;
      EXPECT_LE(last, c.expectLast + 1) << c.anchor;
    }
  }
  std::string out;
  EXPECT_FALSE(ConvertText(Svg(10, 10, "<text>a<tspan>b</tspan></text>"), fonts, &out, &error));
  EXPECT_FALSE(ConvertText(Svg(10, 10, "<text>a</text>"), FontSet(), &out, &error)) << "text without a font";
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The build runs the generator with no display; so does this run, with a table
// of two images, one of them keyed, both with captions.
TEST(SkinImagesProgram, MakesFilesAndTheRegisteringSourceWithoutADisplay) {
  hixtest::TempDir dir("hix-skin-run");
  ASSERT_TRUE(dir.Ok());
  dir.Save(Svg(20, 10, "<rect x=\"1\" y=\"1\" width=\"18\" height=\"8\" rx=\"3\" fill=\"{{face}}\"/>"
                       "<text x=\"10\" y=\"8\" font-size=\"7\" text-anchor=\"middle\">Ok</text>"),
           "b.svg");
  dir.Save("20 png 40x10 2 b.svg face=#3080ff|#60a0ff\n21 bitmap 20x10 1 b.svg face=#ff8000 key=magenta\n",
           "t.table");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  plat::win::SpawnOptions options;
  options.newSession = false;
  auto child = plat::win::SpawnProcess(HIX_SKINIMAGES, {"--table", dir.path() + "/t.table", "--font-regular",
                                                        HIX_FONT_REGULAR, "--out-dir", dir.path(), "--cpp",
                                                        dir.path() + "/r.cpp", "--sheet", dir.path() + "/s.png"},
                                       options);
  ASSERT_TRUE(child);
  int code = -1;
  ASSERT_TRUE(child.Wait(60000, &code));
  ASSERT_EQ(code, 0);
  std::string png = ReadAll(dir.path() + "/20.png"), bmp = ReadAll(dir.path() + "/21.bmp");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<unsigned char>(png[19]), 40);  // width in the IHDR
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp.size(), 54u + 20 * 3 * 10);  // 60-byte rows need no padding
  // The first pixel (bottom-left, outside the rounded face) is the key.
  EXPECT_EQ(bmp.substr(54, 3), std::string("\xFF\x00\xFF", 3));
  std::string cpp = ReadAll(dir.path() + "/r.cpp");
  EXPECT_NE(cpp.find("{20, plat::win::ResourceType::Png"), std::string::npos);
  EXPECT_NE(cpp.find("{21, plat::win::ResourceType::Bitmap"), std::string::npos);
  EXPECT_NE(cpp.find("RegisterResourceTable"), std::string::npos);
  EXPECT_FALSE(ReadAll(dir.path() + "/s.png").empty());

  // A design with a slip fails the run and names the row.
  dir.Save("22 png 20x10 1 b.svg\n", "bad.table");
  auto bad = plat::win::SpawnProcess(HIX_SKINIMAGES, {"--table", dir.path() + "/bad.table"}, options);
  ASSERT_TRUE(bad);
  ASSERT_TRUE(bad.Wait(60000, &code));
  EXPECT_EQ(code, 1) << "face is not set: the run must fail";
}

}  // namespace
