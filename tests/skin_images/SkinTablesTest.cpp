// Every image a skin table names is among the sender's images, of the kind the
// row asks for and at the size the row implies.
#include <string>

#include "ImageChecks.h"
#include "SkinControl.h"

namespace {

using plat::win::ResourceType;

struct NamedTable {
  const char* name;
  SkinTable table;
};

const NamedTable kTables[] = {
    {"main window", skin::kMainWindowSkin},
};

std::string Narrow(const wchar_t* s) {
  std::string out;
  for (; s != nullptr && *s != 0; ++s) out += static_cast<char>(*s);
  return out;
}

// The classes whose rows load an image (the others are placed standard controls).
bool LoadsAnImage(const std::string& widgetClass) {
  return widgetClass == "CQLImage" || widgetClass == "CQLButton" || widgetClass == "CQLListView" ||
         widgetClass == "CQLScrollbar";
}

TEST(SkinTables, EveryImageARowNamesIsThereAtTheSizeTheRowImplies) {
  for (const NamedTable& t : kTables) {
    for (const SKIN_CONTROL& row : skin::CopySkinTable(t.table)) {
      std::string name = Narrow(row.name);
      if (!LoadsAnImage(Narrow(row.widgetClass)) || row.imageId == 0) continue;
      SCOPED_TRACE(std::string(t.name) + ": " + name + ", image " + std::to_string(row.imageId));
      bool png = Narrow(row.imageType) == "PNG";
      int frames = row.frames < 1 ? 1 : row.frames;
      plat::win::ResourceView v = plat::win::FindResource(row.imageId, png ? ResourceType::Png : ResourceType::Bitmap);
      ASSERT_TRUE(v) << (png ? "no PNG" : "no BITMAP") << " of that id";
      int w = 0, h = 0;
      std::string why;
      ASSERT_TRUE(imagecheck::ReadHeader(v, png ? ResourceType::Png : ResourceType::Bitmap, &w, &h, &why)) << why;
      // A PNG row gives the whole strip. A multi-frame BITMAP row gives one
      // frame's width, and its strip holds the frames side by side.
      int stripWidth = png || frames == 1 ? row.width : row.width * frames;
      EXPECT_EQ(w, stripWidth);
      EXPECT_EQ(h, row.height);
      EXPECT_EQ(w % frames, 0) << "frames of unequal width";
    }
  }
}

}  // namespace
