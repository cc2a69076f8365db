// firewalld over D-Bus, runtime rules only (timeout 0, never the permanent
// configuration).
#include <arpa/inet.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "platform/dbus/SystemBus.h"
#include "platform/firewall/Firewall.h"
#include "platform/net/Adapters.h"

namespace plat::firewall {

namespace {

constexpr const char* kName = "org.fedoraproject.FirewallD1";
constexpr const char* kPath = "/org/fedoraproject/FirewallD1";
constexpr const char* kMain = "org.fedoraproject.FirewallD1";
constexpr const char* kZone = "org.fedoraproject.FirewallD1.zone";

const char* ProtocolName(PortProtocol p) { return p == kProtocolUdp ? "udp" : "tcp"; }

// A refusal (polkit, or the bus's own policy) is the system's "access denied".
HRESULT ToHresult(const plat::dbus::CallError& e) {
  if (e.name.find("AccessDenied") != std::string::npos || e.name.find("NotAuthorized") != std::string::npos ||
      e.message.find("NotAuthorized") != std::string::npos) {
    return E_ACCESSDENIED;
  }
  if (e.name.find("NoReply") != std::string::npos || e.name.find("Timeout") != std::string::npos) {
    return HRESULT_TIMEOUT;
  }
  return E_FAIL;
}

class FirewalldBackend : public FirewallBackend {
 public:
  HRESULT CreateFirewallManager() override {
    bus_ = std::make_unique<plat::dbus::SystemBus>();
    present_ = Bus().HasOwner(kName);
    missing_.clear();
    return S_OK;
  }
  HRESULT GetLocalPolicy() override { return S_OK; }
  HRESULT GetCurrentProfile() override {
    if (!present_) return S_OK;
    GVariant* reply = nullptr;
    plat::dbus::CallError e;
    if (!Bus().Call(kName, kPath, kMain, "getDefaultZone", nullptr, "(s)", &reply, &e)) return ToHresult(e);
    zone_ = plat::dbus::ReplyString(reply);
    g_variant_unref(reply);
    return S_OK;
  }
  HRESULT GetAuthorizedApplications() override { return S_OK; }
  HRESULT FindApplication(const std::string&, bool& found) override {
    found = true;  // the ports always stand for the program
    return S_OK;
  }
  HRESULT GetApplicationEnabled(const std::string&, bool& enabled) override {
    missing_.clear();
    if (present_) {
      for (const SenderPort& p : kSenderPorts) {
        GVariant* reply = nullptr;
        plat::dbus::CallError e;
        if (!Bus().Call(kName, kPath, kZone, "queryPort",
                       g_variant_new("(sss)", zone_.c_str(), std::to_string(p.port).c_str(), ProtocolName(p.protocol)),
                       "(b)", &reply, &e)) {
          return ToHresult(e);
        }
        if (!plat::dbus::ReplyBool(reply)) missing_.push_back(p);
        g_variant_unref(reply);
      }
    }
    enabled = missing_.empty();
    return S_OK;
  }
  HRESULT CreateApplication() override { return S_OK; }
  HRESULT PutProcessImageFileName(const std::string&) override { return S_OK; }
  HRESULT PutName(const std::string&) override { return S_OK; }
  HRESULT AddApplication() override {
    if (!present_) return S_OK;
    for (const SenderPort& p : missing_) {
      HRESULT hr = OpenPort(zone_, p.protocol, p.port);
      if (Failed(hr)) return hr;
    }
    missing_.clear();
    return S_OK;
  }

