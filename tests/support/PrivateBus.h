#pragma once
// A private D-Bus bus for one test, standing in for the system bus: a
// dbus-daemon of the test's own, with python3-dbusmock services on it. The
// process's DBUS_SYSTEM_BUS_ADDRESS points at it while the object lives, so
// the layers under test reach the mocks and never the machine's services.
// Everything started is stopped by its own process id at the end.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hixtest {

class PrivateBus {
 public:
  PrivateBus() {
    const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (old != nullptr) savedAddress_ = old, hadAddress_ = true;
    FILE* out = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (out == nullptr) return;
    char line[512];
    if (fgets(line, sizeof line, out) != nullptr) address_ = Trim(line);
    if (fgets(line, sizeof line, out) != nullptr) daemonPid_ = atoi(line);
    pclose(out);
    if (!address_.empty()) setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    for (pid_t pid : mocks_) Stop(pid);
    if (daemonPid_ > 0) kill(daemonPid_, SIGTERM);
    if (hadAddress_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_.c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Ok() const { return !address_.empty() && daemonPid_ > 0; }
  const std::string& Address() const { return address_; }

  // python3 -m dbusmock --system ARGS...; waits until busName has an owner.
  bool StartMock(const std::string& busName, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--system"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    mocks_.push_back(pid);
    return WaitOwner(busName, true);
  }
  // Starts a template (power_profiles_daemon, logind) by its template name.
  bool StartTemplate(const std::string& busName, const std::string& name, const std::string& parameters = "") {
    std::vector<std::string> args = {"--template", name};
    if (!parameters.empty()) args.insert(args.end(), {"--parameters", parameters});
    return StartMock(busName, args);
  }

  // A call on the bus; the reply tuple (caller unrefs) or null with *error set.
  GVariant* Call(const char* busName, const char* path, const char* interface, const char* method, GVariant* args,
                 std::string* error = nullptr) {
    GDBusConnection* c = Connect();
    if (c == nullptr) return nullptr;
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(c, busName, path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    if (reply == nullptr && failure != nullptr) {
      if (error != nullptr) *error = failure->message;
      g_error_free(failure);
    }
    g_object_unref(c);
    return reply;
  }

  bool HasOwner(const std::string& busName) {
    GVariant* r = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                       g_variant_new("(s)", busName.c_str()));
    bool owned = false;
    if (r != nullptr) g_variant_get(r, "(b)", &owned), g_variant_unref(r);
    return owned;
  }
  bool WaitOwner(const std::string& busName, bool owned, int timeoutMs = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (HasOwner(busName) == owned) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The unique names on the bus whose process is `pid`.
  std::vector<std::string> NamesOfProcess(pid_t pid) {
    std::vector<std::string> names;
    GVariant* r = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
    if (r == nullptr) return names;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(r, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name)) {
      if (name[0] != ':') continue;
      GVariant* p = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", name));
      if (p == nullptr) continue;
      guint32 owner = 0;
      g_variant_get(p, "(u)", &owner);
      g_variant_unref(p);
      if (static_cast<pid_t>(owner) == pid) names.emplace_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(r);
    return names;
  }

  // The method names and arguments (printed as GVariant text) that a mock
  // object has been called with, in order.
  struct MockCall {
    std::string method;
    std::string args;  // e.g. "['public', '1047', 'udp', 0]"
  };
  std::vector<MockCall> Calls(const char* busName, const char* path) {
    std::vector<MockCall> calls;
    GVariant* r = Call(busName, path, "org.freedesktop.DBus.Mock", "GetCalls", nullptr);
    if (r == nullptr) return calls;
    GVariant* list = g_variant_get_child_value(r, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      GVariant* entry = g_variant_get_child_value(list, i);
      GVariant* method = g_variant_get_child_value(entry, 1);
      GVariant* args = g_variant_get_child_value(entry, 2);
      std::string text;
      for (gsize k = 0; k < g_variant_n_children(args); ++k) {
        GVariant* boxed = g_variant_get_child_value(args, k);
        GVariant* value = g_variant_get_variant(boxed);
        gchar* printed = g_variant_print(value, FALSE);
        text += (k > 0 ? ", " : "") + std::string(printed);
        g_free(printed);
        g_variant_unref(value);
        g_variant_unref(boxed);
      }
      calls.push_back({g_variant_get_string(method, nullptr), "[" + text + "]"});
      g_variant_unref(args);
      g_variant_unref(method);
      g_variant_unref(entry);
    }
    g_variant_unref(list);
    g_variant_unref(r);
    return calls;
  }

  // Adds methods to a mock object: each {name, in signature, out signature, python code}.
  struct MockMethod {
    std::string name, in, out, code;
  };
  bool AddMethods(const char* busName, const char* path, const char* interface,
                  const std::vector<MockMethod>& methods, std::string* error = nullptr) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ssss)"));
    for (const MockMethod& m : methods) {
      g_variant_builder_add(&b, "(ssss)", m.name.c_str(), m.in.c_str(), m.out.c_str(), m.code.c_str());
    }
    GVariant* r = Call(busName, path, "org.freedesktop.DBus.Mock", "AddMethods",
                       g_variant_new("(sa(ssss))", interface, &b), error);
    if (r == nullptr) return false;
    g_variant_unref(r);
    return true;
  }

  // Stops one mock (by its order of start), waiting for its name to go.
  void StopMock(size_t which) {
    if (which < mocks_.size() && mocks_[which] > 0) {
      Stop(mocks_[which]);
      mocks_[which] = 0;
    }
  }

 private:
  static std::string Trim(const char* s) {
    std::string t(s);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }
  static void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  GDBusConnection* Connect() {
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, nullptr);
  }

  std::string address_;
  pid_t daemonPid_ = 0;
  std::vector<pid_t> mocks_;
  std::string savedAddress_;
  bool hadAddress_ = false;
};

}  // namespace hixtest
