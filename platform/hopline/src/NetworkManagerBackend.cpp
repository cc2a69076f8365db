#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/dbus/SystemBus.h"
#include "platform/hopline/NetworkManager.h"

namespace plat::hopline {

const char* const kOwnConnectionTag = "norvu-tv-sender.fixed-profile";

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManagerIface = "org.freedesktop.NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettingsIface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kConnectionIface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kDeviceIface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWirelessIface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kApIface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr const char* kActiveIface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";
constexpr const char* kSecuritySetting = "802-11-wireless-security";

constexpr uint32_t kDeviceTypeWifi = 2;
constexpr uint32_t kDeviceStateUnmanaged = 10;
constexpr uint32_t kApFlagPrivacy = 0x1;
constexpr uint32_t kSecPairTkip = 0x4;
constexpr uint32_t kSecPairCcmp = 0x8;
constexpr uint32_t kSecPsk = 0x100;
constexpr uint32_t kSec8021x = 0x200;
constexpr uint32_t kSecSae = 0x400;

// What a WPA or RSN key management flag means, first match wins.
struct SecurityRow {
  bool rsn;  // the row reads RsnFlags, else WpaFlags
  uint32_t keyMgmtFlag;
  int auth;
  const char* keyMgmt;  // null: not joined
};
const SecurityRow kSecurityTable[] = {
    {true, kSecPsk, 7, "wpa-psk"},
    {true, kSecSae, 7, "sae"},
    {true, kSec8021x, 6, nullptr},
    {false, kSecPsk, 4, "wpa-psk"},
    {false, kSec8021x, 3, nullptr},
};

bool IsNullPath(const std::string& path) { return path.empty() || path == "/"; }

std::string BytesOf(GVariant* ay) {
  if (ay == nullptr || !g_variant_is_of_type(ay, G_VARIANT_TYPE_BYTESTRING)) return std::string();
  gsize n = 0;
  const void* data = g_variant_get_fixed_array(ay, &n, 1);
  return std::string(static_cast<const char*>(data), n);
}

GVariant* ByteArray(const std::string& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// A D-Bus string must be UTF-8; an SSID need not be.
std::string ValidUtf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

std::string UserName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(getuid());
}

// One connection's settings (a{sa{sv}}), owned.
class Settings {
 public:
  explicit Settings(GVariant* dict = nullptr) : dict_(dict) {}
  ~Settings() {
    if (dict_ != nullptr) g_variant_unref(dict_);
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  Settings(Settings&& o) noexcept : dict_(o.dict_) { o.dict_ = nullptr; }

  // The value of setting.key, null when absent (caller unrefs).
  GVariant* Value(const char* setting, const char* key) const {
    if (dict_ == nullptr) return nullptr;
    GVariant* group = g_variant_lookup_value(dict_, setting, G_VARIANT_TYPE("a{sv}"));
    if (group == nullptr) return nullptr;
    GVariant* value = g_variant_lookup_value(group, key, nullptr);
    g_variant_unref(group);
    return value;
  }
  std::string String(const char* setting, const char* key) const {
    GVariant* v = Value(setting, key);
    std::string s = v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
    if (v != nullptr) g_variant_unref(v);
    return s;
  }
  std::string Bytes(const char* setting, const char* key) const {
    GVariant* v = Value(setting, key);
    std::string s = BytesOf(v);
    if (v != nullptr) g_variant_unref(v);
    return s;
  }
  uint32_t U32(const char* setting, const char* key) const {
    GVariant* v = Value(setting, key);
    uint32_t n = v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(v) : 0;
    if (v != nullptr) g_variant_unref(v);
    return n;
  }
  bool IsOurs() const {
    GVariant* data = Value("user", "data");
    bool ours = false;
    if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE("a{ss}"))) {
      const gchar* tag = nullptr;
      ours = g_variant_lookup(data, kOwnConnectionTag, "&s", &tag);
    }
    if (data != nullptr) g_variant_unref(data);
    return ours;
  }
  // The key of a WPA or WEP setting.
  std::string Key() const {
    std::string psk = String(kSecuritySetting, "psk");
    if (!psk.empty()) return psk;
    const uint32_t index = U32(kSecuritySetting, "wep-tx-keyidx");
    const std::string name = "wep-key" + std::to_string(index < 4 ? index : 0);
    return String(kSecuritySetting, name.c_str());
  }

