#pragma once
// A connection of our own to the system bus for the layers that talk to system
// services (power, firewall). Each object opens a private connection to the bus
// that $DBUS_SYSTEM_BUS_ADDRESS names (else the system's), so a test's private
// bus is used as soon as the variable points at it, and closing the object
// drops everything the service tied to the connection (a held profile).
//
// Calls block up to kCallTimeoutMs. Any thread may use its own object; one
// object is not for two threads at once.
#include <gio/gio.h>

#include <string>

namespace plat::dbus {

constexpr int kCallTimeoutMs = 5000;

// The outcome of one call: ok, or the D-Bus error's name and message.
struct CallError {
  std::string name;     // e.g. "org.freedesktop.DBus.Error.AccessDenied"
  std::string message;
};

class SystemBus {
 public:
  SystemBus() = default;
  ~SystemBus();
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  // false when there is no bus to connect to.
  bool Open();
  // The same on the bus at that D-Bus address (a layer that is handed its bus);
  // the object then never falls back to the system bus.
  bool OpenAddress(const std::string& address);
  bool IsOpen() const { return connection_ != nullptr; }
  // Whether the bus name has an owner (false without a bus).
  bool HasOwner(const char* busName);
  // The connection's unique name (":1.42"), empty when closed.
  std::string UniqueName() const;

  // Calls a method; args may be null (no arguments) and is consumed when
  // floating. On success *reply (when given) gets the reply tuple, which the
  // caller unrefs. inFd >= 0 is passed along as the call's one descriptor;
  // *outFd (when given) receives the reply's first descriptor, owned by the caller.
  bool Call(const char* busName, const char* path, const char* interface, const char* method, GVariant* args,
            const char* replyType, GVariant** reply, CallError* error = nullptr, int* outFd = nullptr);

 private:
  GDBusConnection* connection_ = nullptr;
  std::string address_;  // given by OpenAddress; empty: the system bus
};

// The first element of a reply tuple of that type ("s", "b", "u").
std::string ReplyString(GVariant* reply);
bool ReplyBool(GVariant* reply);

}  // namespace plat::dbus
