#pragma once
// Translation of every text the sender shows through GNU gettext, bound by
// name at run time: the gettext library is loaded with LoadGettextLibrary and
// its functions looked up by name; without the library or a function the
// English texts stay. Catalogues lie in "<base>/Language/locale/<language>/
// LC_MESSAGES/HIX.mo" and deliver UTF-8.
//
// Results come back by value (no buffer is shared between calls or threads).
#include <cstdint>
#include <string>

#include "platform/win/Gettext.h"

namespace sender {

constexpr const char* kTextDomain = "HIX";
constexpr const char* kTextCodeset = "utf-8";
// The library that holds gettext on this platform (the C library).
constexpr const char* kGettextLibraryName = plat::win::kGettextLibraryName;
// Longest string-table text passed to gettext, in bytes.
constexpr size_t kResourceStringBytes = 1023;

// Loads the gettext library by name (process-wide); false when it cannot be loaded.
bool LoadGettextLibrary(const char* name = kGettextLibraryName);

// Binds "gettext", "textdomain", "bindtextdomain" and (optionally)
// "bind_textdomain_codeset" from the loaded library, binds the domain "HIX"
// to "<baseFolder>/Language/locale" with code set "utf-8", makes it current
// and lets gettext follow the user's locale (LC_MESSAGES from the
// environment). Returns 1, or 0 when gettext, textdomain or bindtextdomain
// is missing (gettext itself stays bound when it was found).
int BindGettext(const std::string& baseFolder);

// Drops the binding and the library (translation off again); for shutdown and tests.
void UnbindGettext();

bool IsGettextBound();

// "<baseFolder>/Language/locale"
std::string CatalogueFolder(const std::string& baseFolder);

// The translated string-table text; empty when the id has no entry.
std::wstring TranslateResourceString(uint32_t id);
// The translated literal, or the literal itself when gettext is not bound.
std::wstring TranslateText(const std::wstring& literal);

// UTF-8 to wide text; bytes that are not UTF-8 become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
// Wide text to the ANSI text of this platform (UTF-8); characters it cannot
// hold become "?".
std::string WideToAnsi(const std::wstring& text);

// Cuts to at most maxBytes bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t maxBytes);

}  // namespace sender
