#pragma once
// The receiver's side of a framed TCP channel, for tests.
//
// A FramedPeer listens on a loopback port (an ephemeral one unless a fixed port
// is asked for, which only a test in its own network namespace may do), accepts
// every connection, splits what each client sends into frames of the channel's
// format (prefix, code byte, the code's parameter bytes), other known messages
// (a second prefix with a fixed body) and stray bytes, and records all of it.
// It answers requests from a script: a value, after a delay, not at all, split
// byte by byte, behind garbage bytes; and it sends events or raw bytes on demand.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hixemu {

// The number of parameter bytes that follow a code, given the ones received so
// far (a variable-length frame can tell its length from a header field). Called
// again as bytes arrive until the count is covered.
using ParamLength = std::function<size_t(const std::string& soFar)>;

ParamLength FixedLength(size_t n);

struct FrameFormat {
  std::string prefix;                               // e.g. "zepcmd" and two zero bytes
  std::map<uint8_t, ParamLength> params;            // codes not listed carry no parameters
  std::vector<std::pair<std::string, size_t>> messages;  // other prefixes, each with a fixed body length
};

// The command channel's framing: "zepcmd", two zero bytes.
std::string CommandPrefix();

struct Record {
  enum Kind { kFrame, kMessage, kGarbage };
  Kind kind = kFrame;
  uint8_t code = 0;     // kFrame
  std::string prefix;   // kMessage: which prefix
  std::string data;     // parameters, message body or the stray bytes
  int connection = 0;   // 0 for the first accepted connection, then 1, ...
  uint64_t atMs = 0;    // monotonic
};

// Bytes to send and how.
struct Send {
  Send(std::string b = std::string(), int delay = 0, int gap = -1, std::string junk = std::string())
      : bytes(std::move(b)), delayMs(delay), splitGapMs(gap), garbage(std::move(junk)) {}
  std::string bytes;
  int delayMs = 0;        // wait this long first (from the request, for answers)
  int splitGapMs = -1;    // >= 0: one byte per write, this many ms apart
  std::string garbage;    // bytes sent in front of the frame
};

// Answers to a request: an empty list answers nothing. Several sends go out in
// order (an event before the answer, two answers, ...).
using Script = std::vector<Send>;

class FramedPeer {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 0;       // 0: any free port
    std::string greeting;    // sent on every accepted connection at once
  };

  explicit FramedPeer(FrameFormat format);
  FramedPeer(FrameFormat format, Options options);
  ~FramedPeer();
  FramedPeer(const FramedPeer&) = delete;
  FramedPeer& operator=(const FramedPeer&) = delete;

  bool Listening() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }
  const FrameFormat& Format() const { return format_; }

  // A whole frame of this channel's format.
  std::string Frame(uint8_t code, const std::string& params = std::string()) const;

  // The next request with this code gets this script (queued, used once each).
  void AnswerOnce(uint8_t code, Script script);
  // Every request with this code that finds no queued script gets this one.
  void AnswerAlways(uint8_t code, Script script);
  // Called on the peer's thread for every record, after any scripted answer.
  void OnRecord(std::function<void(const Record&, FramedPeer&)> hook);
  // Further hooks beside that one, called after it in the order added; the id
  // removes one again.
  int AddRecordHook(std::function<void(const Record&, FramedPeer&)> hook);
  void RemoveRecordHook(int id);

  // Sends on the newest open connection; false when there is none.
  bool Push(Send send);
  bool PushBytes(const std::string& bytes) { return Push(Send{bytes}); }

  // Waits (up to timeoutMs) until connection number `index` has been accepted,
  // until at least `count` frames (kFrame records) have arrived, or until
  // connection `index` has been closed by the client.
  bool WaitConnection(int index, int timeoutMs);
  bool WaitFrames(size_t count, int timeoutMs);
  bool WaitClosed(int index, int timeoutMs);
  // Waits until every accepted connection has been closed by the client.
  bool WaitAllClosed(int timeoutMs);

  std::vector<Record> Records() const;
  std::vector<Record> Frames() const;
  int Connections() const;
  int OpenConnections() const;

  // Closes every accepted connection from this side (the client sees the end).
  void CloseConnections();
  // Stops accepting: later connects are refused.
  void StopListening();

 private:
  struct Conn;
  struct Job {
    uint64_t due;
    uint64_t seq;
    std::shared_ptr<Conn> conn;
    Send send;
  };

  void IoLoop();
  void WriterLoop();
  void Accept();
  void ReadFrom(const std::shared_ptr<Conn>& conn);
  void Parse(const std::shared_ptr<Conn>& conn);
  void FlushGarbage(Conn& conn, std::vector<Record>& out);
  void Schedule(const std::shared_ptr<Conn>& conn, Send send, uint64_t from);
  void Deliver(const Record& r, const std::shared_ptr<Conn>& conn);
  void CloseConn(const std::shared_ptr<Conn>& conn);
  void Wake();

  FrameFormat format_;
  Options options_;
  int listener_ = -1;
  uint16_t port_ = 0;
  int wakePipe_[2] = {-1, -1};

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Conn>> conns_;  // every accepted connection, in order
  std::vector<Record> records_;
  std::map<uint8_t, std::deque<Script>> once_;
  std::map<uint8_t, Script> always_;
  std::function<void(const Record&, FramedPeer&)> hook_;
  std::vector<std::pair<int, std::function<void(const Record&, FramedPeer&)>>> moreHooks_;
  int nextHookId_ = 1;

  std::mutex jobLock_;
  std::condition_variable jobChanged_;
  std::vector<Job> jobs_;
  uint64_t jobSeq_ = 0;

  bool stop_ = false;
  bool stopListening_ = false;
  std::thread io_;
  std::thread writer_;
};

// Milliseconds of the monotonic clock.
uint64_t NowMs();

}  // namespace hixemu
