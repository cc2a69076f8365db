#include "platform/hopline/Hopline.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace plat::hopline {

namespace {

// No Wi-Fi at all: what a machine without a scripted backend reports.
class NoWifiBackend : public HoplineBackend {
 public:
  int ServiceStatus() override { return HOPLINE_ERR_NO_SERVICE; }
  int WindowsSetting(int) override { return HOPLINE_ERR_NO_SERVICE; }
  std::string Current() override { return std::string(); }
  std::vector<AccessPoint> Scan() override { return {}; }
  int Join(const std::string&, const std::string&, const std::string&, int) override { return HOPLINE_ERR_NO_SERVICE; }
  int Rejoin(const std::string&) override { return HOPLINE_ERR_NO_SERVICE; }
  int DeleteProfile(const std::string&) override { return 0; }
};

std::recursive_mutex g_lock;
std::shared_ptr<HoplineBackend> g_backend;
std::shared_ptr<HoplineBackend> g_default;

// The network from before the first join of the process (under g_lock).
struct RestoreMemory {
  bool changed = false;
  std::string point;
};
RestoreMemory g_restore;

std::shared_ptr<HoplineBackend> Backend() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (g_backend != nullptr) return g_backend;
  if (!g_default) {
    const char* script = std::getenv("HIX_HOPLINE_SCRIPT");
    auto scripted = std::make_unique<ScriptedHoplineBackend>();
    if (script != nullptr && *script != '\0' && scripted->LoadScript(script)) {
      g_default = std::move(scripted);
    } else {
      g_default = std::make_unique<NoWifiBackend>();
    }
  }
  return g_default;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::stringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

bool ToInt(const std::string& s, int& out) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '\0') return false;
  out = static_cast<int>(v);
  return true;
}

void CopyText(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

const AccessPoint* Find(const std::vector<AccessPoint>& points, const std::string& adapter, const std::string& ssid) {
  for (const AccessPoint& p : points) {
    if (p.adapter == adapter && p.ssid == ssid) return &p;
  }
  return nullptr;
}

}  // namespace

bool ScriptedHoplineBackend::LoadScript(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  return LoadText(text.str());
}

bool ScriptedHoplineBackend::LoadText(const std::string& text) {
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t space = line.find(' ');
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (word.empty() || word[0] == '#') continue;
    if (word == "service") {
      if (!ToInt(rest, service)) return false;
    } else if (word == "windows-setting") {
      if (!ToInt(rest, windowsSetting)) return false;
    } else if (word == "current") {
      current = rest;
    } else if (word == "ap") {
      auto f = Split(rest, '|');
      if (f.size() < 7) return false;
      AccessPoint p;
      p.adapter = f[0];
      p.ssid = f[1];
      int secured = 0;
      if (!ToInt(f[2], p.signal) || !ToInt(f[3], secured) || !ToInt(f[4], p.auth) || !ToInt(f[5], p.cipher) ||
          !ToInt(f[6], p.channel)) {
        return false;
      }
      p.secured = secured != 0;
      if (f.size() > 7) p.storedKey = f[7];
      points.push_back(p);
    } else if (word == "join") {
      auto f = Split(rest, '|');
      int r = 0;
      if (f.size() != 2 || !ToInt(f[1], r)) return false;
      joinResults.emplace_back(f[0], r);
    } else if (word == "profile") {
      profiles.push_back(rest);
    } else if (word == "dhcp") {
      auto f = Split(rest, '|');
      int known = 0;
      if (f.size() != 2 || !ToInt(f[1], known)) return false;
      dhcp.emplace_back(f[0], known);
    } else if (word == "log") {
      logPath = rest;
    } else {
      return false;
    }
  }
  return true;
}

void ScriptedHoplineBackend::Log(const std::string& line) {
  if (logPath.empty()) return;
  std::ofstream out(logPath, std::ios::app);
  out << line << "\n";
}

int ScriptedHoplineBackend::Join(const std::string& adapter, const std::string& ssid, const std::string& key, int auth) {
  const AccessPoint* p = Find(points, adapter, ssid);
  int result = (p == nullptr || (p->secured && key.empty())) ? -1 : 1;
  for (const auto& jr : joinResults) {
    if (jr.first == ssid) result = jr.second;
  }
  if (result > 0) current = ssid;
  // The key itself is never written down.
  Log("join " + adapter + "|" + ssid + "|key:" + std::to_string(key.size()) + "|auth:" + std::to_string(auth) +
      " -> " + std::to_string(result));
  return result;
}

int ScriptedHoplineBackend::Rejoin(const std::string& ssid) {
  current = ssid;
  Log("rejoin " + ssid);
  return 1;
}

int ScriptedHoplineBackend::DeleteProfile(const std::string& name) {
  for (auto it = profiles.begin(); it != profiles.end(); ++it) {
    if (*it == name) {
      profiles.erase(it);
      Log("delete-profile " + name);
      return 1;
    }
  }
  return 0;
}

