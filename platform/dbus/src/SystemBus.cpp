#include "platform/dbus/SystemBus.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace plat::dbus {

SystemBus::~SystemBus() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

bool SystemBus::Open() {
  if (connection_ != nullptr) return true;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (address == nullptr) return false;
  const bool opened = OpenAddress(address);
  g_free(address);
  return opened;
}

bool SystemBus::OpenAddress(const std::string& address) {
  if (connection_ != nullptr) return true;
  if (address.empty()) return false;
  address_ = address;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
  if (connection_ != nullptr) g_dbus_connection_set_exit_on_close(connection_, FALSE);
  return connection_ != nullptr;
}

std::string SystemBus::UniqueName() const {
  if (connection_ == nullptr) return std::string();
  const gchar* name = g_dbus_connection_get_unique_name(connection_);
  return name != nullptr ? name : "";
}

bool SystemBus::HasOwner(const char* busName) {
  GVariant* reply = nullptr;
  if (!Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", busName), "(b)", &reply)) {
    return false;
  }
  bool owned = ReplyBool(reply);
  g_variant_unref(reply);
  return owned;
}

bool SystemBus::Call(const char* busName, const char* path, const char* interface, const char* method,
                     GVariant* args, const char* replyType, GVariant** reply, CallError* error, int* outFd) {
  if (reply != nullptr) *reply = nullptr;
  if (outFd != nullptr) *outFd = -1;
  if (connection_ == nullptr && !(address_.empty() ? Open() : OpenAddress(address_))) {
    if (args != nullptr && g_variant_is_floating(args)) g_variant_unref(g_variant_ref_sink(args));
    if (error != nullptr) *error = {"org.freedesktop.DBus.Error.NoServer", "no system bus"};
    return false;
  }
  GError* failure = nullptr;
  GUnixFDList* received = nullptr;
  GVariant* result = g_dbus_connection_call_with_unix_fd_list_sync(
      connection_, busName, path, interface, method, args,
      replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      outFd != nullptr ? &received : nullptr, nullptr, &failure);
  if (result == nullptr) {
    if (error != nullptr) {
      gchar* remote = g_dbus_error_get_remote_error(failure);
      error->name = remote != nullptr ? remote : "org.freedesktop.DBus.Error.Failed";
      g_free(remote);
      g_dbus_error_strip_remote_error(failure);
      error->message = failure->message != nullptr ? failure->message : "";
    }
    g_error_free(failure);
    return false;
  }
  if (outFd != nullptr && received != nullptr && g_unix_fd_list_get_length(received) > 0) {
    *outFd = g_unix_fd_list_get(received, 0, nullptr);  // a duplicate of our own
  }
  if (received != nullptr) g_object_unref(received);
  if (reply != nullptr) {
    *reply = result;
  } else {
    g_variant_unref(result);
  }
  return true;
}

std::string ReplyString(GVariant* reply) {
  if (reply == nullptr || g_variant_n_children(reply) < 1) return std::string();
  GVariant* child = g_variant_get_child_value(reply, 0);
  std::string text = g_variant_is_of_type(child, G_VARIANT_TYPE_STRING) ? g_variant_get_string(child, nullptr) : "";
  g_variant_unref(child);
  return text;
}

bool ReplyBool(GVariant* reply) {
  if (reply == nullptr || g_variant_n_children(reply) < 1) return false;
  GVariant* child = g_variant_get_child_value(reply, 0);
  bool value = g_variant_is_of_type(child, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(child);
  g_variant_unref(child);
  return value;
}

}  // namespace plat::dbus
