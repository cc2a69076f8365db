#pragma once
// The Wi-Fi of a Linux PC: a Hopline backend that talks to NetworkManager over
// D-Bus (GDBus), on the bus it is given. What the access-point layer asks for
// maps onto NetworkManager as follows:
// - the wireless service is usable while "org.freedesktop.NetworkManager" has
//   an owner on the bus;
// - the management query is negative with the radio off (`WirelessEnabled`)
//   or without a Wi-Fi device, 0 when NetworkManager does not manage the
//   first Wi-Fi device, positive otherwise;
// - the network of the moment is the SSID of the device's `ActiveAccessPoint`;
// - a scan is `RequestScan`, then a wait of at most `scanWaitMs` for
//   `LastScan` to move, then `GetAllAccessPoints`; one entry per SSID (the
//   strongest), the adapter (second name) is the device's interface name;
// - the kept key is what `GetSecrets` gives for a saved connection of that
//   SSID ("" when refused);
// - a join activates a saved connection of that SSID whose key is the one
//   given (or any, when no key is given), and otherwise adds and activates a
//   connection of our own: id = SSID, usable by this user only, tagged in its
//   `user` data; 802.1X networks are refused;
// - the restore point is the connection the device had active (none: the
//   device is disconnected again);
// - removing a fixed profile deletes only connections of our own by that id.
// Keys travel only inside the D-Bus calls; nothing here writes a log, and the
// connections of our own leave the key to NetworkManager's root-only store.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/hopline/Hopline.h"

namespace plat::hopline {

// How long a scan waits for the device to report a finished scan.
constexpr int kScanWaitMs = 10000;
// How often the wait looks again.
constexpr int kScanPollMs = 100;

// The tag in a connection's `user` data that marks it as one of ours.
extern const char* const kOwnConnectionTag;  // "norvu-tv-sender.fixed-profile"

struct NetworkManagerOptions {
  int scanWaitMs = kScanWaitMs;
  int scanPollMs = kScanPollMs;
};

// A backend on the bus at busAddress (a D-Bus address such as
// "unix:path=/run/dbus/system_bus_socket"); it never falls back to another bus.
std::unique_ptr<HoplineBackend> MakeNetworkManagerBackend(const std::string& busAddress,
                                                          NetworkManagerOptions options = NetworkManagerOptions());

// The system bus address: $DBUS_SYSTEM_BUS_ADDRESS, else the system's default.
std::string SystemBusAddress();

// For the program's start: unless $HIX_HOPLINE_SCRIPT names a scripted Wi-Fi,
// the process's backend becomes NetworkManager on the system bus.
void UseSystemNetworkManager();

// What an access point's security flags (NetworkManager's AccessPoint
// `Flags`, `WpaFlags`, `RsnFlags`) mean to the layer.
struct ApSecurity {
  bool secured = false;
  int auth = 1;                 // 1 open or WEP, 3 and 4 WPA, 6 and 7 WPA2 (RSN)
  int cipher = 0;               // 0 none, 2 TKIP, 4 CCMP, 0x101 WEP
  const char* keyMgmt = "";     // NetworkManager's key-mgmt: "" open, "none" WEP, "wpa-psk", "sae"
  bool joinable = true;         // false for 802.1X (enterprise) networks
};
ApSecurity ClassifyAccessPoint(uint32_t flags, uint32_t wpaFlags, uint32_t rsnFlags);

// The channel of a frequency in MHz (2.4, 5 and 6 GHz bands); 0 for others.
int ChannelFromFrequency(uint32_t mhz);

}  // namespace plat::hopline
