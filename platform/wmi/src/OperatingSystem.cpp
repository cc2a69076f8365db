// Win32_OperatingSystem: the distribution from os-release, the version of the
// running kernel, and the locale the user runs with.
#include <cctype>
#include <cstdlib>
#include <map>

#include "SystemTree.h"

namespace plat::wmi::detail {

namespace {

// KEY=value lines; a value may be wrapped in matching quotes, and a backslash
// takes the next \ $ " ' or ` literally.
std::map<std::string, std::string> ParseOsRelease(const std::string& text) {
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string key = line.substr(0, eq);
    bool keyOk = true;
    for (unsigned char c : key) keyOk = keyOk && (std::isalnum(c) || c == '_');
    if (!keyOk) continue;
    std::string raw = line.substr(eq + 1);
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
      raw = raw.substr(1, raw.size() - 2);
    }
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        char next = raw[i + 1];
        if (next == '\\' || next == '$' || next == '"' || next == '\'' || next == '`') {
          value += next;
          ++i;
          continue;
        }
      }
      value += raw[i];
    }
    fields[key] = ValidUtf8(value);
  }
  return fields;
}

// The locale name that governs one category, as the C library picks it.
std::string LocaleNameFor(const char* category) {
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

HResult OperatingSystemInstances(const SystemTree& tree, ObjectSet& out) {
  Object os("Win32_OperatingSystem");

  std::string osRelease;
  HResult releaseStatus = ReadWholeFile(tree.Path("etc/os-release"), osRelease);
  if (Failed(releaseStatus) && !Failed(ReadWholeFile(tree.Path("usr/lib/os-release"), osRelease))) {
    releaseStatus = kOk;
  }
  std::map<std::string, std::string> fields;
  if (!Failed(releaseStatus)) fields = ParseOsRelease(osRelease);
  auto field = [&fields](const char* key) -> const std::string* {
    auto it = fields.find(key);
    return it == fields.end() || it->second.empty() ? nullptr : &it->second;
  };

  if (Failed(releaseStatus)) {
    os.SetUnreadable("Caption", releaseStatus);
  } else if (const std::string* pretty = field("PRETTY_NAME")) {
    os.Set("Caption", Variant::String(*pretty));
  } else if (const std::string* name = field("NAME")) {
    os.Set("Caption", Variant::String(*name));
  } else {
    os.Set("Caption", Variant::String("Linux"));  // what os-release means by no name
  }

  std::string kernel;
  HResult kernelStatus = tree.KernelRelease(kernel);
  if (Failed(kernelStatus)) os.SetUnreadable("Version", kernelStatus);
  else os.Set("Version", Variant::String(kernel));

  os.Set("Locale", Variant::String(FormatLocaleId(LocaleIdFromPosixName(LocaleNameFor("LC_CTYPE")))));
  os.Set("OSLanguage", Variant::UInt(LocaleIdFromPosixName(LocaleNameFor("LC_MESSAGES"))));

  if (Failed(releaseStatus)) {
    os.SetUnreadable("Manufacturer", releaseStatus);
  } else if (const std::string* vendor = field("VENDOR_NAME")) {
    os.Set("Manufacturer", Variant::String(*vendor));
  } else {
    os.Set("Manufacturer", Variant::Null());
  }

  out.push_back(std::move(os));
  return kOk;
}

}  // namespace plat::wmi::detail
