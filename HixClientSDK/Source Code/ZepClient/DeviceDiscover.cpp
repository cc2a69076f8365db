#include "DeviceDiscover.h"

#include "PumpMessages.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/net/Adapters.h"
#include "platform/net/Socket.h"
#include "platform/net/Udp.h"
#include "platform/win/LocalTime.h"

namespace {

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

std::string Dotted(uint32_t networkOrder) { return plat::net::FormatIPv4(networkOrder); }

struct BoundSocket {
  plat::net::UdpSocket socket;
  uint16_t port;
};

}  // namespace

void ReadDiscoverAdapters(std::set<uint32_t>& masks, std::set<uint32_t>& broadcasts) {
  masks.clear();
  broadcasts.clear();
  broadcasts.insert(kLimitedBroadcast);
  std::vector<plat::net::AdapterAddress> adapters;
  if (plat::net::ReadAdapterAddresses(adapters) != 0) return;
  for (const auto& a : adapters) {
    if (a.mask != 0) masks.insert(a.mask);
    broadcasts.insert(a.address | ~a.mask);
  }
}

int RunDeviceDiscover(QLErrorHandler& owner, std::vector<DevAnnounce>& out, const std::atomic<bool>* cancel,
                      bool stopAtFirst, uint16_t firstPort, uint16_t lastPort, int seconds) {
  Logger* log = owner.GetLogger();
  HIX_LOG(log, LOG_DEBUG, "DeviceDiscover %d %hu %hu %d", stopAtFirst ? 1 : 0, firstPort, lastPort, seconds);

  std::vector<BoundSocket> bound;
  for (uint32_t port = firstPort; port <= lastPort; ++port) {
    plat::net::UdpSocket s;
    if (s.Open() != 0) {
      return owner.SetError(-plat::net::UdpSocket::LastError(), L"", L"", __FILE__, __LINE__);
    }
    if (s.EnableBroadcast() != 0) {
      HIX_LOG(log, LOG_CRIT, "DeviceDiscover setsockopt(SO_BROADCAST) failed %d", plat::net::UdpSocket::LastError());
      continue;
    }
    if (s.Bind(static_cast<uint16_t>(port)) != 0) {
      HIX_LOG(log, LOG_WARN, "DeviceDiscover bind port# %hu failed %d", static_cast<uint16_t>(port),
              plat::net::UdpSocket::LastError());
      continue;
    }
    bound.push_back(BoundSocket{std::move(s), static_cast<uint16_t>(port)});
  }
  if (bound.empty()) {
    std::wstring range = L"[" + std::to_wstring(firstPort) + L", " + std::to_wstring(lastPort) + L"]";
    return owner.SetError(HIXERR_NO_BROADCAST_SOCKET, range, L"", __FILE__, __LINE__);
  }

  std::set<uint32_t> masks, broadcasts;
  ReadDiscoverAdapters(masks, broadcasts);
  for (uint32_t b : broadcasts) {
    HIX_LOG(log, LOG_DEBUG, "DeviceDiscover candidate broadcast subnet: %s", Dotted(b).c_str());
  }

  std::vector<const plat::net::UdpSocket*> watched;
  for (size_t i = 0; i < bound.size() && i < kDiscoverMaxSockets; ++i) watched.push_back(&bound[i].socket);

  out.clear();
  std::set<uint32_t> seen;
  const uint64_t start = plat::win::MonotonicMs();
  const uint64_t window = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000u : 0;
  size_t nextSender = 0;
  bool sentOnce = false;
  uint64_t lastSend = 0;
  std::vector<bool> ready;

  while (plat::win::MonotonicMs() - start <= window) {
    if (cancel && cancel->load()) break;

    uint64_t now = plat::win::MonotonicMs();
    if (!sentOnce || now - lastSend > static_cast<uint64_t>(kDiscoverProbeIntervalMs)) {
      BoundSocket& sender = bound[nextSender];
      for (uint32_t b : broadcasts) {
        long sent = sender.socket.SendTo(kDiscoveryProbe, sizeof kDiscoveryProbe, b, sender.port);
        if (sent != static_cast<long>(sizeof kDiscoveryProbe)) {
          HIX_LOG(log, LOG_WARN, "DeviceDiscover sendto failed %d %hu %d", static_cast<int>(sent), sender.port,
                  plat::net::UdpSocket::LastError());
        }
      }
      nextSender = (nextSender + 1) % bound.size();
      lastSend = plat::win::MonotonicMs();
      sentOnce = true;
    }

    int count = plat::net::WaitDatagrams(watched, 0, ready);
    if (count < 0) return owner.SetError(-plat::net::UdpSocket::LastError(), L"", L"", __FILE__, __LINE__);
    if (count == 0) {
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(kDiscoverIdleSleepMs));
      continue;
    }

    for (size_t i = 0; i < watched.size(); ++i) {
      if (!ready[i]) continue;
      const uint16_t port = bound[i].port;
      DevAnnounce record;
      uint32_t source = 0;
      long got = bound[i].socket.ReceiveFrom(record.bytes, kDevAnnounceSize, &source, nullptr);
      int error = got < 0 ? plat::net::UdpSocket::LastError() : 0;
      record.SetAddress(source);
      if (got >= 4 && std::memcmp(record.bytes, kDiscoveryProbe, 4) == 0) continue;
      if (got <= 0) {
        HIX_LOG(log, LOG_NOTICE, "DeviceDiscover recvfrom failed %d %d %hu", static_cast<int>(got), error, port);
        continue;
      }
      if (got != static_cast<long>(kDevAnnounceSize) || !record.HasMagic()) {
        HIX_LOG(log, LOG_NOTICE, "DeviceDiscover header mismatch %d 0x%02x 0x%02x 0x%02x 0x%02x %hu",
                static_cast<int>(got), record.bytes[0], record.bytes[1], record.bytes[2], record.bytes[3], port);
        continue;
      }
      const std::string from = Dotted(source);
      if (seen.count(source)) {
        HIX_LOG(log, LOG_DEBUG, "DeviceDiscover got duplicate IP %s %hu", from.c_str(), port);
        continue;
      }
      if (!masks.empty()) {
        bool local = false;
        for (uint32_t m : masks) {
          if (broadcasts.count(source | ~m)) {
            local = true;
            break;
          }
        }
        if (!local) {
          HIX_LOG(log, LOG_NOTICE, "DeviceDiscover got out of subnet IP: %s", from.c_str());
          continue;
        }
      }
      HIX_LOG(log, LOG_INFO, "DeviceDiscover got new IP %s %hu", from.c_str(), port);
      seen.insert(source);
      DevAnnounceToHostOrder(record);
      out.push_back(record);
      if (stopAtFirst) {
        owner.SetError(0, L"", L"", __FILE__, __LINE__);
        return 0;
      }
    }
  }
  owner.SetError(0, L"", L"", __FILE__, __LINE__);
  return 0;
}