int ScriptedHoplineBackend::DhcpServerKnown(const std::string& adapter) {
  for (const auto& d : dhcp) {
    if (d.first == adapter) return d.second;
  }
  return -1;
}

std::string HoplineBackend::StoredKey(const std::string& adapter, const std::string& ssid) {
  auto points = Known();
  const AccessPoint* p = Find(points, adapter, ssid);
  return p != nullptr ? p->storedKey : std::string();
}

std::shared_ptr<HoplineBackend> SetHoplineBackend(std::shared_ptr<HoplineBackend> backend) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  std::shared_ptr<HoplineBackend> previous = std::move(g_backend);
  g_backend = std::move(backend);
  if (g_backend == nullptr) g_default.reset();
  g_restore = RestoreMemory();
  return previous;
}

int AdapterDhcpServerKnown(const std::string& adapter) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return Backend()->DhcpServerKnown(adapter);
}

const std::string& DefaultFixProfileKey() {
  static const std::string key = "0F1E2D3C4B5A69788796A5B4C3D2E1F00F1E2D3C4B5A6978";
  return key;
}

}  // namespace plat::hopline

using plat::hopline::Backend;
using plat::hopline::g_lock;
using plat::hopline::g_restore;
using Hold = std::lock_guard<std::recursive_mutex>;

bool APList::GetAt(int index, SAPInfo& out) const {
  if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return false;
  out = m_items[static_cast<size_t>(index)];
  return true;
}

int CHopline::GetWZCServiceStatus() {
  Hold hold(g_lock);
  return Backend()->ServiceStatus();
}

int CHopline::GetWZCServiceWindowsSetting(int arg) {
  Hold hold(g_lock);
  return Backend()->WindowsSetting(arg);
}

std::string CHopline::GetCurrrentHoplineName() {
  Hold hold(g_lock);
  return Backend()->Current();
}

int CHopline::ListAP(APList& list, int /*flag*/) {
  Hold hold(g_lock);
  list.Clear();
  if (Backend()->ServiceStatus() < 0) return HOPLINE_ERR_NO_SERVICE;
  for (const auto& p : Backend()->Scan()) {
    SAPInfo info{};
    plat::hopline::CopyText(info.name, sizeof info.name, p.ssid);
    plat::hopline::CopyText(info.secondName, sizeof info.secondName, p.adapter);
    info.signal = p.signal;
    info.secured = p.secured ? 1 : 0;
    info.auth = p.auth;
    info.cipher = p.cipher;
    info.channel = p.channel;
    list.Add(info);
  }
  return list.GetCount();
}

int CHopline::GetAvailableNetworkAuth(const std::string& secondName, const std::string& ssid) {
  Hold hold(g_lock);
  auto points = Backend()->Known();
  const auto* p = plat::hopline::Find(points, secondName, ssid);
  return p != nullptr ? p->auth : HOPLINE_ERR_NOT_FOUND;
}

int CHopline::GetAvailableNetworkChannel(const std::string& secondName, const std::string& ssid) {
  Hold hold(g_lock);
  auto points = Backend()->Known();
  const auto* p = plat::hopline::Find(points, secondName, ssid);
  return p != nullptr ? p->channel : HOPLINE_ERR_NOT_FOUND;
}

int CHopline::GetAvailableNetworkCipher(const std::string& secondName, const std::string& ssid) {
  Hold hold(g_lock);
  auto points = Backend()->Known();
  const auto* p = plat::hopline::Find(points, secondName, ssid);
  return p != nullptr ? p->cipher : HOPLINE_ERR_NOT_FOUND;
}

std::string CHopline::GetWEPKey(const std::string& secondName, const std::string& ssid) {
  Hold hold(g_lock);
  return Backend()->StoredKey(secondName, ssid);
}

int CHopline::Hopline(const std::string& secondName, const std::string& ssid, const std::string& key, int auth) {
  Hold hold(g_lock);
  const std::string before = g_restore.changed ? std::string() : Backend()->RestorePoint();
  int r = Backend()->Join(secondName, ssid, key, auth);
  if (r > 0) {
    if (!g_restore.changed) {
      g_restore.point = before;
      g_restore.changed = true;
    }
    m_strHoplineName = ssid;
  }
  return r;
}

int CHopline::RestoreService() {
  Hold hold(g_lock);
  m_strHoplineName.clear();
  if (!g_restore.changed) return 0;
  int r = Backend()->Rejoin(g_restore.point);
  g_restore = plat::hopline::RestoreMemory();
  return r;
}

int CHopline::DeleteFixProfile(const std::string& profileName, const std::string& fixedKey) {
  if (fixedKey.size() != 48) return HOPLINE_ERR_BAD_KEY;
  Hold hold(g_lock);
  return Backend()->DeleteProfile(profileName);
}