  HRESULT CreateSharingManager() override {
    bus_ = std::make_unique<plat::dbus::SystemBus>();
    present_ = Bus().HasOwner(kName);
    zones_.clear();
    return S_OK;
  }
  HRESULT EnumConnections(std::vector<NetConnection>& out) override {
    std::vector<plat::net::NetInterface> interfaces;
    if (plat::net::ReadSystemInterfaces(interfaces) != 0) return E_FAIL;
    out.clear();
    for (const plat::net::NetInterface& i : interfaces) {
      NetConnection c;
      c.name = i.name;
      if (i.address != 0) {
        char text[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = i.address;
        inet_ntop(AF_INET, &a, text, sizeof text);
        c.ipv4 = text;
      }
      out.push_back(c);
    }
    return S_OK;
  }
  HRESULT GetConnectionProps(const NetConnection&, ConnectionProps& out) override {
    out.characteristics = present_ ? NCCF_FIREWALLED : 0;
    out.mediaType = NCM_LAN;
    return S_OK;
  }
  HRESULT GetSharingConfiguration(const NetConnection&, SharingConfiguration& out) override {
    out.sharingEnabled = false;
    out.firewallEnabled = present_;
    return S_OK;
  }
  HRESULT EnumPortMappings(const NetConnection& c, std::vector<PortMapping>& out) override {
    std::string zone;
    HRESULT hr = ZoneOf(c, zone);
    if (Failed(hr)) return hr;
    GVariant* reply = nullptr;
    plat::dbus::CallError e;
    if (!Bus().Call(kName, kPath, kZone, "getPorts", g_variant_new("(s)", zone.c_str()), "(aas)", &reply, &e)) {
      return ToHresult(e);
    }
    out.clear();
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      GVariant* pair = g_variant_get_child_value(list, i);
      if (g_variant_n_children(pair) >= 2) {
        const gchar* port = nullptr;
        const gchar* proto = nullptr;
        g_variant_get_child(pair, 0, "&s", &port);
        g_variant_get_child(pair, 1, "&s", &proto);
        PortMapping m;
        m.protocol = std::string(proto) == "udp" ? kProtocolUdp : kProtocolTcp;
        m.externalPort = m.internalPort = static_cast<uint16_t>(std::atoi(port));
        m.target = c.ipv4;
        if (std::string(proto) == "udp" || std::string(proto) == "tcp") out.push_back(m);
      }
      g_variant_unref(pair);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return S_OK;
  }
  HRESULT DeletePortMapping(const NetConnection& c, const PortMapping& m) override {
    std::string zone;
    HRESULT hr = ZoneOf(c, zone);
    if (Failed(hr)) return hr;
    plat::dbus::CallError e;
    if (!Bus().Call(kName, kPath, kZone, "removePort",
                   g_variant_new("(sss)", zone.c_str(), std::to_string(m.externalPort).c_str(),
                                 ProtocolName(m.protocol)),
                   "(s)", nullptr, &e)) {
      return ToHresult(e);
    }
    return S_OK;
  }
  HRESULT AddPortMapping(const NetConnection& c, const PortMapping& m) override {
    std::string zone;
    HRESULT hr = ZoneOf(c, zone);
    if (Failed(hr)) return hr;
    return OpenPort(zone, m.protocol, m.externalPort);
  }
  HRESULT EnablePortMapping(const NetConnection&, const PortMapping&) override { return S_OK; }
  void ReleaseFirewallManager() override { bus_.reset(); }
  void ReleaseSharingManager() override { bus_.reset(); }

 private:
  // A connection per manager, so that each set-up talks to the bus of its time.
  plat::dbus::SystemBus& Bus() {
    if (!bus_) bus_ = std::make_unique<plat::dbus::SystemBus>();
    return *bus_;
  }
  HRESULT OpenPort(const std::string& zone, PortProtocol protocol, uint16_t port) {
    plat::dbus::CallError e;
    if (!Bus().Call(kName, kPath, kZone, "addPort",
                   g_variant_new("(sssi)", zone.c_str(), std::to_string(port).c_str(), ProtocolName(protocol), 0),
                   "(s)", nullptr, &e)) {
      // Open already: what was asked for holds.
      if (e.message.find("ALREADY_ENABLED") != std::string::npos) return S_OK;
      return ToHresult(e);
    }
    return S_OK;
  }
  // The interface's zone; an interface in no zone is in the default one ("").
  HRESULT ZoneOf(const NetConnection& c, std::string& zone) {
    auto it = zones_.find(c.name);
    if (it != zones_.end()) {
      zone = it->second;
      return S_OK;
    }
    GVariant* reply = nullptr;
    plat::dbus::CallError e;
    if (!Bus().Call(kName, kPath, kZone, "getZoneOfInterface", g_variant_new("(s)", c.name.c_str()), "(s)", &reply,
                   &e)) {
      return ToHresult(e);
    }
    zone = plat::dbus::ReplyString(reply);
    g_variant_unref(reply);
    zones_[c.name] = zone;
    return S_OK;
  }

  std::unique_ptr<plat::dbus::SystemBus> bus_;
  bool present_ = false;
  std::string zone_;
  std::vector<SenderPort> missing_;
  std::map<std::string, std::string> zones_;
};

}  // namespace

std::unique_ptr<FirewallBackend> MakeFirewalldBackend() { return std::make_unique<FirewalldBackend>(); }

}  // namespace plat::firewall
