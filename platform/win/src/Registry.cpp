#include "platform/win/Registry.h"

#include <cstdlib>

#include "platform/win/FileSystem.h"
#include "platform/win/Profile.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

namespace plat::win {

namespace {

const char* const kStringType = "sz:";
const char* const kDwordType = "dword:";

// "\SOFTWARE\\QUELT\" and "SOFTWARE\QUELT" name one key.
std::string KeySection(const std::wstring& key) {
  std::string text = ToNarrow(key);
  std::string out;
  for (char c : text) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string ValueKey(const std::wstring& name) { return name.empty() ? std::string("@") : ToNarrow(name); }

// Registry strings may hold line breaks and blanks at either end; the file's
// lines may not, so those are escaped.
std::string EscapeData(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    bool atEdge = i == 0 || i + 1 == data.size();
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += atEdge ? "\\s" : " "; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeData(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\\' || i + 1 == data.size()) {
      out += data[i];
      continue;
    }
    char e = data[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 's': out += ' '; break;
      case 't': out += '\t'; break;
      default: out += e;
    }
  }
  return out;
}

std::optional<std::string> ReadRaw(RegistryRoot root, const std::wstring& key, const std::wstring& name) {
  auto doc = LoadIniFile(RegistryStorePath(root));
  if (!doc) return std::nullopt;
  return doc->Get(KeySection(key), ValueKey(name));
}

bool WriteRaw(RegistryRoot root, const std::wstring& key, const std::wstring& name, const std::string& raw) {
  std::string section = KeySection(key);
  std::string valueKey = ValueKey(name);
  if (!IniDocument::IsValidSectionName(section) || !IniDocument::IsValidKeyName(valueKey)) return false;
  if (!CreateFolderWithParents(GetPlatformStoreFolder())) return false;
  return UpdateIniFile(RegistryStorePath(root),
                       [&](IniDocument& doc) { return doc.Set(section, valueKey, raw); });
}

}  // namespace

std::string RegistryStorePath(RegistryRoot root) {
  return JoinPath(GetPlatformStoreFolder(),
                  root == RegistryRoot::CurrentUser ? "registry-HKCU.ini" : "registry-HKLM.ini");
}

bool RegistryKeyExists(RegistryRoot root, const std::wstring& key) {
  auto doc = LoadIniFile(RegistryStorePath(root));
  return doc && doc->HasSection(KeySection(key));
}

bool RegistryCreateKey(RegistryRoot root, const std::wstring& key) {
  std::string section = KeySection(key);
  if (!IniDocument::IsValidSectionName(section)) return false;
  if (RegistryKeyExists(root, key)) return true;
  if (!CreateFolderWithParents(GetPlatformStoreFolder())) return false;
  // A key without values is a section with no lines: add a value and take it away again.
  return UpdateIniFile(RegistryStorePath(root), [&](IniDocument& doc) {
    if (doc.HasSection(section)) return true;
    if (!doc.Set(section, "@", "")) return false;
    doc.DeleteKey(section, "@");
    return true;
  });
}

bool RegistryDeleteKey(RegistryRoot root, const std::wstring& key) {
  if (!RegistryKeyExists(root, key)) return false;
  return UpdateIniFile(RegistryStorePath(root), [&](IniDocument& doc) { return doc.DeleteSection(KeySection(key)); });
}

std::optional<std::wstring> RegistryGetString(RegistryRoot root, const std::wstring& key, const std::wstring& name) {
  auto raw = ReadRaw(root, key, name);
  if (!raw || raw->compare(0, 3, kStringType) != 0) return std::nullopt;
  return ToWide(UnescapeData(raw->substr(3)));
}

std::optional<uint32_t> RegistryGetDword(RegistryRoot root, const std::wstring& key, const std::wstring& name) {
  auto raw = ReadRaw(root, key, name);
  if (!raw || raw->compare(0, 6, kDwordType) != 0 || raw->size() == 6) return std::nullopt;
  char* end = nullptr;
  unsigned long long value = std::strtoull(raw->c_str() + 6, &end, 10);
  if (*end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool RegistrySetString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                       const std::wstring& value) {
  return WriteRaw(root, key, name, kStringType + EscapeData(ToNarrow(value)));
}

bool RegistrySetDword(RegistryRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) {
  return WriteRaw(root, key, name, kDwordType + std::to_string(value));
}

bool RegistryDeleteValue(RegistryRoot root, const std::wstring& key, const std::wstring& name) {
  if (!ReadRaw(root, key, name)) return false;
  return UpdateIniFile(RegistryStorePath(root),
                       [&](IniDocument& doc) { return doc.DeleteKey(KeySection(key), ValueKey(name)); });
}

}  // namespace plat::win
