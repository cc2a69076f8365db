#pragma once
// A receiver's 128-byte announcement: the answer to the search probe and to
// the command channel's announcement request.
//
// The record keeps the wire layout byte for byte, with two changes made on
// receipt: offset 4 holds the address the announcement really came from, and
// the four 16-bit values at offsets 8 to 14 are in host order
// (DevAnnounceToHostOrder). The protocol version at offset 88 stays big-endian.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kDevAnnounceSize = 128;
// The search probe and the announcement's magic, four letters without terminator.
extern const char kDiscoveryProbe[4];   // "ZEPS"
extern const char kDevAnnounceMagic[4];  // "QLPP"

struct DevAnnounce {
  static constexpr size_t kAddressOffset = 4;
  static constexpr size_t kCommandPortOffset = 8;
  static constexpr size_t kImagePortOffset = 10;
  static constexpr size_t kVideoPortOffset = 12;
  static constexpr size_t kFourthPortOffset = 14;
  static constexpr size_t kNameOffset = 16;
  static constexpr size_t kNameSize = 40;
  static constexpr size_t kTextOffset = 56;
  static constexpr size_t kTextSize = 32;
  static constexpr size_t kVersionOffset = 88;
  static constexpr size_t kDefaultCodeOffset = 97;

  uint8_t bytes[kDevAnnounceSize] = {};

  bool HasMagic() const;
  // Offset 4, network order.
  uint32_t Address() const;
  void SetAddress(uint32_t networkOrder);
  // The 16-bit values as they are held (host order once converted).
  uint16_t CommandPort() const { return Held16(kCommandPortOffset); }
  uint16_t ImagePort() const { return Held16(kImagePortOffset); }
  uint16_t VideoPort() const { return Held16(kVideoPortOffset); }
  uint16_t FourthValue() const { return Held16(kFourthPortOffset); }
  // The texts end at their terminator or at the end of their field, whichever comes first.
  std::string Name() const { return Text(kNameOffset, kNameSize); }
  std::string SecondText() const { return Text(kTextOffset, kTextSize); }
  // Offset 88, combined high byte first.
  uint16_t ProtocolVersion() const;
  bool TakesDefaultCode() const { return bytes[kDefaultCodeOffset] != 0; }

  uint16_t Held16(size_t offset) const;
  std::string Text(size_t offset, size_t size) const;
};

// Converts the 16-bit values at offsets 8, 10, 12 and 14 from network to host order in place.
void DevAnnounceToHostOrder(DevAnnounce& record);
