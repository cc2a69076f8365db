#pragma once
// The two firewall managers the sender registers itself with, in place of the
// Windows Firewall and Internet Connection Sharing COM objects: one call here
// per COM step, each returning that step's HRESULT, so that the caller can
// print the failing step as Windows would.
//
// On this platform the real backend is firewalld over D-Bus, and it changes
// runtime rules only (nothing survives a firewalld reload or a reboot):
// - the authorised application is the set of the sender's fourteen ports
//   (kSenderPorts), open in the default zone: it is enabled when all of them
//   are open (queryPort), and adding it opens the missing ones (addPort).
//   firewalld cannot tie a rule to one program, so the ports are open for
//   every program;
// - the connections are the PC's network interfaces that are up; with
//   firewalld each is firewalled, and its port mappings are the ports open in
//   the interface's zone (getZoneOfInterface): adding a mapping opens its
//   port there, deleting one closes it (removePort).
// Without an owner of org.fedoraproject.FirewallD1 there is nothing to open:
// the application reads as enabled and no connection is firewalled.
//
// Tests script a backend (the "firewall" lines of the service script); they
// never reach the machine's firewall. One thread uses a backend at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::firewall {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT HRESULT_TIMEOUT = static_cast<HRESULT>(0x800705B4);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
inline bool Failed(HRESULT hr) { return hr < 0; }

// Connection characteristics and media types, as the sharing manager reports them.
constexpr uint32_t NCCF_SHARED = 0x0100;
constexpr uint32_t NCCF_FIREWALLED = 0x0400;
enum NetConMedia : int32_t {
  NCM_NONE = 0,
  NCM_LAN = 3,
  NCM_SHAREDACCESSHOST_LAN = 7,
  NCM_SHAREDACCESSHOST_RAS = 8,
};
enum PortProtocol : uint8_t { kProtocolTcp = 6, kProtocolUdp = 17 };

struct SenderPort {
  PortProtocol protocol;
  uint16_t port;
};
// The sender's ports: discovery (UDP 1047 to 1049) and its TCP range.
extern const SenderPort kSenderPorts[14];

struct NetConnection {
  std::string name;  // the interface
  std::string ipv4;  // its own IPv4 address as "a.b.c.d", empty when it has none
};
struct ConnectionProps {
  uint32_t characteristics = 0;
  int32_t mediaType = NCM_NONE;
};
struct SharingConfiguration {
  bool sharingEnabled = false;
  bool firewallEnabled = false;
};
struct PortMapping {
  std::string name;
  PortProtocol protocol = kProtocolTcp;
  uint16_t externalPort = 0;
  uint16_t internalPort = 0;
  std::string target;
};

class FirewallBackend {
 public:
  virtual ~FirewallBackend() = default;

  virtual HRESULT CoInitialize() { return S_OK; }
  virtual void CoUninitialize() {}

  // --- the firewall manager (authorised applications) ---
  virtual HRESULT CreateFirewallManager() = 0;  // CoCreateInstance
  virtual HRESULT GetLocalPolicy() = 0;
  virtual HRESULT GetCurrentProfile() = 0;
  virtual HRESULT GetAuthorizedApplications() = 0;
  // Item: a failure counts as not found.
  virtual HRESULT FindApplication(const std::string& path, bool& found) = 0;
  virtual HRESULT GetApplicationEnabled(const std::string& path, bool& enabled) = 0;
  virtual HRESULT CreateApplication() = 0;  // CoCreateInstance of the new entry
  virtual HRESULT PutProcessImageFileName(const std::string& path) = 0;
  virtual HRESULT PutName(const std::string& name) = 0;
  virtual HRESULT AddApplication() = 0;
  virtual void ReleaseFirewallManager() {}

