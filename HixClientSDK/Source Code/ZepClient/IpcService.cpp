#include "IpcService.h"

#include <cstring>

namespace net = plat::net;

namespace zep {

IpcListenResult OpenIpcListener(uint16_t port) {
  IpcListenResult r;
  net::Socket s = net::CreateTcpSocket();
  if (s == net::kInvalidSocket) {
    r.failedAt = IpcStep::kSocket;
    r.error = net::LastSocketError();
    return r;
  }
  // Without it a quick reconnect finds the port still held by the last
  // connection's TIME_WAIT sockets and cannot bind.
  net::SetOption(s, net::Option::ReuseAddress, 1);
  IpcStep failed = IpcStep::kNone;
  if (net::Bind(s, kIpcAddress, port) != 0) {
    failed = IpcStep::kBind;
  } else if (net::Listen(s, net::MaxBacklog()) != 0) {
    failed = IpcStep::kListen;
  }
  if (failed != IpcStep::kNone) {
    r.failedAt = failed;
    r.error = net::LastSocketError();
    net::CloseSocket(s);
    return r;
  }
  // A client that gives up between the wait and the accept must not leave the
  // service blocked in accept.
  net::SetBlocking(s, false);
  r.socket = s;
  return r;
}

int ServeIpcClient(net::Socket listener, const PeerAddressSource& peerAddress, int waitMs, Logger* log) {
  const int ready = net::WaitReadable(listener, waitMs);
  if (ready <= 0) return ready;
  const net::Socket client = net::Accept(listener, nullptr, nullptr);
  HIX_LOG(log, LOG_DEBUG, "IpcThread accept socket: %d", client);
  if (client == net::kInvalidSocket) return net::IsRetryable(net::LastSocketError()) ? 0 : -1;
  net::SetOption(client, net::Option::NoDelay, 1);
  uint32_t address = 0;
  if (peerAddress && peerAddress(&address)) {
    HIX_LOG(log, LOG_DEBUG, "IpcThread send peer addr: %s %d", net::FormatIPv4(address).c_str(), 4);
    uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);  // already in network order
    net::SetTimeout(client, net::TimeoutOption::Send, 1000);
    net::Send(client, bytes, sizeof bytes, 0);
  }
  net::CloseSocket(client);
  return 1;
}

}  // namespace zep
