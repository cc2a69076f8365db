#include "Firewall.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>

#include "platform/win/OsVersion.h"

using namespace plat::firewall;

namespace sender {

const char* const kFirewallAppName = "Showra-Plus";

namespace {

void Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void PrintHr(const char* format, HRESULT hr) {
  std::printf(format, static_cast<unsigned long>(static_cast<uint32_t>(hr)));
  std::fflush(stdout);
}

void PrintPath(const char* format, const std::string& path) {
  std::printf(format, path.c_str());
  std::fflush(stdout);
}

bool IsMappable(const ConnectionProps& p) {
  return (p.characteristics & (NCCF_SHARED | NCCF_FIREWALLED)) != 0 && p.mediaType != NCM_SHAREDACCESSHOST_LAN &&
         p.mediaType != NCM_SHAREDACCESSHOST_RAS;
}

}  // namespace

std::string RunningProgramPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int SetupFirewall() {
  plat::win::OsVersionInfo v;
  if (!plat::win::GetVersionEx(v) || v.platformId != 2) return 0;
  if (v.major == 5 && v.minor == 1) {
    if (v.servicePack == L"Service Pack 1") {
      AddNatPortMappings();
    } else {
      AddFirewallApplication();
    }
    return 1;
  }
  if (v.major == 6 && (v.minor == 0 || v.minor == 1)) {
    AddFirewallApplication();
    return 1;
  }
  return 0;
}

HRESULT GetFirewallProfile(FirewallBackend& fw) {
  HRESULT hr = fw.CreateFirewallManager();
  if (Failed(hr)) {
    PrintHr("CoCreateInstance failed: 0x%08lx\n", hr);
    return hr;
  }
  hr = fw.GetLocalPolicy();
  if (Failed(hr)) {
    PrintHr("get_LocalPolicy failed: 0x%08lx\n", hr);
    return hr;
  }
  hr = fw.GetCurrentProfile();
  if (Failed(hr)) PrintHr("get_CurrentProfile failed: 0x%08lx\n", hr);
  return hr;
}

HRESULT IsFirewallAppEnabled(FirewallBackend& fw, const std::string& path, bool& enabled) {
  enabled = false;
  HRESULT hr = fw.GetAuthorizedApplications();
  if (Failed(hr)) {
    PrintHr("get_AuthorizedApplications failed: 0x%08lx\n", hr);
    return hr;
  }
  bool found = false;
  if (Failed(fw.FindApplication(path, found))) found = false;
  if (found) {
    hr = fw.GetApplicationEnabled(path, enabled);
    if (Failed(hr)) {
      PrintHr("get_Enabled failed: 0x%08lx\n", hr);
      return hr;
    }
  }
  PrintPath(enabled ? "Authorized application %s is enabled in the firewall.\n"
                    : "Authorized application %s is disabled in the firewall.\n",
            path);
  return S_OK;
}

HRESULT AddFirewallAuthorizedApp(FirewallBackend& fw, const std::string& path, const std::string& name) {
  HRESULT hr = fw.GetAuthorizedApplications();
  if (Failed(hr)) {
    PrintHr("get_AuthorizedApplications failed: 0x%08lx\n", hr);
    return hr;
  }
  struct Step {
    HRESULT (*run)(FirewallBackend&, const std::string&, const std::string&);
    const char* failure;
  };
  static const Step kSteps[] = {
      {[](FirewallBackend& f, const std::string&, const std::string&) { return f.CreateApplication(); },
       "CoCreateInstance failed: 0x%08lx\n"},
      {[](FirewallBackend& f, const std::string& p, const std::string&) { return f.PutProcessImageFileName(p); },
       "put_ProcessImageFileName failed: 0x%08lx\n"},
      {[](FirewallBackend& f, const std::string&, const std::string& n) { return f.PutName(n); },
       "put_Name failed: 0x%08lx\n"},
      {[](FirewallBackend& f, const std::string&, const std::string&) { return f.AddApplication(); },
       "Add failed: 0x%08lx\n"},
  };
  for (const Step& s : kSteps) {
    hr = s.run(fw, path, name);
    if (Failed(hr)) {
      PrintHr(s.failure, hr);
      return hr;
    }
  }
  PrintPath("Authorized application %s is now enabled in the firewall.\n", path);
  return S_OK;
}

void AddFirewallApplication() {
  // Held for the whole run, even if the backend is swapped meanwhile.
  const std::shared_ptr<FirewallBackend> backend = Backend();
  FirewallBackend& fw = *backend;
  HRESULT init = fw.CoInitialize();
  if (Failed(init) && init != RPC_E_CHANGED_MODE) {
    PrintHr("CoInitializeEx failed: 0x%08lx\n", init);
    return;
  }
  HRESULT hr = GetFirewallProfile(fw);
  if (Failed(hr)) {
    PrintHr("WindowsFirewallInitialize failed: 0x%08lx\n", hr);
  } else {
    const std::string path = RunningProgramPath();
    bool enabled = false;
    hr = IsFirewallAppEnabled(fw, path, enabled);
    if (Failed(hr)) {
      PrintHr("WindowsFirewallAppIsEnabled failed: 0x%08lx\n", hr);
    } else if (!enabled) {
      hr = AddFirewallAuthorizedApp(fw, path, kFirewallAppName);
      if (Failed(hr)) PrintHr("WindowsFirewallAddApp failed: 0x%08lx\n", hr);
    }
  }
  fw.ReleaseFirewallManager();
  if (!Failed(init)) fw.CoUninitialize();
}

std::string GetLocalIPv4Text(const NetConnection& c) {
  in_addr a{};
  if (c.ipv4.empty() || inet_pton(AF_INET, c.ipv4.c_str(), &a) != 1) return std::string();
  const auto* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

void AddNatPortMappingsForConnection(FirewallBackend& fw, const NetConnection& c, const SharingConfiguration& s) {
  const std::string target = GetLocalIPv4Text(c);
  for (const SenderPort& p : kSenderPorts) {
    if (!s.sharingEnabled && !s.firewallEnabled) {
      Print("sharing and/or firewall not enabled on this connection");
      continue;
    }
    if (target.empty()) {
      // No address of its own to map to: a mapping to nowhere is no mapping.
      Print("failed to add asymmetric port mapping!\r\n");
      continue;
    }
    PortMapping m;
    char name[64];
    std::snprintf(name, sizeof name, p.protocol == kProtocolUdp ? "Port Mapping (UDP:%i)" : "Port Mapping (TCP:%i)",
                  p.port);
    m.name = name;
    m.protocol = p.protocol;
    m.externalPort = m.internalPort = p.port;
    m.target = target;
    if (Failed(fw.AddPortMapping(c, m))) {
      Print("failed to add asymmetric port mapping!\r\n");
      continue;
    }
    fw.EnablePortMapping(c, m);
    Print("just enabled port mapping!\r\n");
  }
}

void DeleteNatPortMapping(FirewallBackend& fw) {
  std::vector<NetConnection> connections;
  if (Failed(fw.EnumConnections(connections))) {
    Print("failed to get EveryConnectionCollection!\r\n");
    return;
  }
  const NetConnection* chosen = nullptr;
  for (const NetConnection& c : connections) {
    ConnectionProps props;
    if (Failed(fw.GetConnectionProps(c, props))) {
      Print("failed to get NetConnectionProps!\r\n");
      continue;
    }
    if (IsMappable(props)) {
      chosen = &c;
      break;
    }
  }
  if (chosen == nullptr) {
    Print("failed to find a valid connection!\r\n");
    return;
  }
  SharingConfiguration sharing;
  if (Failed(fw.GetSharingConfiguration(*chosen, sharing))) {
    Print("can't make INetSharingConfiguration object!\r\n");
    return;
  }
  std::vector<PortMapping> mappings;
  if (Failed(fw.EnumPortMappings(*chosen, mappings))) {
    Print("can't get PortMapping collection!\r\n");
    return;
  }
  for (const PortMapping& m : mappings) {
    if (m.protocol == kProtocolTcp && m.externalPort == 555) {
      if (!Failed(fw.DeletePortMapping(*chosen, m))) Print("just deleted a port mapping!\r\n");
      break;
    }
  }
}

void EnumSharedConnections(FirewallBackend& fw) {
  std::vector<NetConnection> connections;
  if (Failed(fw.EnumConnections(connections))) {
    Print("failed to get EveryConnectionCollection!\r\n");
    return;
  }
  for (const NetConnection& c : connections) {
    ConnectionProps props;
    if (Failed(fw.GetConnectionProps(c, props))) {
      Print("failed to get NetConnectionProps!\r\n");
      continue;
    }
    if (!IsMappable(props)) continue;
    SharingConfiguration sharing;
    if (Failed(fw.GetSharingConfiguration(c, sharing))) {
      Print("can't make INetSharingConfiguration object!\r\n");
      continue;
    }
    AddNatPortMappingsForConnection(fw, c, sharing);
  }
}

void AddNatPortMappings() {
  // Held for the whole run, even if the backend is swapped meanwhile.
  const std::shared_ptr<FirewallBackend> backend = Backend();
  FirewallBackend& fw = *backend;
  HRESULT init = fw.CoInitialize();
  if (Failed(fw.CreateSharingManager())) {
    Print("failed to create NetSharingManager object\r\n");
  } else {
    DeleteNatPortMapping(fw);
    EnumSharedConnections(fw);
  }
  fw.ReleaseSharingManager();
  if (!Failed(init)) fw.CoUninitialize();
}

}  // namespace sender
