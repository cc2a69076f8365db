#include "DevAnnounce.h"

#include <cstring>

const char kDiscoveryProbe[4] = {'Z', 'E', 'P', 'S'};
const char kDevAnnounceMagic[4] = {'Q', 'L', 'P', 'P'};

bool DevAnnounce::HasMagic() const { return std::memcmp(bytes, kDevAnnounceMagic, 4) == 0; }

uint32_t DevAnnounce::Address() const {
  uint32_t value;
  std::memcpy(&value, bytes + kAddressOffset, sizeof value);
  return value;
}

void DevAnnounce::SetAddress(uint32_t networkOrder) {
  std::memcpy(bytes + kAddressOffset, &networkOrder, sizeof networkOrder);
}

uint16_t DevAnnounce::ProtocolVersion() const {
  return static_cast<uint16_t>((bytes[kVersionOffset] << 8) | bytes[kVersionOffset + 1]);
}

uint16_t DevAnnounce::Held16(size_t offset) const {
  uint16_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

std::string DevAnnounce::Text(size_t offset, size_t size) const {
  const char* start = reinterpret_cast<const char*>(bytes + offset);
  const void* end = std::memchr(start, 0, size);
  return std::string(start, end ? static_cast<const char*>(end) - start : size);
}

void DevAnnounceToHostOrder(DevAnnounce& record) {
  for (size_t offset = DevAnnounce::kCommandPortOffset; offset <= DevAnnounce::kFourthPortOffset; offset += 2) {
    uint16_t value = static_cast<uint16_t>((record.bytes[offset] << 8) | record.bytes[offset + 1]);
    std::memcpy(record.bytes + offset, &value, sizeof value);
  }
}
