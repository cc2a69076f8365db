#include "platform/strevo/AsfFraming.h"

namespace plat::strevo {

void ChunkSplitter::Feed(const uint8_t* data, size_t size, const OnChunk& onChunk) {
  m_pending.append(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (m_pending.size() - at >= 4) {
    const auto* p = reinterpret_cast<const uint8_t*>(m_pending.data() + at);
    const uint16_t type = static_cast<uint16_t>(p[0] | p[1] << 8);
    const size_t length = static_cast<size_t>(p[2] | p[3] << 8);
    if (m_pending.size() - at < 4 + length) break;
    onChunk(type, m_pending.substr(at, 4 + length));
    at += 4 + length;
  }
  m_pending.erase(0, at);
}

std::string EndChunk(uint32_t reason) {
  std::string chunk;
  chunk.push_back(static_cast<char>(kChunkEnd & 0xFF));
  chunk.push_back(static_cast<char>(kChunkEnd >> 8));
  chunk.push_back(4);
  chunk.push_back(0);
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<char>((reason >> (8 * i)) & 0xFF));
  return chunk;
}

namespace {

// Reads the little-endian fields of a packet; any read past the end marks it failed.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  // A field whose width is given by a 2-bit length type: 0, 1, 2 or 4 bytes.
  uint32_t Typed(int lengthType) {
    static const int kWidths[4] = {0, 1, 2, 4};
    return Fixed(kWidths[lengthType & 3]);
  }
  uint32_t Fixed(int width) {
    if (m_at + static_cast<size_t>(width) > m_size) {
      m_failed = true;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(m_data[m_at + i]) << (8 * i);
    m_at += static_cast<size_t>(width);
    return v;
  }
  const uint8_t* Skip(size_t n) {
    if (m_at + n > m_size) {
      m_failed = true;
      return nullptr;
    }
    const uint8_t* p = m_data + m_at;
    m_at += n;
    return p;
  }
  size_t At() const { return m_at; }
  bool Failed() const { return m_failed; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  bool m_failed = false;
};

struct PayloadTypes {
  int replicated, offset, object, stream;
};

// One payload header and its data; end is where the payload may reach at most.
bool ReadPayload(Reader& r, const PayloadTypes& t, bool multiple, int payloadLengthType, size_t end,
                 AsfPacketInfo& info) {
  const uint32_t stream = r.Typed(t.stream == 0 ? 1 : t.stream);
  r.Typed(t.object);
  const uint32_t offset = r.Typed(t.offset);
  const uint32_t replicatedLength = r.Typed(t.replicated);
  const uint8_t* replicated = r.Skip(replicatedLength);
  if (r.Failed()) return false;
  const bool key = (stream & 0x80) != 0;
  if (replicatedLength == 1) {
    // Compressed payloads: a run of whole small frames, each behind its length byte.
    const size_t length = multiple ? r.Typed(payloadLengthType) : end - r.At();
    if (r.Failed() || r.At() + length > end) return false;
    const size_t stop = r.At() + length;
    while (r.At() < stop) {
      const uint32_t sub = r.Fixed(1);
      if (r.Skip(sub) == nullptr || r.At() > stop) return false;
      if (key) info.keyFrameStart = true;
      ++info.framesEnded;
    }
    return true;
  }
  const uint32_t objectSize = replicatedLength >= 8 ? (replicated[0] | replicated[1] << 8 | replicated[2] << 16 |
                                                       static_cast<uint32_t>(replicated[3]) << 24)
                                                    : 0;
  const size_t length = multiple ? r.Typed(payloadLengthType) : (end >= r.At() ? end - r.At() : 0);
  if (r.Failed() || r.At() + length > end || r.Skip(length) == nullptr) return false;
  if (key && offset == 0) info.keyFrameStart = true;
  if (replicatedLength >= 8 && offset + length == objectSize) ++info.framesEnded;
  return true;
}

}  // namespace

AsfPacketInfo ReadAsfDataPacket(const uint8_t* data, size_t size) {
  AsfPacketInfo info;
  Reader r(data, size);
  uint32_t flags = r.Fixed(1);
  if (flags & 0x80) {
    // Error correction data comes first; its own flags give its length.
    r.Skip(flags & 0x0F);
    flags = r.Fixed(1);
  }
  const uint32_t properties = r.Fixed(1);
  const bool multiple = (flags & 0x01) != 0;
  const uint32_t packetLength = r.Typed(static_cast<int>(flags >> 5));
  r.Typed(static_cast<int>(flags >> 1));  // sequence
  const uint32_t padding = r.Typed(static_cast<int>(flags >> 3));
  r.Fixed(4);  // send time
  r.Fixed(2);  // duration
  if (r.Failed()) return info;
  const size_t whole = packetLength != 0 && packetLength <= size ? packetLength : size;
  if (padding > whole || whole - padding < r.At()) return info;
  const size_t end = whole - padding;
  const PayloadTypes types{static_cast<int>(properties & 3), static_cast<int>((properties >> 2) & 3),
                           static_cast<int>((properties >> 4) & 3), static_cast<int>((properties >> 6) & 3)};
  if (!multiple) {
    info.ok = ReadPayload(r, types, false, 0, end, info);
    return info;
  }
  const uint32_t payloadFlags = r.Fixed(1);
  if (r.Failed()) return info;
  const int count = static_cast<int>(payloadFlags & 0x3F);
  const int payloadLengthType = static_cast<int>(payloadFlags >> 6);
  for (int i = 0; i < count; ++i) {
    if (!ReadPayload(r, types, true, payloadLengthType, end, info)) return info;
  }
  info.ok = true;
  return info;
}

}  // namespace plat::strevo
