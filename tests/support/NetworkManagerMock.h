#pragma once
// python3-dbusmock's NetworkManager template on a private bus, with one Wi-Fi
// device "wlan0". Where the template stops short of NetworkManager (no
// `LastScan`, `ActiveAccessPoint`, `Dhcp4Config` or `Disconnect`; a scan that
// changes nothing; an add-and-activate that drops the settings it is given;
// secrets in a shape of its own), this fills in what NetworkManager documents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PrivateBus.h"
#include "platform/hopline/NetworkManager.h"

namespace hixtest {

const char* const kNm = "org.freedesktop.NetworkManager";
const char* const kMockObj = "/org/freedesktop";
const char* const kManager = "/org/freedesktop/NetworkManager";
const char* const kSettings = "/org/freedesktop/NetworkManager/Settings";
const char* const kMock = "org.freedesktop.DBus.Mock";
const char* const kDeviceIface = "org.freedesktop.NetworkManager.Device";
const char* const kWirelessIface = "org.freedesktop.NetworkManager.Device.Wireless";
const char* const kApIface = "org.freedesktop.NetworkManager.AccessPoint";

// NetworkManager security flags.
constexpr uint32_t kPairTkip = 0x4, kPairCcmp = 0x8, kGroupTkip = 0x40, kGroupCcmp = 0x80, kPsk = 0x100,
                   k8021x = 0x200;

// Activation as NetworkManager does it: the device leaves what it had, takes
// the new connection and reports the access point it joined.
const char* const kActivateCode = R"PY(
dev = objects[args[1]]
for ac in list(self.Get('org.freedesktop.NetworkManager', 'ActiveConnections')):
    self.RemoveActiveConnection(args[1], ac)
ap = args[2]
if ap == '/':
    want = bytes(objects[args[0]].settings['802-11-wireless']['ssid'])
    for p in dev.access_points:
        if bytes(objects[p].Get('org.freedesktop.NetworkManager.AccessPoint', 'Ssid')) == want:
            ap = p
ret = self.activate_connection(self, args[0], args[1], ap)
dev.Set('org.freedesktop.NetworkManager.Device.Wireless', 'ActiveAccessPoint', dbus.ObjectPath(ap))
)PY";

// Secrets in NetworkManager's shape: {setting: {secret: value}}.
const char* const kSecretsCode = R"PY(
s = self.settings.get(args[0], {})
ret = {args[0]: {k: v for k, v in s.items() if k in ('psk', 'wep-key0', 'wep-key1', 'wep-key2', 'wep-key3')}}
)PY";

inline std::string AddAndActivateCode() {
  return std::string(R"PY(
conn = objects['/org/freedesktop/NetworkManager/Settings'].SettingsAddConnection(args[0])
objects[conn].AddMethod('org.freedesktop.NetworkManager.Settings.Connection', 'GetSecrets', 's', 'a{sa{sv}}', ''')PY") +
         kSecretsCode + R"PY(''')
args = [dbus.ObjectPath(conn), args[1], args[2]]
)PY" + std::string(kActivateCode) + R"PY(
ret = (args[0], ret)
)PY";
}

class NmMock {
 public:
  // Makes the process's Wi-Fi the NetworkManager backend on this bus (scans wait briefly).
  void InstallBackend() {
    plat::hopline::NetworkManagerOptions o;
    o.scanWaitMs = 5000;
    o.scanPollMs = 10;
    backend = plat::hopline::MakeNetworkManagerBackend(bus.Address(), o);
    previous = plat::hopline::SetHoplineBackend(backend);
  }
  void RemoveBackend() { plat::hopline::SetHoplineBackend(previous); }

  // Starts the template on a private bus and fills its gaps; false on failure.
  bool Start(std::string* error = nullptr) {
    if (!bus.Ok() || !bus.StartTemplate(kNm, "networkmanager")) return false;
    device = MockString("AddWiFiDevice", g_variant_new("(ssi)", "wifi0", "wlan0", 100));
    if (device.empty()) return false;
    // What the template's device lacks.
    AddProperty(device, kWirelessIface, "LastScan", g_variant_new_int64(-1));
    AddProperty(device, kWirelessIface, "ActiveAccessPoint", g_variant_new_object_path("/"));
    AddProperty(device, kDeviceIface, "Dhcp4Config", g_variant_new_object_path("/"));
    if (!bus.AddMethods(kNm, device.c_str(), kWirelessIface,
                               {{"RequestScan", "a{sv}", "",
                                 "self.Set('" + std::string(kWirelessIface) + "', 'LastScan', dbus.Int64(self.Get('" +
                                     kWirelessIface + "', 'LastScan') + 1000))"}})) {
      return false;
    }
    if (!bus.AddMethods(
        kNm, device.c_str(), kDeviceIface,
        {{"Disconnect", "", "",
          "nm = objects['/org/freedesktop/NetworkManager']\n"
          "for ac in list(nm.Get('org.freedesktop.NetworkManager', 'ActiveConnections')):\n"
          "    nm.RemoveActiveConnection('" + device + "', ac)\n"
          "self.Set('" + std::string(kWirelessIface) + "', 'ActiveAccessPoint', dbus.ObjectPath('/'))"}})) {
      return false;
    }
    return bus.AddMethods(kNm, kManager, kNm,
                          {{"ActivateConnection", "ooo", "o", kActivateCode},
                           {"AddAndActivateConnection", "a{sa{sv}}oo", "oo", AddAndActivateCode()}},
                          error);
  }

