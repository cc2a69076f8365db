#pragma once
// The receiver's own half of the command channel, for tests: the events it
// sends on cue, the acknowledgements and replies it expects back, and its
// answer to the sender's keep-alive.
//
// Written from the protocol, independently of the client: sizes and layouts
// are spelled out here again rather than taken from the library.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FramedPeer.h"

namespace hixemu {

// The sender's keep-alive as it appears on the wire, and the receiver's answer.
std::string KeepAliveMessage();  // "ybotoodpXKYA"
std::string AliveAnswer();       // "zepalive" "ROLL"

// Adds the frames the sender sends back for events (acknowledgements of one
// result byte, 15 bytes for the refresh acknowledgement 0x71, the forwarded
// message reply 0xC1 with its 16-byte header) and the keep-alive message.
void AddEventSide(FrameFormat& format);
// A code the sender sends in reply to an event (an acknowledgement or 0xC1).
bool IsEventReply(uint8_t code);
// The command channel's framing with the event side added.
FrameFormat EventFormat();

// Parameters of events, built byte by byte.
std::string StopVideoParams(uint8_t byte, const std::string& url, uint16_t declaredLength,
                            const std::string& status4);
std::string ChangeValueParams(const std::string& name, const std::string& value);
std::string ForwardMessageParams(uint32_t id, const std::string& data);
std::string StringInputParams(uint16_t first, const std::string& text);
// The parameters of a reply 0xC1: uint32 big-endian length, 12 zero bytes, the bytes.
std::string ForwardReplyParams(const std::string& reply);

// A record of the keep-alive message.
bool IsKeepAlive(const Record& r);

// Answers every keep-alive with AliveAnswer() while enabled; counts what it saw.
class KeepAliveResponder {
 public:
  // Call from the peer's record hook.
  void Handle(const Record& r, FramedPeer& peer);
  // A hook that only does this.
  std::function<void(const Record&, FramedPeer&)> Hook();

  void SetAnswering(bool on) { answering_.store(on); }
  int Seen() const { return seen_.load(); }
  int Answered() const { return answered_.load(); }

 private:
  std::atomic<bool> answering_{true};
  std::atomic<int> seen_{0};
  std::atomic<int> answered_{0};
};

// Polls the peer's records until `done` holds or timeoutMs pass.
bool WaitRecords(const FramedPeer& peer, const std::function<bool(const std::vector<Record>&)>& done,
                 int timeoutMs);
// Frames with this code, in arrival order.
std::vector<Record> FramesWithCode(const std::vector<Record>& records, uint8_t code);
// Records of the stray bytes the peer could not frame.
std::vector<Record> Garbage(const std::vector<Record>& records);

}  // namespace hixemu
