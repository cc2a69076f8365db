#include "CmdEvents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zep {

std::string AckExtensionFor(uint8_t eventCode, const std::string& extension) {
  return eventCode == kEvRefreshScreen ? extension : std::string();
}

std::string BuildAckFrame(const std::string& prefix, uint8_t eventCode, uint8_t result,
                          const std::string& extension) {
  std::string frame = prefix;
  frame.push_back(static_cast<char>(static_cast<uint8_t>(eventCode + 1)));
  frame.push_back(static_cast<char>(result));
  frame += extension;
  return frame;
}

std::string BuildForwardReply(const std::string& reply) {
  std::string out;
  out.reserve(kForwardReplyHeaderBytes + reply.size());
  Put32BE(out, static_cast<uint32_t>(reply.size()));
  out.append(kForwardReplyHeaderBytes - 4, '\0');
  out += reply;
  return out;
}

bool DecodeChangeValue(const uint8_t* params, size_t length, ChangeValueEvent* out) {
  if (params == nullptr || length < kChangeValueBytes) return false;
  const char* p = reinterpret_cast<const char*>(params);
  out->name.assign(p, kValueFieldBytes);
  out->value.assign(p + kValueFieldBytes, kValueFieldBytes);
  return true;
}

bool DecodeStopVideo(const uint8_t* params, size_t length, StopVideoEvent* out) {
  if (params == nullptr || length < kStopVideoBytes) return false;
  out->byte = params[0];
  out->declaredLength = Read16LE(params + 1);
  const size_t urlLength = std::min<size_t>(out->declaredLength, kStopVideoUrlArea);
  out->url.assign(reinterpret_cast<const char*>(params + kStopVideoHeadBytes), urlLength);
  std::memcpy(out->status.data(), params + kStopVideoStatusOffset, kStatusBytes);
  return true;
}

bool DecodeForwardHeader(const uint8_t* params, size_t length, ForwardHeader* out) {
  if (params == nullptr || length < kForwardHeaderBytes) return false;
  out->id = Read32BE(params);
  out->size = Read32BE(params + 4);
  return true;
}

uint16_t StringInputTextLength(const uint8_t* header) { return Read16BE(header + 2); }

void StringInputToHostOrder(std::string& params) {
  if (params.size() < 4) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(params.data());
  const uint16_t first = Read16BE(p);
  const uint16_t textLength = Read16BE(p + 2);
  std::memcpy(&params[0], &first, 2);
  std::memcpy(&params[2], &textLength, 2);
}

std::string HexUpper(const void* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 0x0F]);
  }
  return out;
}

uint16_t Read16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint16_t Read16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32BE(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
void Put32BE(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

}  // namespace zep
