#pragma once
// Text conversion between the library's wide strings and the narrow text of
// files, logs and the wire. Narrow text is UTF-8 here, where the original
// programs used the ANSI code page.
#include <string>

namespace plat::win {

std::string ToNarrow(const std::wstring& text);
std::wstring ToWide(const std::string& text);

// The part of a path after its last backslash or slash (the whole path when it has none).
std::string BaseName(const std::string& path);
std::wstring BaseName(const std::wstring& path);

}  // namespace plat::win
