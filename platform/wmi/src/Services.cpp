#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "SystemTree.h"
#include "platform/wmi/Wmi.h"

namespace plat::wmi {

namespace {

std::mutex g_rootLock;
std::optional<std::string> g_root;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

// The security part between the braces: comma-separated settings and
// privilege lists. Only the impersonation level's value is checked closely,
// because it is the one setting that changes what a provider may do.
bool SecuritySettingsValid(const std::string& text) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t depth = 0;
    size_t end = pos;
    for (; end < text.size(); ++end) {
      if (text[end] == '(') ++depth;
      else if (text[end] == ')' && depth > 0) --depth;
      else if (text[end] == ',' && depth == 0) break;
    }
    std::string item = text.substr(pos, end - pos);
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item.empty()) return false;
    if (item.front() != '(') {
      size_t eq = item.find('=');
      if (eq == std::string::npos) return false;
      std::string key = Lower(item.substr(0, eq));
      std::string value = Lower(item.substr(eq + 1));
      key.erase(key.find_last_not_of(' ') + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (key == "impersonationlevel") {
        if (value != "anonymous" && value != "identify" && value != "impersonate" && value != "delegate") return false;
      } else if (key != "authenticationlevel" && key != "authority") {
        return false;
      }
    } else if (item.back() != ')') {
      return false;
    }
    if (end >= text.size()) break;
    pos = end + 1;
  }
  return true;
}

// "\\.\root\cimv2", "//./root/cimv2" or "root\cimv2": only the local
// machine's root\cimv2 is served.
HResult CheckNamespacePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.rfind("\\\\", 0) == 0) {
    size_t end = path.find('\\', 2);
    if (end == std::string::npos) return kMonikerSyntax;
    std::string server = Lower(path.substr(2, end - 2));
    if (server != "." && server != "localhost") return kFailed;
    path = path.substr(end + 1);
  }
  if (path.find(':') != std::string::npos) return kMonikerSyntax;
  if (Lower(path) != "root\\cimv2") return kInvalidNamespace;
  return kOk;
}

}  // namespace

std::string ErrorText(HResult code) {
  const char* meaning = "Unknown error";
  switch (code) {
    case kOk: meaning = "Success"; break;
    case kFailed: meaning = "Generic failure"; break;
    case kNotFound: meaning = "Not found"; break;
    case kAccessDenied: meaning = "Access denied"; break;
    case kInvalidNamespace: meaning = "Invalid namespace"; break;
    case kInvalidClass: meaning = "Invalid class"; break;
    case kUnknownName: meaning = "Unknown name"; break;
    case kMonikerSyntax: meaning = "Invalid syntax"; break;
    default: break;
  }
  char text[96];
  std::snprintf(text, sizeof text, "0x%08X (%s)", static_cast<unsigned>(code), meaning);
  return text;
}

std::string SystemRoot() {
  std::lock_guard<std::mutex> guard(g_rootLock);
  if (g_root) return *g_root;
  const char* env = std::getenv("HIX_WMI_ROOT");
  if (env != nullptr && *env != '\0') return env;
  return "/";
}

void SetSystemRoot(std::optional<std::string> root) {
  std::lock_guard<std::mutex> guard(g_rootLock);
  g_root = std::move(root);
}

HResult GetObject(const std::string& moniker, Services& out) {
  static const std::string kScheme = "winmgmts:";
  if (!StartsWithNoCase(moniker, kScheme)) return kMonikerSyntax;
  std::string rest = moniker.substr(kScheme.size());
  if (!rest.empty() && rest.front() == '{') {
    size_t close = rest.find('}');
    if (close == std::string::npos || !SecuritySettingsValid(rest.substr(1, close - 1))) return kMonikerSyntax;
    rest = rest.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != '!') return kMonikerSyntax;
      rest = rest.substr(1);
      if (rest.empty()) return kMonikerSyntax;
    }
  }
  if (!rest.empty()) {
    HResult status = CheckNamespacePath(rest);
    if (Failed(status)) return status;
  }
  std::string root = SystemRoot();
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kFailed;
  out.root_ = root;
  return kOk;
}

HResult Services::InstancesOf(const std::string& className, ObjectSet& out) const {
  detail::SystemTree tree(root_);
  ObjectSet instances;
  HResult status;
  std::string name = Lower(className);
  if (name == "win32_operatingsystem") {
    status = detail::OperatingSystemInstances(tree, instances);
  } else if (name == "win32_pnpsigneddriver") {
    status = detail::SignedDriverInstances(tree, instances);
  } else if (name == "win32_sounddevice") {
    status = detail::SoundDeviceInstances(tree, instances);
  } else {
    return kInvalidClass;
  }
  if (Failed(status)) return status;
  out = std::move(instances);
  return kOk;
}

}  // namespace plat::wmi
