#include <cstdlib>
#include <fstream>

#include "platform/firewall/Firewall.h"
#include "platform/win/ServiceScript.h"

namespace plat::firewall {

namespace {

const char* ProtocolName(PortProtocol p) { return p == kProtocolUdp ? "udp" : "tcp"; }

bool ParseProtocol(const std::string& text, PortProtocol& out) {
  if (text == "tcp") out = kProtocolTcp;
  else if (text == "udp") out = kProtocolUdp;
  else return false;
  return true;
}

}  // namespace

bool ScriptedFirewallBackend::LoadLines(const std::vector<std::string>& lines) {
  bool ok = true;
  for (const std::string& line : lines) {
    std::vector<std::string> w = plat::win::SplitScriptWords(line);
    if (w.empty()) continue;
    if (w[0] == "app" && w.size() == 2) {
      app = w[1] == "enabled" ? App::kEnabled : w[1] == "disabled" ? App::kDisabled : App::kMissing;
    } else if (w[0] == "connection" && (w.size() == 6 || w.size() == 7)) {
      Connection c;
      c.connection.name = w[1];
      if (w[2].find("shared") != std::string::npos) c.props.characteristics |= NCCF_SHARED;
      if (w[2].find("firewalled") != std::string::npos) c.props.characteristics |= NCCF_FIREWALLED;
      c.props.mediaType = w[3] == "host-lan" ? NCM_SHAREDACCESSHOST_LAN
                          : w[3] == "host-ras" ? NCM_SHAREDACCESSHOST_RAS
                                               : NCM_LAN;
      c.sharing.sharingEnabled = w[4] == "on";
      c.sharing.firewallEnabled = w[5] == "on";
      if (w.size() == 7) c.connection.ipv4 = w[6];
      connections.push_back(c);
    } else if (w[0] == "mapping" && w.size() == 4) {
      PortMapping m;
      if (!ParseProtocol(w[2], m.protocol)) {
        ok = false;
        continue;
      }
      m.externalPort = m.internalPort = static_cast<uint16_t>(std::atoi(w[3].c_str()));
      for (Connection& c : connections) {
        if (c.connection.name == w[1]) c.mappings.push_back(m);
      }
    } else if (w[0] == "fail" && w.size() == 3) {
      failures.emplace_back(w[1], static_cast<HRESULT>(std::strtoul(w[2].c_str(), nullptr, 0)));
    } else if (w[0] == "record" && w.size() == 2) {
      recordPath = w[1];
    } else if (w[0] != "dbus") {
      ok = false;
    }
  }
  return ok;
}

HRESULT ScriptedFirewallBackend::Step(const char* name) const {
  for (const auto& f : failures) {
    if (f.first == name) return f.second;
  }
  return S_OK;
}

void ScriptedFirewallBackend::Record(const std::string& line) {
  records.push_back(line);
  if (!recordPath.empty()) std::ofstream(recordPath, std::ios::app) << line << "\n";
}

ScriptedFirewallBackend::Connection* ScriptedFirewallBackend::Find(const NetConnection& c) {
  for (Connection& k : connections) {
    if (k.connection.name == c.name) return &k;
  }
  return nullptr;
}

HRESULT ScriptedFirewallBackend::FindApplication(const std::string&, bool& found) {
  HRESULT hr = Step("FindApplication");
  found = !Failed(hr) && app != App::kMissing;
  return hr;
}

HRESULT ScriptedFirewallBackend::GetApplicationEnabled(const std::string&, bool& enabled) {
  enabled = app == App::kEnabled;
  return Step("GetApplicationEnabled");
}

HRESULT ScriptedFirewallBackend::PutProcessImageFileName(const std::string& path) {
  pendingPath_ = path;
  return Step("PutProcessImageFileName");
}

HRESULT ScriptedFirewallBackend::PutName(const std::string& name) {
  pendingName_ = name;
  return Step("PutName");
}

HRESULT ScriptedFirewallBackend::AddApplication() {
  HRESULT hr = Step("AddApplication");
  if (Failed(hr)) return hr;
  app = App::kEnabled;
  Record("add-app " + pendingName_ + " " + pendingPath_);
  return S_OK;
}

HRESULT ScriptedFirewallBackend::EnumConnections(std::vector<NetConnection>& out) {
  HRESULT hr = Step("EnumConnections");
  if (Failed(hr)) return hr;
  out.clear();
  for (const Connection& c : connections) out.push_back(c.connection);
  return S_OK;
}

HRESULT ScriptedFirewallBackend::GetConnectionProps(const NetConnection& c, ConnectionProps& out) {
  HRESULT hr = Step("GetConnectionProps");
  Connection* k = Find(c);
  if (Failed(hr) || k == nullptr) return Failed(hr) ? hr : E_FAIL;
  out = k->props;
  return S_OK;
}

HRESULT ScriptedFirewallBackend::GetSharingConfiguration(const NetConnection& c, SharingConfiguration& out) {
  HRESULT hr = Step("GetSharingConfiguration");
  Connection* k = Find(c);
  if (Failed(hr) || k == nullptr) return Failed(hr) ? hr : E_FAIL;
  out = k->sharing;
  return S_OK;
}

HRESULT ScriptedFirewallBackend::EnumPortMappings(const NetConnection& c, std::vector<PortMapping>& out) {
  HRESULT hr = Step("EnumPortMappings");
  Connection* k = Find(c);
  if (Failed(hr) || k == nullptr) return Failed(hr) ? hr : E_FAIL;
  out = k->mappings;
  return S_OK;
}

HRESULT ScriptedFirewallBackend::DeletePortMapping(const NetConnection& c, const PortMapping& m) {
  HRESULT hr = Step("DeletePortMapping");
  Connection* k = Find(c);
  if (Failed(hr) || k == nullptr) return Failed(hr) ? hr : E_FAIL;
  for (auto it = k->mappings.begin(); it != k->mappings.end(); ++it) {
    if (it->protocol == m.protocol && it->externalPort == m.externalPort) {
      k->mappings.erase(it);
      Record("delete " + c.name + " " + ProtocolName(m.protocol) + " " + std::to_string(m.externalPort));
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT ScriptedFirewallBackend::AddPortMapping(const NetConnection& c, const PortMapping& m) {
  HRESULT hr = Step("AddPortMapping");
  Connection* k = Find(c);
  if (Failed(hr) || k == nullptr) return Failed(hr) ? hr : E_FAIL;
  k->mappings.push_back(m);
  Record("add " + c.name + " " + ProtocolName(m.protocol) + " " + std::to_string(m.externalPort) + " " +
         std::to_string(m.internalPort) + " " + m.target + " " + m.name);
  return S_OK;
}

HRESULT ScriptedFirewallBackend::EnablePortMapping(const NetConnection&, const PortMapping&) {
  return Step("EnablePortMapping");
}

}  // namespace plat::firewall
