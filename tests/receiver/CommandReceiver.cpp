#include "CommandReceiver.h"

namespace hixemu {

FrameFormat CommandFormat() {
  FrameFormat format;
  format.prefix = CommandPrefix();
  for (const CommandSpec& spec : CommandTable()) {
    const Layout* layout = &spec.requestLayout;
    format.params[spec.request] = [layout](const std::string& soFar) { return LayoutLength(*layout, soFar); };
  }
  // The client's keep-alive: "ybotoodp" and four letters.
  format.messages.push_back({"ybotoodp", 4});
  return format;
}

CommandReceiver::CommandReceiver() : CommandReceiver(FramedPeer::Options{}) {}

CommandReceiver::CommandReceiver(FramedPeer::Options options)
    : peer_(std::make_unique<FramedPeer>(CommandFormat(), options)) {
  for (const CommandSpec& spec : CommandTable()) {
    Values values;
    if (spec.answerLayout.size() == 1 && spec.answerLayout[0].type == FieldType::kU8) values["result"] = Num(1);
    if (spec.request == 0x9E) values["result"] = Num(1);
    Answer(spec.request, values);
  }
}

std::string CommandReceiver::AnswerFrame(uint8_t request, const Values& values) const {
  const CommandSpec* spec = FindRequest(request);
  if (spec == nullptr) return std::string();
  return peer_->Frame(spec->answer, BuildLayout(spec->answerLayout, values));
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
    if (const CommandSpec* spec = FindRequest(r.code)) q.parsed = ParseLayout(spec->requestLayout, r.data);
    out.push_back(q);
  }
  return out;
}

std::vector<std::string> CommandReceiver::Violations() const {
  std::vector<std::string> out;
  for (const Request& q : Requests()) {
    const CommandSpec* spec = FindRequest(q.code);
    if (spec == nullptr) {
      out.push_back("unknown request code " + std::to_string(q.code));
    } else if (!q.parsed.ok) {
      out.push_back(std::string(spec->operation) + ": " + q.parsed.error);
    }
  }
  for (const Record& r : peer_->Records()) {
    if (r.kind == Record::kGarbage) out.push_back("stray bytes: " + std::to_string(r.data.size()));
  }
  return out;
}

}  // namespace hixemu