 private:
  GVariant* dict_;
};

struct SavedConnection {
  std::string path;
  std::string id;
  bool ours = false;
};

class NetworkManagerBackend : public HoplineBackend {
 public:
  NetworkManagerBackend(std::string address, NetworkManagerOptions options)
      : address_(std::move(address)), options_(options) {}

  int ServiceStatus() override {
    if (!Open()) return HOPLINE_ERR_NO_SERVICE;
    return bus_.HasOwner(kService) ? 0 : HOPLINE_ERR_NO_SERVICE;
  }

  int WindowsSetting(int) override {
    if (ServiceStatus() < 0) return HOPLINE_ERR_NO_SERVICE;
    bool radio = false;
    if (!PropBool(kManagerPath, kManagerIface, "WirelessEnabled", radio) || !radio) return HOPLINE_ERR_NO_SERVICE;
    const std::vector<std::string> devices = WifiDevices(false);
    if (devices.empty()) return HOPLINE_ERR_NOT_FOUND;
    return IsManaged(devices.front()) ? 1 : 0;
  }

  std::string Current() override {
    for (const std::string& device : WifiDevices(true)) {
      const std::string ap = PropPath(device, kWirelessIface, "ActiveAccessPoint");
      if (IsNullPath(ap)) continue;
      GVariant* ssid = Prop(ap, kApIface, "Ssid");
      std::string name = BytesOf(ssid);
      if (ssid != nullptr) g_variant_unref(ssid);
      if (!name.empty()) return name;
    }
    return std::string();
  }

  std::vector<AccessPoint> Scan() override {
    known_.clear();
    for (const std::string& device : WifiDevices(true)) {
      RequestScanAndWait(device);
      ReadAccessPoints(device, known_);
    }
    scanned_ = true;
    return known_;
  }

  std::vector<AccessPoint> Known() override {
    if (!scanned_) {
      known_.clear();
      for (const std::string& device : WifiDevices(true)) ReadAccessPoints(device, known_);
      scanned_ = true;
    }
    return known_;
  }

  std::string StoredKey(const std::string&, const std::string& ssid) override {
    for (const SavedConnection& c : SavedFor(ssid)) {
      std::string key = Secret(c.path);
      if (!key.empty()) return key;
    }
    return std::string();
  }

  int Join(const std::string& adapter, const std::string& ssid, const std::string& key, int) override {
    if (ServiceStatus() < 0) return HOPLINE_ERR_NO_SERVICE;
    const std::string device = DeviceOf(adapter, true);
    if (device.empty()) return HOPLINE_ERR_NOT_FOUND;
    std::string apPath;
    ApSecurity security;
    if (!FindAccessPoint(device, ssid, apPath, security)) return HOPLINE_ERR_NOT_FOUND;
    if (!security.joinable) return HOPLINE_ERR_UNSUPPORTED;
    if (!g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) return HOPLINE_ERR_FAILED;

    std::vector<std::string> staleOurs;
    for (const SavedConnection& c : SavedFor(ssid)) {
      const bool fits = !security.secured || key.empty() || Secret(c.path) == key;
      if (fits) return Activate(c.path, device, apPath);
      if (c.ours) staleOurs.push_back(c.path);
    }
    if (security.secured && key.empty()) return HOPLINE_ERR_BAD_KEY;
    for (const std::string& path : staleOurs) Delete(path);
    return AddAndActivate(ssid, key, security, device, apPath);
  }

  std::string RestorePoint() override {
    const std::vector<std::string> devices = WifiDevices(true);
    if (devices.empty()) return std::string();
    const std::string& device = devices.front();
    std::string connection;
    const std::string active = PropPath(device, kDeviceIface, "ActiveConnection");
    if (!IsNullPath(active)) connection = PropPath(active, kActiveIface, "Connection");
    return device + "|" + connection;
  }

