#include <algorithm>
#include <fstream>

#include "platform/power/PowrProf.h"
#include "platform/win/ServiceScript.h"

namespace plat::power {

ScriptedPowerBackend::ScriptedPowerBackend()
    : profiles{"power-saver", "balanced", "performance"}, active("balanced") {}

bool ScriptedPowerBackend::LoadLines(const std::vector<std::string>& lines) {
  bool ok = true;
  for (const std::string& line : lines) {
    std::vector<std::string> w = plat::win::SplitScriptWords(line);
    if (w.empty()) continue;
    if (w[0] == "profiles") {
      profiles.assign(w.begin() + 1, w.end());
    } else if (w[0] == "active" && w.size() == 2) {
      active = w[1];
    } else if (w[0] == "absent") {
      available = false;
    } else if (w[0] == "missing" && w.size() == 2) {
      missing.push_back(w[1]);
    } else if (w[0] == "fail" && w.size() == 2) {
      failHold |= w[1] == "hold";
      failRelease |= w[1] == "release";
      failInhibit |= w[1] == "inhibit";
    } else if (w[0] == "record" && w.size() == 2) {
      recordPath = w[1];
    } else if (w[0] != "dbus") {
      ok = false;
    }
  }
  return ok;
}

void ScriptedPowerBackend::Record(const std::string& line) {
  events.push_back(line);
  if (!recordPath.empty()) std::ofstream(recordPath, std::ios::app) << line << "\n";
}

bool ScriptedPowerBackend::Exports(const char* function) {
  return std::find(missing.begin(), missing.end(), function) == missing.end();
}

bool ScriptedPowerBackend::Profiles(std::vector<std::string>& out) {
  if (!available) return false;
  out = profiles;
  return true;
}

bool ScriptedPowerBackend::ActiveProfile(std::string& out) {
  if (!available) return false;
  out = active;
  return true;
}

bool ScriptedPowerBackend::HoldProfile(const std::string& profile, const std::string&, const std::string&,
                                       uint32_t& cookie) {
  if (!available || failHold) return false;
  cookie = nextCookie_++;
  holds.emplace_back(cookie, profile);
  Record("hold " + profile);
  return true;
}

bool ScriptedPowerBackend::ReleaseProfile(uint32_t cookie) {
  if (failRelease) return false;
  auto it = std::find_if(holds.begin(), holds.end(), [&](const auto& h) { return h.first == cookie; });
  if (it == holds.end()) return false;
  Record("release " + it->second);
  holds.erase(it);
  return true;
}

bool ScriptedPowerBackend::Inhibit(const std::string& what, const std::string& who, const std::string&,
                                   int& handle) {
  if (failInhibit) return false;
  handle = nextHandle_++;
  inhibitors.emplace_back(handle, who);
  Record("inhibit " + what + " " + who);
  return true;
}

void ScriptedPowerBackend::ReleaseInhibitor(int handle) {
  auto it = std::find_if(inhibitors.begin(), inhibitors.end(), [&](const auto& i) { return i.first == handle; });
  if (it == inhibitors.end()) return;
  Record("uninhibit " + it->second);
  inhibitors.erase(it);
}

}  // namespace plat::power
