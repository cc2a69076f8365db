#include "platform/win/Profile.h"

#include <cwctype>
#include <mutex>

#include "platform/win/FileSystem.h"
#include "platform/win/Text.h"

namespace plat::win {

namespace {

// The Windows profile functions serialise every caller of a process; so do we.
std::recursive_mutex& ProfileLock() {
  static std::recursive_mutex lock;
  return lock;
}

const char* const kBlanks = " \t";

std::string Trim(const std::string& text) {
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Cuts to at most maxBytes bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

bool ProfileNamesEqual(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::wstring wa = ToWide(a), wb = ToWide(b);
  if (wa.size() != wb.size()) return false;
  for (size_t i = 0; i < wa.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(wa[i])) != std::towlower(static_cast<wint_t>(wb[i]))) return false;
  }
  return true;
}

// The line end of every line the layer writes, as the programs have always written it.
constexpr const char* kWrittenLineEnd = "\n";

IniDocument::Line IniDocument::WrittenLine(const std::string& text) {
  Line line;
  line.text = text;
  line.end = kWrittenLineEnd;
  return line;
}

IniDocument::Line IniDocument::WrittenKey(const std::string& key, const std::string& value) {
  Line line = WrittenLine(key + "=" + value);
  line.isKey = true;
  line.key = key;
  line.value = value;
  return line;
}

IniDocument IniDocument::Parse(const std::string& input) {
  IniDocument doc;
  std::string text = input;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.m_hasBom = true;
    text.erase(0, 3);
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = text.find('\n', pos);
    next = next == std::string::npos ? text.size() : next + 1;
    // Every "\r" before the "\n" belongs to the line end: a value never ends
    // in one, and the end is written back exactly as it came.
    size_t contentEnd = next;
    if (contentEnd > pos && text[contentEnd - 1] == '\n') --contentEnd;
    while (contentEnd > pos && text[contentEnd - 1] == '\r') --contentEnd;
    Line line;
    line.text = text.substr(pos, contentEnd - pos);
    line.end = text.substr(contentEnd, next - contentEnd);
    pos = next;

    std::string trimmed = Trim(line.text);
    if (!trimmed.empty() && trimmed[0] == '[') {
      Section section;
      auto close = trimmed.find(']');
      section.name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      section.header = std::move(line);
      doc.m_sections.push_back(std::move(section));
      continue;
    }
    auto eq = trimmed.find('=');
    if (!trimmed.empty() && trimmed[0] != ';' && eq != std::string::npos) {
      line.key = Trim(trimmed.substr(0, eq));
      line.value = Trim(trimmed.substr(eq + 1));
      line.isKey = !line.key.empty();
    }
    if (doc.m_sections.empty()) {
      doc.m_preamble.push_back(std::move(line));
    } else {
      doc.m_sections.back().lines.push_back(std::move(line));
    }
  }
  return doc;
}

std::string IniDocument::Serialize() const {
  std::string out;
  if (m_hasBom) out += "\xEF\xBB\xBF";
  // Only the file's last line can lack a "\n"; one is put behind it when the
  // layer has added lines after it.
  bool open = false;
  auto put = [&](const Line& line) {
    if (open) out += kWrittenLineEnd;
    out += line.text;
    out += line.end;
    open = line.end.empty() || line.end.back() != '\n';
  };
  for (const Line& line : m_preamble) put(line);
  for (const Section& section : m_sections) {
    put(section.header);
    for (const Line& line : section.lines) put(line);
  }
  return out;
}

IniDocument::Section* IniDocument::FindSection(const std::string& name) {
  for (Section& section : m_sections) {
    if (ProfileNamesEqual(section.name, name)) return &section;
  }
  return nullptr;
}

const IniDocument::Section* IniDocument::FindSection(const std::string& name) const {
  return const_cast<IniDocument*>(this)->FindSection(name);
}

bool IniDocument::IsValidSectionName(const std::string& section) {
  std::string trimmed = Trim(section);
  return !trimmed.empty() && trimmed == section && !HasLineBreak(section) &&
         section.find(']') == std::string::npos;
}

bool IniDocument::IsValidKeyName(const std::string& key) {
  std::string trimmed = Trim(key);
  return !trimmed.empty() && trimmed == key && !HasLineBreak(key) && key.find('=') == std::string::npos &&
         key[0] != '[' && key[0] != ';';
}

bool IniDocument::IsValidValue(const std::string& value) { return !HasLineBreak(value); }

std::optional<std::string> IniDocument::Get(const std::string& section, const std::string& key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  for (const Line& line : found->lines) {
    if (line.isKey && ProfileNamesEqual(line.key, key)) return line.value;
  }
  return std::nullopt;
}