  std::string MockString(const char* method, GVariant* args) {
    std::string error;
    GVariant* r = bus.Call(kNm, kMockObj, kMock, method, args, &error);
    EXPECT_NE(r, nullptr) << method << ": " << error;
    if (r == nullptr) return std::string();
    const gchar* s = nullptr;
    g_variant_get(r, "(&s)", &s);
    std::string out = s;
    g_variant_unref(r);
    return out;
  }
  void Call(const std::string& path, const char* iface, const char* method, GVariant* args) {
    std::string error;
    GVariant* r = bus.Call(kNm, path.c_str(), iface, method, args, &error);
    ASSERT_NE(r, nullptr) << method << ": " << error;
    g_variant_unref(r);
  }
  void AddProperty(const std::string& path, const char* iface, const char* name, GVariant* value) {
    Call(path, kMock, "AddProperty", g_variant_new("(ssv)", iface, name, value));
  }
  void SetProperty(const std::string& path, const char* iface, const char* name, GVariant* value) {
    Call(kMockObj, kMock, "SetProperty", g_variant_new("(sssv)", path.c_str(), iface, name, value));
  }
  // An access point with distinct WPA and RSN flags (the template sets both alike) and its privacy bit.
  std::string AddAp(const char* id, const char* ssid, uint32_t frequency, uint8_t strength, uint32_t wpa,
                    uint32_t rsn, bool privacy) {
    std::string ap = MockString("AddAccessPoint", g_variant_new("(ssssuuuyu)", device.c_str(), id, ssid,
                                                                "00:11:22:33:44:55", 2u, frequency, 54000u, strength,
                                                                wpa | rsn));
    SetProperty(ap, kApIface, "WpaFlags", g_variant_new_uint32(wpa));
    SetProperty(ap, kApIface, "RsnFlags", g_variant_new_uint32(rsn));
    SetProperty(ap, kApIface, "Flags", g_variant_new_uint32(privacy ? 1 : 0));
    return ap;
  }
  // A connection the user saved before (not ours), with a readable key.
  std::string AddSavedConnection(const char* id, const char* ssid, const char* psk) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    GVariantBuilder c;
    g_variant_builder_init(&c, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&c, "{sv}", "id", g_variant_new_string(id));
    g_variant_builder_add(&c, "{sv}", "type", g_variant_new_string("802-11-wireless"));
    g_variant_builder_add(&all, "{sa{sv}}", "connection", &c);
    GVariantBuilder w;
    g_variant_builder_init(&w, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&w, "{sv}", "ssid", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, ssid, strlen(ssid), 1));
    g_variant_builder_add(&all, "{sa{sv}}", "802-11-wireless", &w);
    if (*psk != '\0') {
      GVariantBuilder sec;
      g_variant_builder_init(&sec, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&sec, "{sv}", "key-mgmt", g_variant_new_string("wpa-psk"));
      g_variant_builder_add(&sec, "{sv}", "psk", g_variant_new_string(psk));
      g_variant_builder_add(&all, "{sa{sv}}", "802-11-wireless-security", &sec);
    }
    std::string error;
    GVariant* r = bus.Call(kNm, kSettings, "org.freedesktop.NetworkManager.Settings", "AddConnection",
                           g_variant_new("(a{sa{sv}})", &all), &error);
    EXPECT_NE(r, nullptr) << error;
    if (r == nullptr) return std::string();
    const gchar* path = nullptr;
    g_variant_get(r, "(&o)", &path);
    std::string out = path;
    g_variant_unref(r);
    EXPECT_TRUE(bus.AddMethods(kNm, out.c_str(), "org.freedesktop.NetworkManager.Settings.Connection",
                               {{"GetSecrets", "s", "a{sa{sv}}", kSecretsCode}}));
    return out;
  }
  std::vector<hixtest::PrivateBus::MockCall> CallsNamed(const char* path, const std::string& method) {
    std::vector<hixtest::PrivateBus::MockCall> out;
    for (auto& c : bus.Calls(kNm, path)) {
      if (c.method == method) out.push_back(c);
    }
    return out;
  }
  bool HasConnection(const std::string& path) {
    GVariant* r = bus.Call(kNm, kSettings, "org.freedesktop.NetworkManager.Settings", "ListConnections", nullptr);
    if (r == nullptr) return false;
    gchar* printed = g_variant_print(r, FALSE);
    const bool found = std::string(printed).find("'" + path + "'") != std::string::npos;
    g_free(printed);
    g_variant_unref(r);
    return found;
  }

  hixtest::PrivateBus bus;
  std::string device;
  std::shared_ptr<plat::hopline::HoplineBackend> backend;
  std::shared_ptr<plat::hopline::HoplineBackend> previous;
};


}  // namespace hixtest