  int Rejoin(const std::string& point) override {
    const size_t bar = point.find('|');
    if (bar == std::string::npos) return 0;  // there was no Wi-Fi device to put back
    const std::string device = point.substr(0, bar);
    const std::string connection = point.substr(bar + 1);
    if (!connection.empty()) return Activate(connection, device, "/");
    return bus_.Call(kService, device.c_str(), kDeviceIface, "Disconnect", nullptr, nullptr, nullptr) ? 1
                                                                                                    : HOPLINE_ERR_FAILED;
  }

  int DeleteProfile(const std::string& name) override {
    int removed = 0;
    for (const SavedConnection& c : Saved()) {
      if (c.ours && c.id == ValidUtf8(name) && Delete(c.path)) removed = 1;
    }
    return removed;
  }

  int DhcpServerKnown(const std::string& adapter) override {
    const std::string device = DeviceOf(adapter, false);
    if (device.empty()) return -1;
    GVariant* v = Prop(device, kDeviceIface, "Dhcp4Config");
    if (v == nullptr) return -1;
    const bool known = g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH) && !IsNullPath(g_variant_get_string(v, nullptr));
    g_variant_unref(v);
    return known ? 1 : 0;
  }

 private:
  bool Open() { return bus_.IsOpen() || bus_.OpenAddress(address_); }

  // The unboxed value of a property (caller unrefs), null on failure.
  GVariant* Prop(const std::string& path, const char* iface, const char* name) {
    if (!Open()) return nullptr;
    GVariant* reply = nullptr;
    if (!bus_.Call(kService, path.c_str(), kPropertiesIface, "Get", g_variant_new("(ss)", iface, name), "(v)",
                   &reply)) {
      return nullptr;
    }
    GVariant* boxed = g_variant_get_child_value(reply, 0);
    GVariant* value = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return value;
  }
  // A property of one type; false (out untouched) when it is missing or of another type.
  template <class T, class Get>
  bool PropOf(const std::string& path, const char* iface, const char* name, const GVariantType* type, Get get,
              T& out) {
    GVariant* v = Prop(path, iface, name);
    const bool ok = v != nullptr && g_variant_is_of_type(v, type);
    if (ok) out = get(v);
    if (v != nullptr) g_variant_unref(v);
    return ok;
  }
  static std::string TextOf(GVariant* v) { return g_variant_get_string(v, nullptr); }
  std::string PropPath(const std::string& path, const char* iface, const char* name) {
    std::string s;
    PropOf(path, iface, name, G_VARIANT_TYPE_OBJECT_PATH, TextOf, s);
    return s;
  }
  std::string PropString(const std::string& path, const char* iface, const char* name) {
    std::string s;
    PropOf(path, iface, name, G_VARIANT_TYPE_STRING, TextOf, s);
    return s;
  }
  bool PropU32(const std::string& path, const char* iface, const char* name, uint32_t& out) {
    return PropOf(path, iface, name, G_VARIANT_TYPE_UINT32, g_variant_get_uint32, out);
  }
  bool PropBool(const std::string& path, const char* iface, const char* name, bool& out) {
    return PropOf(path, iface, name, G_VARIANT_TYPE_BOOLEAN, [](GVariant* v) { return g_variant_get_boolean(v) != 0; },
                  out);
  }
  bool PropInt64(const std::string& path, const char* iface, const char* name, int64_t& out) {
    return PropOf(path, iface, name, G_VARIANT_TYPE_INT64, [](GVariant* v) { return static_cast<int64_t>(g_variant_get_int64(v)); }, out);
  }

  // The object paths of a reply "(ao)".
  std::vector<std::string> Paths(const char* path, const char* iface, const char* method) {
    std::vector<std::string> out;
    GVariant* reply = nullptr;
    if (!Open() || !bus_.Call(kService, path, iface, method, nullptr, "(ao)", &reply)) return out;
    GVariantIter* iter = nullptr;
    const gchar* item = nullptr;
    g_variant_get(reply, "(ao)", &iter);
    while (g_variant_iter_loop(iter, "&o", &item)) out.emplace_back(item);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
  }

  bool IsManaged(const std::string& device) {
    bool managed = false;
    uint32_t state = 0;
    if (!PropBool(device, kDeviceIface, "Managed", managed)) return false;
    if (PropU32(device, kDeviceIface, "State", state) && state == kDeviceStateUnmanaged) return false;
    return managed;
  }

  std::vector<std::string> WifiDevices(bool managedOnly) {
    std::vector<std::string> out;
    for (const std::string& device : Paths(kManagerPath, kManagerIface, "GetDevices")) {
      uint32_t type = 0;
      if (!PropU32(device, kDeviceIface, "DeviceType", type) || type != kDeviceTypeWifi) continue;
      if (managedOnly && !IsManaged(device)) continue;
      out.push_back(device);
    }
    return out;
  }

  // The device of that interface name (a Wi-Fi one when wifiOnly).
  std::string DeviceOf(const std::string& adapter, bool wifiOnly) {
    const std::vector<std::string> devices =
        wifiOnly ? WifiDevices(true) : Paths(kManagerPath, kManagerIface, "GetDevices");
    for (const std::string& device : devices) {
      if (PropString(device, kDeviceIface, "Interface") == adapter) return device;
    }
    return std::string();
  }

  void RequestScanAndWait(const std::string& device) {
    int64_t before = -1;
    PropInt64(device, kWirelessIface, "LastScan", before);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    // A scan may be refused (one ran a moment ago, the device is busy): the list is read as it is.
    if (!bus_.Call(kService, device.c_str(), kWirelessIface, "RequestScan", g_variant_new("(a{sv})", &options),
                   nullptr, nullptr)) {
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.scanWaitMs);
    for (;;) {
      int64_t now = before;
      if (!PropInt64(device, kWirelessIface, "LastScan", now) || now != before) return;
      if (std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.scanPollMs));
    }
  }

  struct ApFacts {
    std::string ssid;
    int strength = 0;
    ApSecurity security;
    int channel = 0;
  };
  bool ReadAp(const std::string& ap, ApFacts& out) {
    GVariant* reply = nullptr;
    if (!bus_.Call(kService, ap.c_str(), kPropertiesIface, "GetAll", g_variant_new("(s)", kApIface), "(a{sv})",
                   &reply)) {
      return false;
    }
    GVariant* props = g_variant_get_child_value(reply, 0);
    GVariant* ssid = g_variant_lookup_value(props, "Ssid", G_VARIANT_TYPE_BYTESTRING);
    out.ssid = BytesOf(ssid);
    if (ssid != nullptr) g_variant_unref(ssid);
    guchar strength = 0;
    g_variant_lookup(props, "Strength", "y", &strength);
    out.strength = strength;
    guint32 flags = 0, wpa = 0, rsn = 0, frequency = 0;
    g_variant_lookup(props, "Flags", "u", &flags);
    g_variant_lookup(props, "WpaFlags", "u", &wpa);
    g_variant_lookup(props, "RsnFlags", "u", &rsn);
    g_variant_lookup(props, "Frequency", "u", &frequency);
    out.security = ClassifyAccessPoint(flags, wpa, rsn);
    out.channel = ChannelFromFrequency(frequency);
    g_variant_unref(props);
    g_variant_unref(reply);
    return true;
  }

  // One entry per SSID: the strongest access point of that name (the first seen on a tie).
  void ReadAccessPoints(const std::string& device, std::vector<AccessPoint>& out) {
    const std::string adapter = PropString(device, kDeviceIface, "Interface");
    for (const std::string& ap : Paths(device.c_str(), kWirelessIface, "GetAllAccessPoints")) {
      ApFacts f;
      if (!ReadAp(ap, f) || f.ssid.empty()) continue;
      AccessPoint entry;
      entry.adapter = adapter;
      entry.ssid = f.ssid;
      entry.signal = f.strength;
      entry.secured = f.security.secured;
      entry.auth = f.security.auth;
      entry.cipher = f.security.cipher;
      entry.channel = f.channel;
      bool merged = false;
      for (AccessPoint& seen : out) {
        if (seen.adapter == entry.adapter && seen.ssid == entry.ssid) {
          if (entry.signal > seen.signal) seen = entry;
          merged = true;
          break;
        }
      }
      if (!merged) out.push_back(entry);
    }
  }

  bool FindAccessPoint(const std::string& device, const std::string& ssid, std::string& path, ApSecurity& security) {
    int best = -1;
    for (const std::string& ap : Paths(device.c_str(), kWirelessIface, "GetAllAccessPoints")) {
      ApFacts f;
      if (!ReadAp(ap, f) || f.ssid != ssid || f.strength <= best) continue;
      best = f.strength;
      path = ap;
      security = f.security;
    }
    return best >= 0;
  }

  Settings SettingsOf(const std::string& connection) {
    GVariant* reply = nullptr;
    if (!bus_.Call(kService, connection.c_str(), kConnectionIface, "GetSettings", nullptr, "(a{sa{sv}})", &reply)) {
      return Settings();
    }
    GVariant* dict = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    return Settings(dict);
  }

  // The saved Wi-Fi connections, or only those of one SSID.
  std::vector<SavedConnection> Saved(const std::string* ssid = nullptr) {
    std::vector<SavedConnection> out;
    for (const std::string& path : Paths(kSettingsPath, kSettingsIface, "ListConnections")) {
      Settings s = SettingsOf(path);
      if (s.String("connection", "type") != "802-11-wireless") continue;
      if (ssid != nullptr && s.Bytes("802-11-wireless", "ssid") != *ssid) continue;
      out.push_back({path, s.String("connection", "id"), s.IsOurs()});
    }
    return out;
  }
  std::vector<SavedConnection> SavedFor(const std::string& ssid) { return Saved(&ssid); }

  // The key NetworkManager keeps for a saved connection; "" when none or refused.
  std::string Secret(const std::string& connection) {
    GVariant* reply = nullptr;
    if (!bus_.Call(kService, connection.c_str(), kConnectionIface, "GetSecrets", g_variant_new("(s)", kSecuritySetting),
                   "(a{sa{sv}})", &reply)) {
      return std::string();
    }
    Settings secrets(g_variant_get_child_value(reply, 0));
    g_variant_unref(reply);
    return secrets.Key();
  }

  int Activate(const std::string& connection, const std::string& device, const std::string& ap) {
    GVariant* reply = nullptr;
    if (!bus_.Call(kService, kManagerPath, kManagerIface, "ActivateConnection",
                   g_variant_new("(ooo)", connection.c_str(), device.c_str(), ap.c_str()), "(o)", &reply)) {
      return HOPLINE_ERR_FAILED;
    }
    g_variant_unref(reply);
    return 1;
  }

  bool Delete(const std::string& connection) {
    return bus_.Call(kService, connection.c_str(), kConnectionIface, "Delete", nullptr, nullptr, nullptr);
  }

  int AddAndActivate(const std::string& ssid, const std::string& key, const ApSecurity& security,
                     const std::string& device, const std::string& ap) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));

    GVariantBuilder connection;
    g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
    const std::string id = ValidUtf8(ssid);
    const std::string permission = "user:" + UserName() + ":";
    const gchar* permissions[] = {permission.c_str(), nullptr};
    g_variant_builder_add(&connection, "{sv}", "id", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&connection, "{sv}", "type", g_variant_new_string("802-11-wireless"));
    g_variant_builder_add(&connection, "{sv}", "permissions", g_variant_new_strv(permissions, -1));
    // The receiver's network is joined when the sender asks, not whenever it is in range.
    g_variant_builder_add(&connection, "{sv}", "autoconnect", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&all, "{sa{sv}}", "connection", &connection);

    GVariantBuilder wireless;
    g_variant_builder_init(&wireless, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&wireless, "{sv}", "ssid", ByteArray(ssid));
    g_variant_builder_add(&wireless, "{sv}", "mode", g_variant_new_string("infrastructure"));
    g_variant_builder_add(&all, "{sa{sv}}", "802-11-wireless", &wireless);

    if (security.secured) {
      GVariantBuilder sec;
      g_variant_builder_init(&sec, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&sec, "{sv}", "key-mgmt", g_variant_new_string(security.keyMgmt));
      if (std::string(security.keyMgmt) == "none") {
        g_variant_builder_add(&sec, "{sv}", "wep-key0", g_variant_new_string(key.c_str()));
        g_variant_builder_add(&sec, "{sv}", "wep-key-type", g_variant_new_uint32(1));  // a key, not a passphrase
        g_variant_builder_add(&sec, "{sv}", "wep-key-flags", g_variant_new_uint32(0));
      } else {
        g_variant_builder_add(&sec, "{sv}", "psk", g_variant_new_string(key.c_str()));
        g_variant_builder_add(&sec, "{sv}", "psk-flags", g_variant_new_uint32(0));  // kept by NetworkManager
      }
      g_variant_builder_add(&all, "{sa{sv}}", kSecuritySetting, &sec);
    }

    GVariantBuilder user;
    g_variant_builder_init(&user, G_VARIANT_TYPE("a{sv}"));
    GVariantBuilder data;
    g_variant_builder_init(&data, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&data, "{ss}", kOwnConnectionTag, "1");
    g_variant_builder_add(&user, "{sv}", "data", g_variant_builder_end(&data));
    g_variant_builder_add(&all, "{sa{sv}}", "user", &user);

    GVariant* reply = nullptr;
    if (!bus_.Call(kService, kManagerPath, kManagerIface, "AddAndActivateConnection",
                   g_variant_new("(a{sa{sv}}oo)", &all, device.c_str(), ap.c_str()), "(oo)", &reply)) {
      return HOPLINE_ERR_FAILED;
    }
    g_variant_unref(reply);
    return 1;
  }

  std::string address_;
  NetworkManagerOptions options_;
  plat::dbus::SystemBus bus_;
  std::vector<AccessPoint> known_;
  bool scanned_ = false;
};

}  // namespace

