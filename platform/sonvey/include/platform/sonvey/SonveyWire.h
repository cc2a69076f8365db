#pragma once
// The PC-sound stream that libSonvey sends to a receiver's audio port: this
// system's own format (a receiver must speak it), shared with the receiver
// emulator of the tests.
//
// One TCP connection per projection. The sender writes chunks, each a
// 24-byte header and then the payload: interleaved signed little-endian PCM
// samples (the byte order of a WAV file), as many bytes as the header says.
// Header fields, big-endian, in this order:
//   magic "NVAU" (4 bytes), version (u16), channels (u8), bits per sample (u8),
//   sample rate in Hz (u32), sequence number from 0 (u32), time stamp (u32:
//   milliseconds since the projection's first capture, as SetVideoStartTime
//   gave it), payload length in bytes (u32).
#include <cstddef>
#include <cstdint>

namespace plat::sonvey {

constexpr char kMagic[4] = {'N', 'V', 'A', 'U'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 24;
// Offsets of the header fields.
constexpr size_t kOffVersion = 4;
constexpr size_t kOffChannels = 6;
constexpr size_t kOffBits = 7;
constexpr size_t kOffRate = 8;
constexpr size_t kOffSequence = 12;
constexpr size_t kOffTime = 16;
constexpr size_t kOffLength = 20;
// The largest payload a chunk may carry.
constexpr uint32_t kMaxPayload = 1u << 20;

}  // namespace plat::sonvey
