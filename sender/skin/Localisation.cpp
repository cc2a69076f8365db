#include "Localisation.h"

#include "StringTable.h"
#include "platform/win/Gettext.h"
#include "platform/win/Text.h"

namespace sender {

namespace {

// The sender's binding (one per process).
plat::win::GettextLibrary& Gettext() {
  static plat::win::GettextLibrary library;
  return library;
}

std::string Translate(const std::string& msgid) { return Gettext().Translate(msgid); }

}  // namespace

bool LoadGettextLibrary(const char* name) { return Gettext().Load(name); }

int BindGettext(const std::string& baseFolder) {
  return Gettext().Bind(kTextDomain, CatalogueFolder(baseFolder), kTextCodeset);
}

void UnbindGettext() { Gettext().Unload(); }

bool IsGettextBound() { return Gettext().IsBound(); }

std::string CatalogueFolder(const std::string& baseFolder) { return plat::win::CatalogueFolder(baseFolder); }

std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::wstring TranslateResourceString(uint32_t id) {
  const char* entry = LoadTableString(id);
  if (entry == nullptr) return std::wstring();
  return Utf8ToWide(Translate(CutUtf8(entry, kResourceStringBytes)));
}

std::wstring TranslateText(const std::wstring& literal) {
  if (!IsGettextBound()) return literal;
  const std::string ansi = WideToAnsi(literal);
  if (ansi.empty()) return literal;
  return Utf8ToWide(Translate(ansi));
}

std::wstring Utf8ToWide(const std::string& text) { return plat::win::ToWide(text); }

std::string WideToAnsi(const std::wstring& text) {
  std::wstring held = text;
  for (wchar_t& c : held) {
    auto code = static_cast<uint32_t>(c);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) c = L'?';
  }
  return plat::win::ToNarrow(held);
}

}  // namespace sender
