#include "platform/net/Adapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <mutex>

namespace plat::net {

namespace {
std::mutex g_sourceLock;
AdapterSource g_source;  // empty: the system's
}  // namespace

int ReadSystemAdapterAddresses(std::vector<AdapterAddress>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
    if (ifa->ifa_flags & IFF_LOOPBACK) continue;
    AdapterAddress entry;
    entry.address = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr;
    if (ifa->ifa_netmask != nullptr && ifa->ifa_netmask->sa_family == AF_INET) {
      entry.mask = reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr;
    }
    out.push_back(entry);
  }
  freeifaddrs(list);
  return 0;
}

int ReadSystemInterfaces(std::vector<NetInterface>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_name == nullptr || (ifa->ifa_flags & IFF_LOOPBACK) || !(ifa->ifa_flags & IFF_UP)) continue;
    NetInterface* known = nullptr;
    for (NetInterface& i : out) {
      if (i.name == ifa->ifa_name) known = &i;
    }
    if (known == nullptr) {
      out.push_back({ifa->ifa_name, 0});
      known = &out.back();
    }
    if (known->address == 0 && ifa->ifa_addr != nullptr && ifa->ifa_addr->sa_family == AF_INET) {
      known->address = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr;
    }
  }
  freeifaddrs(list);
  return 0;
}

int ReadInterfaceNames(std::vector<std::string>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_name == nullptr || (ifa->ifa_flags & IFF_LOOPBACK)) continue;
    bool known = false;
    for (const std::string& name : out) known = known || name == ifa->ifa_name;
    if (!known) out.emplace_back(ifa->ifa_name);
  }
  freeifaddrs(list);
  return 0;
}

int ReadAdapterAddresses(std::vector<AdapterAddress>& out) {
  AdapterSource source;
  {
    std::lock_guard<std::mutex> hold(g_sourceLock);
    source = g_source;
  }
  if (!source) return ReadSystemAdapterAddresses(out);
  out.clear();
  return source(out);
}

void SetAdapterSource(AdapterSource source) {
  std::lock_guard<std::mutex> hold(g_sourceLock);
  g_source = std::move(source);
}

}  // namespace plat::net
