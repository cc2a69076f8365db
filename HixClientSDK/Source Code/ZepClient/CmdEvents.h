#pragma once
// The receiver's own events on the command channel: their codes, the sizes of
// their parameters, how the unpacking handlers decode them, and the frames the
// client sends back (result-byte acknowledgements and forwarded-message replies).
//
// Every length that comes from the receiver is checked here before anything is
// taken from it, so that a wrong or hostile length cannot reach past a buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zep {

// Event codes.
constexpr uint8_t kEvRefreshScreen = 0x70;
constexpr uint8_t kEvStartPlayImage = 0x86;
constexpr uint8_t kEvStopPlayImage = 0x88;
constexpr uint8_t kEvPausePlayImage = 0x94;
constexpr uint8_t kEvChangeValue = 0x96;
constexpr uint8_t kEvDeviceNotice = 0x9A;
constexpr uint8_t kEvStopVideo = 0xA2;
constexpr uint8_t kEvForwardMessage = 0xC0;
constexpr uint8_t kEvRelayCommand = 0xF0;
constexpr uint8_t kEvKeyboardCommand = 0xF1;
constexpr uint8_t kEvMouseCommand = 0xF2;
constexpr uint8_t kEvStringInput = 0xF5;
// The sender's reply to a forwarded message.
constexpr uint8_t kForwardMessageReply = 0xC1;

// Notice of event 0x9A: the receiver has finished pre-buffering the media.
constexpr uint8_t kNoticePreBufDone = 0xB6;

// Parameter sizes.
constexpr size_t kRefreshScreenBytes = 15;
constexpr size_t kOneByteEventBytes = 1;
constexpr size_t kValueFieldBytes = 32;  // name and value of 0x96, each
constexpr size_t kChangeValueBytes = 2 * kValueFieldBytes;
constexpr size_t kStopVideoHeadBytes = 3;    // byte, uint16 little-endian URL length
constexpr size_t kStopVideoTailBytes = 260;  // URL area, status bytes
constexpr size_t kStopVideoBytes = kStopVideoHeadBytes + kStopVideoTailBytes;
constexpr size_t kStopVideoUrlArea = 256;
constexpr size_t kStopVideoStatusOffset = kStopVideoHeadBytes + kStopVideoUrlArea;
constexpr size_t kStatusBytes = 4;
constexpr size_t kRelayCommandBytes = 7;
constexpr size_t kKeyboardCommandBytes = 19;
constexpr size_t kMouseCommandBytes = 7;
constexpr size_t kStringInputHeaderBytes = 16;
constexpr size_t kForwardHeaderBytes = 32;
constexpr size_t kForwardReplyHeaderBytes = 16;

// The largest forwarded message (event or request answer) the client takes from
// the receiver; a bigger size ends the connection with HIXERR_OUT_OF_MEMORY (it
// could only be a fault or an attack, and reading it would hold gigabytes).
constexpr uint32_t kMaxForwardMessageBytes = 1u << 20;

// The refresh acknowledgement (0x71) carries these many zero bytes after its result byte.
constexpr size_t kRefreshAckExtensionBytes = 14;

// The extension that goes with the acknowledgement of `eventCode`: the stored
// extension for the refresh event only; every other acknowledgement keeps its
// own size of one result byte.
std::string AckExtensionFor(uint8_t eventCode, const std::string& extension);

// A handler result that is acknowledged: 0 to 255. Others send nothing.
inline bool IsAcknowledged(int result) { return static_cast<unsigned>(result) <= 255u; }

// The acknowledgement frame: prefix, event code + 1, the result byte, extension.
std::string BuildAckFrame(const std::string& prefix, uint8_t eventCode, uint8_t result,
                          const std::string& extension);

// The parameters of the forwarded-message reply (0xC1): uint32 big-endian
// length, 12 zero bytes, the reply bytes.
std::string BuildForwardReply(const std::string& reply);

struct ChangeValueEvent {
  std::string name;   // 32 bytes as received
  std::string value;  // 32 bytes as received
};
bool DecodeChangeValue(const uint8_t* params, size_t length, ChangeValueEvent* out);

struct StopVideoEvent {
  uint8_t byte = 0;
  uint16_t declaredLength = 0;  // the receiver's URL length, unchecked
  std::string url;              // at most kStopVideoUrlArea bytes
  std::array<uint8_t, kStatusBytes> status{};
};
// The URL is the first min(declared length, 256) bytes of its area.
bool DecodeStopVideo(const uint8_t* params, size_t length, StopVideoEvent* out);

struct ForwardHeader {
  uint32_t id = 0;
  uint32_t size = 0;
};
bool DecodeForwardHeader(const uint8_t* params, size_t length, ForwardHeader* out);

// The text length T of a string-input header (big-endian at offset 2).
uint16_t StringInputTextLength(const uint8_t* header);
// Rewrites the two 16-bit values at the start of a string-input event's
// parameters from the wire's big-endian order into host order.
void StringInputToHostOrder(std::string& params);

// Upper-case hexadecimal, two digits per byte.
std::string HexUpper(const void* bytes, size_t length);

// Big- and little-endian fields.
uint16_t Read16BE(const uint8_t* p);
uint16_t Read16LE(const uint8_t* p);
uint32_t Read32BE(const uint8_t* p);
void Put32BE(std::string& out, uint32_t v);

}  // namespace zep
