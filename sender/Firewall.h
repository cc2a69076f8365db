#pragma once
// Lets the receiver's discovery replies and connections through the PC's
// firewall: at every start of the main window, and alone for the command line
// "CreateFireWall". On Windows XP whose service-pack text is exactly
// "Service Pack 1" the sender's ports are mapped on every shared or firewalled
// connection; elsewhere (XP with any other text, Vista, 7) the running program
// becomes the authorised application "Showra-Plus". Nothing is undone at exit.
//
// Every progress and error line goes to the standard output, exactly as the
// texts below; no message reaches the user and no result reports a failure.
// The firewall itself is plat::firewall's backend (firewalld, or a test's
// script). Called on the UI thread (or the start-up's only thread).
#include <string>

#include "platform/firewall/Firewall.h"

namespace sender {

extern const char* const kFirewallAppName;  // "Showra-Plus"

// 1 when one of the two set-ups was attempted, else 0.
int SetupFirewall();

void AddFirewallApplication();
plat::firewall::HRESULT GetFirewallProfile(plat::firewall::FirewallBackend& fw);
plat::firewall::HRESULT IsFirewallAppEnabled(plat::firewall::FirewallBackend& fw, const std::string& path,
                                             bool& enabled);
plat::firewall::HRESULT AddFirewallAuthorizedApp(plat::firewall::FirewallBackend& fw, const std::string& path,
                                                 const std::string& name);

void AddNatPortMappings();
void DeleteNatPortMapping(plat::firewall::FirewallBackend& fw);
void EnumSharedConnections(plat::firewall::FirewallBackend& fw);
void AddNatPortMappingsForConnection(plat::firewall::FirewallBackend& fw, const plat::firewall::NetConnection& c,
                                     const plat::firewall::SharingConfiguration& sharing);
// The mapping target: the connection's own IPv4 address ("%d.%d.%d.%d"), empty
// when it has none.
std::string GetLocalIPv4Text(const plat::firewall::NetConnection& c);

// The full path of the running program.
std::string RunningProgramPath();

}  // namespace sender
