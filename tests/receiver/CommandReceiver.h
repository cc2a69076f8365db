#pragma once
// The receiver's side of the command channel: a FramedPeer that frames every
// request by the shared command table, parses its parameters strictly by the
// table's layout, and answers from a script built with the same table.
//
// Unless a test says otherwise every request is answered at once: byte answers
// with 1, other answers with an all-zero record of their layout (a capability
// answer without formats or records is its 300 bytes).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommandSet.h"
#include "FramedPeer.h"

namespace hixemu {

// The command channel's frame format for the receiver's side: the request
// lengths from the command table, and the client's keep-alive message.
FrameFormat CommandFormat();

// The code of the sender's lock-key record (0xF4, then 0x11, key index, state).
constexpr uint8_t kLockKeyRecord = 0xF4;

class CommandReceiver {
 public:
  CommandReceiver();
  explicit CommandReceiver(FramedPeer::Options options);

  FramedPeer& Peer() { return *peer_; }
  uint16_t Port() const { return peer_->Port(); }

  // The whole answer frame to a request, its parameters built from `values`.
  std::string AnswerFrame(uint8_t request, const Values& values) const;
  // Every later request with this code is answered so (after delayMs).
  void Answer(uint8_t request, const Values& values, int delayMs = 0);
  // Only the next request with this code is answered so.
  void AnswerOnce(uint8_t request, const Values& values, int delayMs = 0);
  // Answer parameters given as they are, for answers the layout cannot describe.
  void AnswerRaw(uint8_t request, const std::string& params, bool once = false);
  // Requests with this code get no answer.
  void Silent(uint8_t request);

  struct Request {
    uint8_t code = 0;
    std::string params;  // exactly as they came
    Parsed parsed;       // by the table's layout
  };
  // Every request frame so far, in order of arrival.
  std::vector<Request> Requests() const;
  // Frames that are no request of the table or break its layout, as text.
  std::vector<std::string> Violations() const;
  bool WaitRequests(size_t count, int timeoutMs) { return peer_->WaitFrames(count, timeoutMs); }

 private:
  std::unique_ptr<FramedPeer> peer_;
};

}  // namespace hixemu
