#pragma once
// TCP sockets for the library's channels, in place of Winsock.
//
// Errors: every call that fails returns -1 (or kInvalidSocket) and leaves the
// system error number in LastSocketError(); the library stores it negated.
// Sends never raise SIGPIPE. Readiness is waited for with poll, so any number
// of sockets can be watched at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::net {

using Socket = int;
constexpr Socket kInvalidSocket = -1;

// The calling thread's last socket error (errno); 0 when none is known.
int LastSocketError();
// Sets the calling thread's last socket error (0 clears it).
void SetLastSocketError(int error);
// True for errors after which the same call may simply be tried again later.
bool IsRetryable(int error);

// A TCP socket (IPv4, close-on-exec), or kInvalidSocket.
Socket CreateTcpSocket();
// Closes a socket; 0 or -1. Closing kInvalidSocket does nothing and returns 0.
int CloseSocket(Socket s);

// Blocking or non-blocking mode (ioctlsocket FIONBIO); 0 or -1.
int SetBlocking(Socket s, bool blocking);

// Starts a connect to ipv4:port. On a non-blocking socket returns 0 when the
// connect is under way or already done; -1 when it failed at once (an address
// that is not dotted IPv4 text fails with EINVAL).
int StartConnect(Socket s, const std::string& ipv4, uint16_t port);
// The socket's pending error (SO_ERROR): 0 when a started connect succeeded,
// else the error number of the failed connect. Reading it clears it.
int PendingError(Socket s);

enum class Option {
  OobInline,      // SO_OOBINLINE
  NoDelay,        // TCP_NODELAY
  ReuseAddress,   // SO_REUSEADDR
  SendBuffer,     // SO_SNDBUF, bytes
  ReceiveBuffer,  // SO_RCVBUF, bytes
  Broadcast,      // SO_BROADCAST
};
// Sets an integer option; 0 or -1.
int SetOption(Socket s, Option option, int value);
// Reads an integer option; 0 or -1.
int GetOption(Socket s, Option option, int* value);

enum class TimeoutOption { Send, Receive };  // SO_SNDTIMEO, SO_RCVTIMEO
// Sets a blocking send or receive timeout in milliseconds (0 = none); 0 or -1.
int SetTimeout(Socket s, TimeoutOption which, int milliseconds);

// Readiness bits for Wait.
enum : short { kReadable = 1, kWritable = 2, kFailed = 4 };

struct WaitEntry {
  Socket socket = kInvalidSocket;  // kInvalidSocket entries are skipped
  short want = 0;                  // kReadable and/or kWritable
  short ready = 0;                 // filled in: what the socket is ready for; kFailed on error or hang-up
};
// Waits up to timeoutMs (negative = forever) until one of the sockets is ready.
// Returns the number of ready entries, 0 on time-out (an interrupted wait also
// counts as a time-out), -1 on error. A socket whose connect failed reports
// kFailed, and kWritable when that was wanted.
int Wait(std::vector<WaitEntry>& entries, int timeoutMs);
// One socket: 1 ready, 0 time-out, -1 error.
int WaitReadable(Socket s, int timeoutMs);
int WaitWritable(Socket s, int timeoutMs);

// Flags for Send and Receive (ours; translated to the system's).
constexpr int kPeek = 0x2;        // keep the bytes for the next read (MSG_PEEK)
constexpr int kDontWait = 0x100;  // return at once when nothing can be done (MSG_DONTWAIT)
// Sends bytes; the number sent or -1. Never raises SIGPIPE.
long Send(Socket s, const void* data, size_t length, int flags);
// One piece of a message for SendParts.
struct SendPart {
  const void* data;
  size_t length;
};
// Sends the pieces one after the other as one stream of bytes, without
// joining them first; the number of bytes sent (possibly fewer than all) or
// -1. At most kMaxSendParts pieces. Never raises SIGPIPE.
constexpr size_t kMaxSendParts = 16;
long SendParts(Socket s, const SendPart* parts, size_t count, int flags);
// Receives bytes; the number received, 0 when the peer has closed, or -1.
long Receive(Socket s, void* buffer, size_t length, int flags);

// Listening TCP socket on ipv4:port (port 0 = any free port), with SO_REUSEADDR;
// kInvalidSocket on failure.
Socket ListenTcp(const std::string& ipv4, uint16_t port, int backlog);
// The steps of ListenTcp one by one, for callers that report each step's
// failure: binds to ipv4:port; starts listening. 0 or -1.
int Bind(Socket s, const std::string& ipv4, uint16_t port);
int Listen(Socket s, int backlog);
// The system's largest listen backlog (SOMAXCONN).
int MaxBacklog();
// Accepts a connection (close-on-exec); kInvalidSocket on failure. Addresses are
// optional outputs, the IPv4 address in network order.
Socket Accept(Socket listener, uint32_t* peerAddress, uint16_t* peerPort);

// The local or peer address of a socket (IPv4 in network order, port in host
// order); 0 or -1.
int LocalAddress(Socket s, uint32_t* address, uint16_t* port);
int PeerAddress(Socket s, uint32_t* address, uint16_t* port);

// Dotted text of an IPv4 address in network order.
std::string FormatIPv4(uint32_t networkOrder);
// Parses dotted IPv4 text into network order; false when it is not one.
bool ParseIPv4(const std::string& text, uint32_t* networkOrder);

}  // namespace plat::net
