#pragma once
// The sender's string table: English texts by id. Every text passes through
// the translation (Localisation.h) before it is shown.
#include <cstddef>
#include <cstdint>
#include <string>

struct StringTableEntry {
  uint32_t id;
  const char* text;  // UTF-8 (plain ASCII in English)
};

// The table, in id order.
extern const StringTableEntry kSenderStringTable[];
extern const size_t kSenderStringTableSize;

// The entry's text, or nullptr when the id has none.
const char* LoadTableString(uint32_t id);

// The table as a gettext template (.pot) for translators: one message per
// text, in id order, texts used by several ids once.
std::string StringTablePot();
