#include "EventSide.h"

#include <chrono>
#include <thread>

namespace hixemu {

namespace {

void Put16BE(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xFF));
}
void Put32BE(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
std::string Padded(const std::string& s, size_t n) {
  std::string out = s.substr(0, n);
  out.resize(n, '\0');
  return out;
}

}  // namespace

std::string KeepAliveMessage() { return "ybotoodpXKYA"; }
std::string AliveAnswer() { return std::string("zepalive") + "ROLL"; }

const uint8_t kOneByteAcks[] = {0x87, 0x89, 0x95, 0x97, 0x9B, 0xA3};

bool IsEventReply(uint8_t code) {
  if (code == 0x71 || code == 0xC1) return true;
  for (uint8_t ack : kOneByteAcks) {
    if (ack == code) return true;
  }
  return false;
}

void AddEventSide(FrameFormat& format) {
  for (uint8_t code : kOneByteAcks) format.params[code] = FixedLength(1);
  format.params[0x71] = FixedLength(15);
  format.params[0xC1] = [](const std::string& soFar) -> size_t {
    if (soFar.size() < 4) return 16;
    const auto* p = reinterpret_cast<const uint8_t*>(soFar.data());
    const uint32_t n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return 16 + static_cast<size_t>(n);
  };
  // The keep-alive is recorded as the custom prefix "ybotoodp" and a 4-byte body.
  const std::string head = KeepAliveMessage().substr(0, 8);
  for (const auto& m : format.messages) {
    if (m.first == head) return;
  }
  format.messages.emplace_back(head, 4);
}

FrameFormat EventFormat() {
  FrameFormat f;
  f.prefix = CommandPrefix();
  AddEventSide(f);
  return f;
}

std::string StopVideoParams(uint8_t byte, const std::string& url, uint16_t declaredLength,
                            const std::string& status4) {
  std::string p;
  p.push_back(static_cast<char>(byte));
  p.push_back(static_cast<char>(declaredLength & 0xFF));  // little-endian on the wire
  p.push_back(static_cast<char>(declaredLength >> 8));
  p += Padded(url, 256);
  p += Padded(status4, 4);
  return p;
}

std::string ChangeValueParams(const std::string& name, const std::string& value) {
  return Padded(name, 32) + Padded(value, 32);
}

std::string ForwardMessageParams(uint32_t id, const std::string& data) {
  std::string p;
  Put32BE(p, id);
  Put32BE(p, static_cast<uint32_t>(data.size()));
  p.append(24, '\0');
  return p + data;
}

std::string StringInputParams(uint16_t first, const std::string& text) {
  std::string p;
  Put16BE(p, first);
  Put16BE(p, static_cast<uint16_t>(text.size()));
  p.append(12, '\0');
  return p + text;
}

std::string ForwardReplyParams(const std::string& reply) {
  std::string p;
  Put32BE(p, static_cast<uint32_t>(reply.size()));
  p.append(12, '\0');
  return p + reply;
}

void KeepAliveResponder::Handle(const Record& r, FramedPeer& peer) {
  if (!IsKeepAlive(r)) return;
  seen_.fetch_add(1);
  if (!answering_.load()) return;
  if (peer.PushBytes(AliveAnswer())) answered_.fetch_add(1);
}

bool IsKeepAlive(const Record& r) { return r.kind == Record::kMessage && r.prefix + r.data == KeepAliveMessage(); }

std::function<void(const Record&, FramedPeer&)> KeepAliveResponder::Hook() {
  return [this](const Record& r, FramedPeer& peer) { Handle(r, peer); };
}

bool WaitRecords(const FramedPeer& peer, const std::function<bool(const std::vector<Record>&)>& done,
                 int timeoutMs) {
  const uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    if (done(peer.Records())) return true;
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<Record> FramesWithCode(const std::vector<Record>& records, uint8_t code) {
  std::vector<Record> out;
  for (const Record& r : records) {
    if (r.kind == Record::kFrame && r.code == code) out.push_back(r);
  }
  return out;
}

std::vector<Record> Garbage(const std::vector<Record>& records) {
  std::vector<Record> out;
  for (const Record& r : records) {
    if (r.kind == Record::kGarbage) out.push_back(r);
  }
  return out;
}

}  // namespace hixemu
