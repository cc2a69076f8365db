#pragma once
// Private-profile INI files, with the rules of the Windows profile functions
// that the programs rely on: section and key names compare without letter
// case, "key=" holds an empty value (which is not a missing key), a key or a
// whole section can be deleted, a read value is cut at the caller's buffer
// size, and the first write makes the file (its folder must exist).
//
// Files are UTF-8 (the narrow text of this platform). Every change rewrites
// the file through a temporary file and a rename, under one lock per process,
// so two threads writing one file never lose each other's keys and a reader
// never sees half a file. A file the functions create is readable by its
// owner only; an existing file keeps its mode.
//
// Unlike the Windows functions, a value is never stripped of quotes, so every
// value written reads back as written (apart from blanks at either end), and a
// write whose section, key or value would break the file's layout (a line
// break, "]" in a section, "=" in a key) is refused instead of corrupting it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat::win {

// One INI file held in memory. Every line keeps its bytes and its own line end
// ("\n", "\r\n", "\r\r\n", none at the end of the file) until the layer
// changes it, so saving what was loaded gives the file back byte for byte and
// saving again gives the same bytes. Lines the layer writes (a key it sets, a
// section it adds) end in "\n".
class IniDocument {
 public:
  static IniDocument Parse(const std::string& text);
  std::string Serialize() const;

  // The first section of that name, first key of that name; nullopt when missing.
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  // Replaces the key's value, or appends the key (and the section) when missing.
  // false, with nothing changed, when the names or the value would break the layout.
  bool Set(const std::string& section, const std::string& key, const std::string& value);
  bool DeleteKey(const std::string& section, const std::string& key);
  // Removes every section of that name with its keys.
  bool DeleteSection(const std::string& section);
  bool HasSection(const std::string& section) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(const std::string& section) const;

  static bool IsValidSectionName(const std::string& section);
  static bool IsValidKeyName(const std::string& key);
  static bool IsValidValue(const std::string& value);

 private:
  struct Line {
    std::string text;   // the line without its line end
    std::string end;    // its line end: "\r"s and "\n", or what is left at the end of the file
    bool isKey = false;
    std::string key;    // trimmed
    std::string value;  // trimmed
  };
  struct Section {
    std::string name;  // trimmed, as written
    Line header;       // the "[name]" line
    std::vector<Line> lines;
  };
  static Line WrittenLine(const std::string& text);
  static Line WrittenKey(const std::string& key, const std::string& value);
  Section* FindSection(const std::string& name);
  const Section* FindSection(const std::string& name) const;

  bool m_hasBom = false;
  std::vector<Line> m_preamble;
  std::vector<Section> m_sections;
};

// Case-insensitive comparison of section and key names.
bool ProfileNamesEqual(const std::string& a, const std::string& b);

// Reads a whole file; nullopt when it cannot be read (a missing file too).
std::optional<IniDocument> LoadIniFile(const std::string& path);
// Replaces the file at once with the document (temporary file and rename).
bool SaveIniFile(const std::string& path, const IniDocument& doc);

// Runs edit on the file's document (empty when the file is missing) under the
// process's profile lock and writes the result when edit returns true.
// Returns false when edit refuses or the write fails.
bool UpdateIniFile(const std::string& path, const std::function<bool(IniDocument&)>& edit);
// Deletes the file under the profile lock, so no writer recreates it halfway.
bool DeleteIniFile(const std::string& path);

// --- The profile functions, narrow (8-bit) and wide forms. ---
//
// bufferChars is the size of the caller's buffer: at most bufferChars - 1
// characters come back (the narrow form counts bytes and never splits a UTF-8
// character). The default comes back when the section or key is missing.
std::string GetPrivateProfileStringA(const std::string& section, const std::string& key, const std::string& def,
                                     const std::string& path, size_t bufferChars);
std::wstring GetPrivateProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                                     const std::wstring& path, size_t bufferChars);

bool WritePrivateProfileStringA(const std::string& section, const std::string& key, const std::string& value,
                                const std::string& path);
bool WritePrivateProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                               const std::wstring& path);

// The Windows call with a null value.
bool DeletePrivateProfileKey(const std::wstring& section, const std::wstring& key, const std::wstring& path);
// The Windows call with a null key.
bool DeletePrivateProfileSection(const std::wstring& section, const std::wstring& path);

std::vector<std::wstring> GetPrivateProfileSectionNames(const std::wstring& path);

}  // namespace plat::win
