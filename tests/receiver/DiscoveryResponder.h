#pragma once
// The receiver's side of the search: UDP sockets on the search ports that
// answer every "ZEPS" probe with a scripted list of datagrams (a well-formed
// announcement, one twice, a short, long or badly marked one, ...) sent back
// to the probe's source address and port.
//
// Sockets are made in the network namespace of the thread that calls Open, so
// a test opens each responder inside a namespace of its own (TestLan::RunIn).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hixemu {

// The fields of a 128-byte announcement, encoded big-endian.
struct Announcement {
  uint32_t address = 0;  // written at offset 4, network order (the search replaces it with the real source)
  uint16_t commandPort = 3268;
  uint16_t imagePort = 515;
  uint16_t videoPort = 8000;
  uint16_t fourth = 0;
  std::string name = "Remote Box";  // cut to 40 bytes; exactly 40 leaves no terminator
  std::string text;                 // cut to 32 bytes
  uint16_t version = 0x0121;
  uint8_t defaultCode = 0;

  std::string Encode() const;
};

// Malformed variants of an encoded announcement.
std::string ShortReply(const std::string& encoded);     // one byte less
std::string LongReply(const std::string& encoded);      // one byte more
std::string BadMagicReply(const std::string& encoded);  // right size, "QLPX"

class DiscoveryResponder {
 public:
  struct Options {
    std::vector<uint16_t> ports = {1047, 1048, 1049};
    std::vector<std::string> replies;  // sent, in order, for every probe
    int maxAnsweredProbes = -1;        // -1: answer every probe
  };

  struct Datagram {
    uint16_t localPort = 0;  // the responder's port it arrived on
    uint32_t from = 0;       // network order
    uint16_t fromPort = 0;
    std::string bytes;
  };

  explicit DiscoveryResponder(Options options);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Binds every port in the calling thread's network namespace; 0 or the errno of the first failure.
  int Open();
  // Starts answering on a thread of its own.
  void Start();
  void Stop();

  // Every datagram received so far (probes and anything else).
  std::vector<Datagram> Received() const;
  // Waits until at least `count` probes have arrived.
  bool WaitProbes(size_t count, int timeoutMs) const;
  size_t Probes() const;

 private:
  void Loop();

  Options options_;
  std::vector<int> fds_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Datagram> received_;
  size_t probes_ = 0;
  int answered_ = 0;
};

}  // namespace hixemu
