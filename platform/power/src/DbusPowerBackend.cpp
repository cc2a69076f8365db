// power-profiles-daemon and logind over D-Bus.
#include <unistd.h>

#include <map>
#include <memory>

#include "platform/dbus/SystemBus.h"
#include "platform/power/PowrProf.h"

namespace plat::power {

namespace {

constexpr const char* kPpdName = "net.hadess.PowerProfiles";
constexpr const char* kPpdPath = "/net/hadess/PowerProfiles";
constexpr const char* kPpdInterface = "net.hadess.PowerProfiles";
constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindInterface = "org.freedesktop.login1.Manager";

class DbusPowerBackend : public PowerBackend {
 public:
  ~DbusPowerBackend() override {
    for (auto& entry : inhibitors_) close(entry.second);
  }

  bool Available() override {
    plat::dbus::SystemBus bus;
    return bus.HasOwner(kPpdName);
  }

  bool Profiles(std::vector<std::string>& out) override {
    GVariant* value = Property("Profiles", "aa{sv}");
    if (value == nullptr) return false;
    out.clear();
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    GVariant* entry = nullptr;
    while ((entry = g_variant_iter_next_value(&iter)) != nullptr) {
      const gchar* name = nullptr;
      if (g_variant_lookup(entry, "Profile", "&s", &name) && name != nullptr) out.emplace_back(name);
      g_variant_unref(entry);
    }
    g_variant_unref(value);
    return true;
  }

  bool ActiveProfile(std::string& out) override {
    GVariant* value = Property("ActiveProfile", "s");
    if (value == nullptr) return false;
    out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return true;
  }

  bool HoldProfile(const std::string& profile, const std::string& reason, const std::string& applicationId,
                   uint32_t& cookie) override {
    // The daemon drops a hold when its connection goes: this one stays open until the release.
    auto bus = std::make_unique<plat::dbus::SystemBus>();
    GVariant* reply = nullptr;
    if (!bus->Call(kPpdName, kPpdPath, kPpdInterface, "HoldProfile",
                   g_variant_new("(sss)", profile.c_str(), reason.c_str(), applicationId.c_str()), "(u)", &reply)) {
      return false;
    }
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    holds_[cookie] = std::move(bus);
    return true;
  }

  bool ReleaseProfile(uint32_t cookie) override {
    auto it = holds_.find(cookie);
    if (it == holds_.end()) return false;
    bool ok = it->second->Call(kPpdName, kPpdPath, kPpdInterface, "ReleaseProfile", g_variant_new("(u)", cookie),
                               nullptr, nullptr);
    // Closing the connection releases the hold in any case.
    holds_.erase(it);
    (void)ok;
    return true;
  }

  bool Inhibit(const std::string& what, const std::string& who, const std::string& why, int& handle) override {
    plat::dbus::SystemBus bus;
    int fd = -1;
    if (!bus.Call(kLogindName, kLogindPath, kLogindInterface, "Inhibit",
                  g_variant_new("(ssss)", what.c_str(), who.c_str(), why.c_str(), "block"), "(h)", nullptr, nullptr,
                  &fd) ||
        fd < 0) {
      return false;
    }
    handle = nextHandle_++;
    inhibitors_[handle] = fd;
    return true;
  }

  void ReleaseInhibitor(int handle) override {
    auto it = inhibitors_.find(handle);
    if (it == inhibitors_.end()) return;
    close(it->second);
    inhibitors_.erase(it);
  }

 private:
  // The property's value (caller unrefs), or null.
  GVariant* Property(const char* name, const char* type) {
    plat::dbus::SystemBus bus;
    GVariant* reply = nullptr;
    if (!bus.Call(kPpdName, kPpdPath, "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", kPpdInterface, name), "(v)", &reply)) {
      return nullptr;
    }
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE(type))) {
      g_variant_unref(boxed);
      return nullptr;
    }
    return boxed;
  }

  std::map<uint32_t, std::unique_ptr<plat::dbus::SystemBus>> holds_;
  std::map<int, int> inhibitors_;  // handle -> descriptor
  int nextHandle_ = 1;
};

}  // namespace

std::unique_ptr<PowerBackend> MakeDbusPowerBackend() { return std::make_unique<DbusPowerBackend>(); }

}  // namespace plat::power
