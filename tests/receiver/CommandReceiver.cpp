#include "CommandReceiver.h"

#include "EventSide.h"

namespace hixemu {

FrameFormat CommandFormat() {
  FrameFormat format;
  format.prefix = CommandPrefix();
  for (const CommandEntry& entry : CommandTable()) {
    const Layout* layout = &entry.requestLayout;
    format.params[entry.request] = [layout](const std::string& soFar) { return LayoutLength(*layout, soFar); };
  }
  // The client's keep-alive: "ybotoodp" and four letters.
  format.messages.push_back({"ybotoodp", 4});
  // The sender's acknowledgements of the receiver's events and its forwarded-message replies.
  AddEventSide(format);
  // The sender's lock-key records, sent as command data: code, key index, state.
  format.params[kLockKeyRecord] = FixedLength(3);
  return format;
}

CommandReceiver::CommandReceiver() : CommandReceiver(FramedPeer::Options{}) {}

CommandReceiver::CommandReceiver(FramedPeer::Options options)
    : peer_(std::make_unique<FramedPeer>(CommandFormat(), options)) {
  for (const CommandEntry& entry : CommandTable()) {
    Values values;
    if (entry.answerLayout.size() == 1 && entry.answerLayout[0].type == FieldType::kU8) values["result"] = Num(1);
    if (entry.request == 0x9E) values["result"] = Num(1);
    Answer(entry.request, values);
  }
}

std::string CommandReceiver::AnswerFrame(uint8_t request, const Values& values) const {
  const CommandEntry* entry = FindRequest(request);
  if (entry == nullptr) return std::string();
  return peer_->Frame(entry->answer, BuildLayout(entry->answerLayout, values));
}

void CommandReceiver::Answer(uint8_t request, const Values& values, int delayMs) {
  peer_->AnswerAlways(request, Script{Send(AnswerFrame(request, values), delayMs)});
}

void CommandReceiver::AnswerOnce(uint8_t request, const Values& values, int delayMs) {
  peer_->AnswerOnce(request, Script{Send(AnswerFrame(request, values), delayMs)});
}

void CommandReceiver::AnswerRaw(uint8_t request, const std::string& params, bool once) {
  const std::string frame = peer_->Frame(static_cast<uint8_t>(request + 1), params);
  if (once) {
    peer_->AnswerOnce(request, Script{Send(frame)});
  } else {
    peer_->AnswerAlways(request, Script{Send(frame)});
  }
}

void CommandReceiver::Silent(uint8_t request) { peer_->AnswerAlways(request, Script{}); }

std::vector<CommandReceiver::Request> CommandReceiver::Requests() const {
  std::vector<Request> out;
  for (const Record& r : peer_->Frames()) {
    Request q;
    q.code = r.code;
    q.params = r.data;
    if (const CommandEntry* entry = FindRequest(r.code)) q.parsed = ParseLayout(entry->requestLayout, r.data);
    out.push_back(q);
  }
  return out;
}

std::vector<std::string> CommandReceiver::Violations() const {
  std::vector<std::string> out;
  for (const Request& q : Requests()) {
    const CommandEntry* entry = FindRequest(q.code);
    if (entry == nullptr) {
      if (IsEventReply(q.code) || q.code == kLockKeyRecord) continue;
      out.push_back("unknown request code " + std::to_string(q.code));
    } else if (!q.parsed.ok) {
      out.push_back(std::string(entry->operation) + ": " + q.parsed.error);
    }
  }
  for (const Record& r : peer_->Records()) {
    if (r.kind == Record::kGarbage) out.push_back("stray bytes: " + std::to_string(r.data.size()));
  }
  return out;
}

}  // namespace hixemu
