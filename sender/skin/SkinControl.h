#pragma once
// One skinned control of a window's layout, and the layout tables. A table
// is a constant array of records ended by a record with id 0; readers copy
// it (CopySkinTable) and walk it until that record.
//
// The texts are literals; their widths are limits that every table is
// checked against at compile time (static_assert(skin::FitsLimits(table))).
#include <cstddef>
#include <cstdint>
#include <vector>

struct SKIN_CONTROL {
  int32_t id;                  // control id, also the child window's id; 0 ends a table
  const wchar_t* name;         // e.g. "QLINMAIN_TV_IMAGE"
  const wchar_t* widgetClass;  // "CQLImage", "CQLButton", "CQLText", ... or a standard control's class
  int32_t x;                   // position in the parent's client area
  int32_t y;
  int32_t width;               // for a frame strip the width of the WHOLE strip
  int32_t height;
  const wchar_t* imageType;    // "PNG", "BMP" or empty (a BITMAP resource)
  int32_t imageId;             // 0 for none
  int32_t frames;              // below 1 counts as 1
  const wchar_t* caption;      // English; translated when shown
  int32_t tooltipId;           // string-table id; 0 for none
  int32_t visible;             // 1 starts visible
};

using SkinTable = const SKIN_CONTROL*;

namespace skin {

// Field widths, in characters with the terminating zero.
constexpr int kNameChars = 128;
constexpr int kClassChars = 128;
constexpr int kImageTypeChars = 6;
constexpr int kCaptionChars = 512;

constexpr int LiteralLength(const wchar_t* s) {
  int n = 0;
  while (s != nullptr && s[n] != L'\0') ++n;
  return n;
}

constexpr bool RecordFitsLimits(const SKIN_CONTROL& r) {
  return LiteralLength(r.name) < kNameChars && LiteralLength(r.widgetClass) < kClassChars &&
         LiteralLength(r.imageType) < kImageTypeChars && LiteralLength(r.caption) < kCaptionChars;
}

// Every record up to the end record keeps the widths, and the end record is there.
template <size_t N>
constexpr bool FitsLimits(const SKIN_CONTROL (&table)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (table[i].id == 0) return true;
    if (!RecordFitsLimits(table[i])) return false;
  }
  return false;
}

// The records before the end record.
std::vector<SKIN_CONTROL> CopySkinTable(SkinTable table);

// The main window's layout: 17 controls and the end record.
extern const SKIN_CONTROL kMainWindowSkin[18];

}  // namespace skin
