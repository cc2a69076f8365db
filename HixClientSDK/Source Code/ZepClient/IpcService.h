#pragma once
// The local IPC service: a TCP listener on the loopback address that tells any
// local program which receiver the command channel is connected to. Each
// client gets the receiver's IPv4 address as 4 bytes in network order and is
// then disconnected; it sends nothing and nothing it sends is read.
#include <cstdint>
#include <functional>

#include "Logger.h"
#include "platform/net/Socket.h"

namespace zep {

inline constexpr char kIpcAddress[] = "127.0.0.1";
constexpr uint16_t kIpcPort = 64517;
// The service polls its listener in steps of this length.
constexpr int kIpcPollMs = 30;

enum class IpcStep { kNone, kSocket, kBind, kListen };

struct IpcListenResult {
  plat::net::Socket socket = plat::net::kInvalidSocket;
  IpcStep failedAt = IpcStep::kNone;  // kNone: listening
  int error = 0;                      // the system error of the failed step
};

// A listener on 127.0.0.1:port (0 = any free port) with address reuse, so that
// a new connection can bind again at once after the previous one closed.
IpcListenResult OpenIpcListener(uint16_t port);

// The receiver's address for a client: IPv4 in network order; false when the
// command socket has none (closed meanwhile).
using PeerAddressSource = std::function<bool(uint32_t*)>;

// Waits up to waitMs for a local client and serves it: no Nagle delay, the 4
// address bytes, close. 1 a client was served (or its send failed), 0 none
// came, -1 the wait or the accept failed.
int ServeIpcClient(plat::net::Socket listener, const PeerAddressSource& peerAddress, int waitMs, Logger* log);

}  // namespace zep