bool IniDocument::Set(const std::string& section, const std::string& key, const std::string& value) {
  if (!IsValidSectionName(section) || !IsValidKeyName(key) || !IsValidValue(value)) return false;
  Section* found = FindSection(section);
  if (found == nullptr) {
    m_sections.push_back(Section{section, WrittenLine("[" + section + "]"), {}});
    found = &m_sections.back();
  }
  // Blanks at either end do not survive a read; store what a read gives back.
  std::string stored = Trim(value);
  for (Line& line : found->lines) {
    if (line.isKey && ProfileNamesEqual(line.key, key)) {
      // The same value again leaves the line as it was written.
      if (line.value != stored) line = WrittenKey(line.key, stored);
      return true;
    }
  }
  Line line = WrittenKey(key, stored);
  // A new key goes behind the section's last key, before trailing blank lines.
  auto at = found->lines.end();
  while (at != found->lines.begin() && !(at - 1)->isKey && Trim((at - 1)->text).empty()) --at;
  found->lines.insert(at, std::move(line));
  return true;
}

bool IniDocument::DeleteKey(const std::string& section, const std::string& key) {
  Section* found = FindSection(section);
  if (found == nullptr) return false;
  for (auto it = found->lines.begin(); it != found->lines.end(); ++it) {
    if (it->isKey && ProfileNamesEqual(it->key, key)) {
      found->lines.erase(it);
      return true;
    }
  }
  return false;
}

bool IniDocument::DeleteSection(const std::string& section) {
  bool any = false;
  for (auto it = m_sections.begin(); it != m_sections.end();) {
    if (ProfileNamesEqual(it->name, section)) {
      it = m_sections.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

bool IniDocument::HasSection(const std::string& section) const { return FindSection(section) != nullptr; }

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& section : m_sections) {
    bool seen = false;
    for (const std::string& name : names) seen = seen || ProfileNamesEqual(name, section.name);
    if (!seen) names.push_back(section.name);
  }
  return names;
}

std::vector<std::string> IniDocument::KeyNames(const std::string& section) const {
  std::vector<std::string> names;
  const Section* found = FindSection(section);
  if (found == nullptr) return names;
  for (const Line& line : found->lines) {
    if (line.isKey) names.push_back(line.key);
  }
  return names;
}

std::optional<IniDocument> LoadIniFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(ProfileLock());
  auto text = ReadWholeFile(path);
  if (!text) return std::nullopt;
  return IniDocument::Parse(*text);
}

bool SaveIniFile(const std::string& path, const IniDocument& doc) {
  std::lock_guard<std::recursive_mutex> guard(ProfileLock());
  return ReplaceFileContents(path, doc.Serialize());
}

bool UpdateIniFile(const std::string& path, const std::function<bool(IniDocument&)>& edit) {
  std::lock_guard<std::recursive_mutex> guard(ProfileLock());
  auto text = ReadWholeFile(path);
  IniDocument doc = text ? IniDocument::Parse(*text) : IniDocument();
  if (!edit(doc)) return false;
  return ReplaceFileContents(path, doc.Serialize());
}

bool DeleteIniFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(ProfileLock());
  return DeleteFile(path);
}

std::string GetPrivateProfileStringA(const std::string& section, const std::string& key, const std::string& def,
                                     const std::string& path, size_t bufferChars) {
  if (bufferChars == 0) return std::string();
  auto doc = LoadIniFile(path);
  std::optional<std::string> value;
  if (doc) value = doc->Get(section, key);
  return CutUtf8(value ? *value : def, bufferChars - 1);
}

std::wstring GetPrivateProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                                     const std::wstring& path, size_t bufferChars) {
  if (bufferChars == 0) return std::wstring();
  auto doc = LoadIniFile(ToNarrow(path));
  std::optional<std::string> value;
  if (doc) value = doc->Get(ToNarrow(section), ToNarrow(key));
  std::wstring out = value ? ToWide(*value) : def;
  if (out.size() > bufferChars - 1) out.resize(bufferChars - 1);
  return out;
}

bool WritePrivateProfileStringA(const std::string& section, const std::string& key, const std::string& value,
                                const std::string& path) {
  return UpdateIniFile(path, [&](IniDocument& doc) { return doc.Set(section, key, value); });
}

bool WritePrivateProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                               const std::wstring& path) {
  return WritePrivateProfileStringA(ToNarrow(section), ToNarrow(key), ToNarrow(value), ToNarrow(path));
}

bool DeletePrivateProfileKey(const std::wstring& section, const std::wstring& key, const std::wstring& path) {
  std::string narrowPath = ToNarrow(path);
  std::lock_guard<std::recursive_mutex> guard(ProfileLock());
  if (!FileExists(narrowPath)) return true;  // nothing to delete, as Windows reports
  return UpdateIniFile(narrowPath, [&](IniDocument& doc) {
    doc.DeleteKey(ToNarrow(section), ToNarrow(key));
    return true;
  });
}

bool DeletePrivateProfileSection(const std::wstring& section, const std::wstring& path) {
  std::string narrowPath = ToNarrow(path);
  std::lock_guard<std::recursive_mutex> guard(ProfileLock());
  if (!FileExists(narrowPath)) return true;
  return UpdateIniFile(narrowPath, [&](IniDocument& doc) {
    doc.DeleteSection(ToNarrow(section));
    return true;
  });
}

std::vector<std::wstring> GetPrivateProfileSectionNames(const std::wstring& path) {
  std::vector<std::wstring> names;
  auto doc = LoadIniFile(ToNarrow(path));
  if (!doc) return names;
  for (const std::string& name : doc->SectionNames()) names.push_back(ToWide(name));
  return names;
}

}  // namespace plat::win
