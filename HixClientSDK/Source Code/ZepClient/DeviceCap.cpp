#include "DeviceCap.h"

#include <cstring>

uint16_t DeviceCap::Held16(size_t offset) const {
  uint16_t value;
  std::memcpy(&value, fixed + offset, sizeof value);
  return value;
}
