#pragma once
// The framing of a Windows Media HTTP stream: chunks of a 16-bit type ('$H'
// the ASF header, '$D' one ASF data packet, '$E' the end) and a 16-bit length,
// both little-endian, then that many bytes. The ASF muxer writes the header
// and data chunks itself; the server only splits its output at them and reads
// each data packet far enough to know where key frames start and which
// frames have wholly left the muxer. Pure functions, no threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat::strevo {

constexpr uint16_t kChunkHeader = 0x4824;  // "$H"
constexpr uint16_t kChunkData = 0x4424;    // "$D"
constexpr uint16_t kChunkEnd = 0x4524;     // "$E"
// Header and data chunks carry 8 bytes before their payload: sequence number,
// two flag bytes and the length again.
constexpr size_t kChunkExtension = 8;

// Cuts a byte stream into whole chunks, whatever sizes it arrives in.
class ChunkSplitter {
 public:
  // chunk: the whole chunk, its 4-byte type and length included.
  using OnChunk = std::function<void(uint16_t type, std::string chunk)>;
  void Feed(const uint8_t* data, size_t size, const OnChunk& onChunk);
  size_t Pending() const { return m_pending.size(); }

 private:
  std::string m_pending;
};

// The end chunk the server sends before it closes a stream: "$E", length 4
// and a 4-byte little-endian reason, 0 for "the stream has ended".
std::string EndChunk(uint32_t reason);

struct AsfPacketInfo {
  bool ok = false;             // the packet could be read to its end
  bool keyFrameStart = false;  // it holds the first bytes of a key frame
  int framesEnded = 0;         // payloads that hold the last bytes of a frame
};

// Reads one ASF data packet: the bytes of a data chunk after its extension.
AsfPacketInfo ReadAsfDataPacket(const uint8_t* data, size_t size);

}  // namespace plat::strevo
