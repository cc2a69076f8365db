#pragma once
// The HTTP side of the screen-video encoder: one listening socket on all IPv4
// addresses, any number of clients (up to a bound), each with a send queue of
// its own, all on one thread that only polls and never blocks.
//
// Threads: Listen, Start and End on the owner's thread; Publish from the
// encoder's thread; the join hook runs on the server's thread. A client that
// reads slowly, sends rubbish or nothing costs only its own queue and its own
// socket: the encoder never waits for a client.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace plat::strevo {

using Bytes = std::shared_ptr<const std::string>;

// What one client still has to receive. Data packets are whole chunks: one is
// sent whole or not at all, so the client's framing stays intact when packets
// are dropped.
class ClientQueue {
 public:
  explicit ClientQueue(size_t limitBytes) : m_limit(limitBytes) {}
  // Bytes that must arrive (answer head, ASF header); never dropped.
  void Push(Bytes bytes);
  // From now on the client takes data packets, beginning with a key frame.
  void StartStream() { m_streaming = m_waitingForKey = true; }
  bool Streaming() const { return m_streaming; }
  bool WaitingForKey() const { return m_waitingForKey; }
  // Offers one data packet. A client that waits for a key frame skips packets
  // until one holds a key frame's start. A packet that would take the queue
  // past its limit drops every packet not yet begun, and the client waits for
  // a key frame again; the result is true then.
  bool Offer(Bytes packet, bool keyFrameStart);
  // Drops every packet not yet begun and puts the end chunk behind what is left.
  void EndWith(Bytes endChunk);
  std::string_view Front() const;
  void Consumed(size_t n);
  bool Empty() const { return m_items.empty(); }
  size_t QueuedBytes() const { return m_bytes; }

 private:
  void DropUnstarted();

  size_t m_limit;
  struct Item {
    Bytes bytes;
    bool droppable;
  };
  std::deque<Item> m_items;
  size_t m_sentOfFront = 0;
  size_t m_bytes = 0;  // not yet sent
  bool m_streaming = false;
  bool m_waitingForKey = false;
};

class StreamServer {
 public:
  struct Limits {
    size_t maxRequestBytes = 8192;  // a longer request head is refused
    int requestTimeoutMs = 5000;    // a request head must be whole by then
    size_t queueBytes = 4u << 20;   // per client, see ClientQueue
    // The kernel's send buffer per client. Bounded, so that the queue above
    // (and its dropping) decides how far behind a client may fall; the
    // default still holds a second of the highest bit rate.
    int socketSendBytes = 256 * 1024;
    size_t maxClients = 32;         // further connections are closed at once
    int endFlushMs = 40;            // how long End tries to deliver the end chunk
  };
  // On the server's thread: a client asks for the stream (it joined, or it
  // fell behind and lost packets) and needs a key frame soon.
  using KeyFrameWanted = std::function<void()>;

  StreamServer();
  explicit StreamServer(Limits limits);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // 0, or the system error when the port cannot be listened on.
  int Listen(uint16_t port);
  // The port listened on (the one the system picked for port 0).
  uint16_t Port() const;
  // The '$H' chunk every client gets first; then the server thread runs.
  // 0, or the system error when the thread cannot be had.
  int Start(std::string headerChunk, KeyFrameWanted keyFrameWanted);
  // One '$D' chunk for every streaming client; ignored after End.
  void Publish(Bytes packet, bool keyFrameStart);
  // Gives every streaming client the end chunk with this reason, waits at most
  // Limits::endFlushMs for it to go out, then closes everything.
  void End(uint32_t reason);

  // Clients connected now (for tests).
  size_t ClientCount();

 private:
  struct Client;
  void Run();
  void Accept();
  void ReadRequest(Client& c);
  void Distribute();
  bool Write(Client& c);  // false: the client is gone
  void Finish();
  void WakeUp();

  Limits m_limits;
  int m_listen = -1;
  int m_wake = -1;  // eventfd
  std::thread m_thread;
  Bytes m_header;
  KeyFrameWanted m_keyFrameWanted;

  std::mutex m_lock;  // guards the fields below
  struct Published {
    Bytes packet;
    bool keyFrameStart;
  };
  std::vector<Published> m_inbox;
  bool m_ending = false;
  uint32_t m_endReason = 0;
  size_t m_clientCount = 0;

  // Server thread only.
  std::vector<std::unique_ptr<Client>> m_clients;
};

}  // namespace plat::strevo
