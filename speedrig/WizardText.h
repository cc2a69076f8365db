#pragma once
// The wizard's texts between its own strings (the code set of the user's
// locale, which is what gettext gives without a bound code set; UTF-8 in
// practice) and the toolkit's strings.
#include <wx/string.h>

#include <string>

namespace speedrig {

inline wxString ToWx(const std::string& text) {
  wxString s(text.c_str(), wxConvLibc);
  if (s.empty() && !text.empty()) s = wxString::FromUTF8(text.c_str());
  return s;
}

inline std::string FromWx(const wxString& text) {
  const wxCharBuffer bytes = text.mb_str(wxConvLibc);
  if (bytes.data() != nullptr && (bytes.length() > 0 || text.empty())) return std::string(bytes.data(), bytes.length());
  return text.ToStdString(wxConvUTF8);
}

}  // namespace speedrig
