#include "platform/firewall/Firewall.h"

#include <mutex>

#include "platform/win/ServiceScript.h"

namespace plat::firewall {

const SenderPort kSenderPorts[14] = {
    {kProtocolUdp, 1047}, {kProtocolUdp, 1048}, {kProtocolUdp, 1049}, {kProtocolTcp, 1040}, {kProtocolTcp, 1041},
    {kProtocolTcp, 1042}, {kProtocolTcp, 1043}, {kProtocolTcp, 1044}, {kProtocolTcp, 1045}, {kProtocolTcp, 1046},
    {kProtocolTcp, 1047}, {kProtocolTcp, 1048}, {kProtocolTcp, 1049}, {kProtocolTcp, 1050},
};

namespace {

std::mutex g_lock;
std::shared_ptr<FirewallBackend> g_backend;
std::shared_ptr<FirewallBackend> g_default;

}  // namespace

std::shared_ptr<FirewallBackend> Backend() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_backend != nullptr) return g_backend;
  if (!g_default) {
    auto lines = plat::win::ScriptedServiceLines("firewall", "dbus");
    if (!lines) {
      g_default = MakeFirewalldBackend();
    } else {
      auto scripted = std::make_unique<ScriptedFirewallBackend>();
      scripted->LoadLines(*lines);
      g_default = std::move(scripted);
    }
  }
  return g_default;
}

std::shared_ptr<FirewallBackend> SetFirewallBackend(std::shared_ptr<FirewallBackend> backend) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::shared_ptr<FirewallBackend> previous = std::move(g_backend);
  g_backend = std::move(backend);
  return previous;
}

}  // namespace plat::firewall