ApSecurity ClassifyAccessPoint(uint32_t flags, uint32_t wpaFlags, uint32_t rsnFlags) {
  ApSecurity s;
  for (const SecurityRow& row : kSecurityTable) {
    const uint32_t family = row.rsn ? rsnFlags : wpaFlags;
    if ((family & row.keyMgmtFlag) == 0) continue;
    s.secured = true;
    s.auth = row.auth;
    s.cipher = (family & kSecPairCcmp) ? 4 : (family & kSecPairTkip) ? 2 : 4;
    s.keyMgmt = row.keyMgmt != nullptr ? row.keyMgmt : "";
    s.joinable = row.keyMgmt != nullptr;
    return s;
  }
  if (flags & kApFlagPrivacy) {
    s.secured = true;
    s.cipher = 0x101;
    s.keyMgmt = "none";
  }
  return s;
}

int ChannelFromFrequency(uint32_t mhz) {
  if (mhz == 2484) return 14;
  if (mhz >= 2412 && mhz <= 2472) return static_cast<int>(mhz - 2407) / 5;
  if (mhz >= 5160 && mhz <= 5885) return static_cast<int>(mhz - 5000) / 5;
  if (mhz >= 5955 && mhz <= 7115) return static_cast<int>(mhz - 5950) / 5;
  return 0;
}

std::unique_ptr<HoplineBackend> MakeNetworkManagerBackend(const std::string& busAddress,
                                                          NetworkManagerOptions options) {
  return std::make_unique<NetworkManagerBackend>(busAddress, options);
}

std::string SystemBusAddress() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  std::string out = address != nullptr ? address : "";
  g_free(address);
  return out;
}

void UseSystemNetworkManager() {
  const char* script = std::getenv("HIX_HOPLINE_SCRIPT");
  if (script != nullptr && *script != '\0') return;
  SetHoplineBackend(std::shared_ptr<HoplineBackend>(MakeNetworkManagerBackend(SystemBusAddress())));
}

}  // namespace plat::hopline