  // --- the connection-sharing manager (port mappings) ---
  virtual HRESULT CreateSharingManager() = 0;
  virtual HRESULT EnumConnections(std::vector<NetConnection>& out) = 0;
  virtual HRESULT GetConnectionProps(const NetConnection& c, ConnectionProps& out) = 0;
  virtual HRESULT GetSharingConfiguration(const NetConnection& c, SharingConfiguration& out) = 0;
  virtual HRESULT EnumPortMappings(const NetConnection& c, std::vector<PortMapping>& out) = 0;
  virtual HRESULT DeletePortMapping(const NetConnection& c, const PortMapping& m) = 0;
  virtual HRESULT AddPortMapping(const NetConnection& c, const PortMapping& m) = 0;
  virtual HRESULT EnablePortMapping(const NetConnection& c, const PortMapping& m) = 0;
  virtual void ReleaseSharingManager() {}
};

// firewalld on the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set).
std::unique_ptr<FirewallBackend> MakeFirewalldBackend();

// A firewall made of script lines (the "firewall" lines of the service script):
//   app enabled|disabled|missing       the program's entry (default: missing)
//   connection NAME FLAGS MEDIA SHARING FIREWALL [ADDRESS]
//                                      FLAGS: shared,firewalled or none; MEDIA: lan, host-lan,
//                                      host-ras; SHARING, FIREWALL: on|off
//   mapping NAME tcp|udp PORT          an existing mapping on that connection
//   fail STEP HRESULT                  that step fails (STEP = the method name, e.g. AddApplication)
//   record PATH                        appends one line per call that changes something
//   dbus                               use the real firewalld backend instead (tests on a private bus)
class ScriptedFirewallBackend : public FirewallBackend {
 public:
  bool LoadLines(const std::vector<std::string>& lines);

  HRESULT CoInitialize() override { return Step("CoInitialize"); }
  HRESULT CreateFirewallManager() override { return Step("CreateFirewallManager"); }
  HRESULT GetLocalPolicy() override { return Step("GetLocalPolicy"); }
  HRESULT GetCurrentProfile() override { return Step("GetCurrentProfile"); }
  HRESULT GetAuthorizedApplications() override { return Step("GetAuthorizedApplications"); }
  HRESULT FindApplication(const std::string& path, bool& found) override;
  HRESULT GetApplicationEnabled(const std::string& path, bool& enabled) override;
  HRESULT CreateApplication() override { return Step("CreateApplication"); }
  HRESULT PutProcessImageFileName(const std::string& path) override;
  HRESULT PutName(const std::string& name) override;
  HRESULT AddApplication() override;
  HRESULT CreateSharingManager() override { return Step("CreateSharingManager"); }
  HRESULT EnumConnections(std::vector<NetConnection>& out) override;
  HRESULT GetConnectionProps(const NetConnection& c, ConnectionProps& out) override;
  HRESULT GetSharingConfiguration(const NetConnection& c, SharingConfiguration& out) override;
  HRESULT EnumPortMappings(const NetConnection& c, std::vector<PortMapping>& out) override;
  HRESULT DeletePortMapping(const NetConnection& c, const PortMapping& m) override;
  HRESULT AddPortMapping(const NetConnection& c, const PortMapping& m) override;
  HRESULT EnablePortMapping(const NetConnection& c, const PortMapping& m) override;

  struct Connection {
    NetConnection connection;
    ConnectionProps props;
    SharingConfiguration sharing;
    std::vector<PortMapping> mappings;
  };
  enum class App { kMissing, kDisabled, kEnabled };
  App app = App::kMissing;
  std::vector<Connection> connections;
  std::vector<std::pair<std::string, HRESULT>> failures;
  std::string recordPath;
  std::vector<std::string> records;  // what "record" writes

 private:
  HRESULT Step(const char* name) const;
  void Record(const std::string& line);
  Connection* Find(const NetConnection& c);
  std::string pendingPath_, pendingName_;
};

// The backend of this process: the one set by SetFirewallBackend, else the
// scripted one of the service script when that is set (unless it says
// "dbus"), else firewalld.
std::shared_ptr<FirewallBackend> Backend();
// Replaces the backend (tests) and returns the previous one (nullptr for the
// default); nullptr goes back to the default.
std::shared_ptr<FirewallBackend> SetFirewallBackend(std::shared_ptr<FirewallBackend> backend);

}  // namespace plat::firewall
