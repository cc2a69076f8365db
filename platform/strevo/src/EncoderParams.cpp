#include "platform/strevo/EncoderParams.h"

#include <algorithm>

namespace plat::strevo {

// The sizes stay inside what the capture library scales to and what a
// receiver's decoder is likely to take; 30 frames per second and 20 Mbit/s are
// more than a home network carries to a television comfortably.
const EncoderValueSpec kEncoderValues[kValueCount] = {
    {"width", 16, 4096, true, kFromScreen, true},
    {"height", 16, 4096, true, kFromScreen, true},
    {"frame rate", 1, 30, true, 15, true},
    {"bit rate", 64, 20000, true, 2000, true},
    {"port", 1, 65535, false, 0, true},
    {"cursor", 0, 1, false, 0, true},
    {"reserved", 0, 0, false, 0, false},
};

int FirstBadValue(const int values[kValueCount]) {
  for (int i = 0; i < kValueCount; ++i) {
    const EncoderValueSpec& spec = kEncoderValues[i];
    if (!spec.checked) continue;
    if (values[i] == 0 && spec.zeroTakesDefault) continue;
    if (values[i] < spec.min || values[i] > spec.max) return i;
  }
  return -1;
}

namespace {

int Value(const int values[kValueCount], int index, int screenSide) {
  const EncoderValueSpec& spec = kEncoderValues[index];
  if (values[index] != 0 || !spec.zeroTakesDefault) return values[index];
  return spec.defaultValue == kFromScreen ? std::clamp(screenSide, spec.min, spec.max) : spec.defaultValue;
}

}  // namespace

EncoderSettings ResolveSettings(const int values[kValueCount], int screenWidth, int screenHeight) {
  EncoderSettings s;
  s.width = Value(values, kValueWidth, screenWidth) & ~1;
  s.height = Value(values, kValueHeight, screenHeight) & ~1;
  s.frameRate = Value(values, kValueFrameRate, 0);
  s.bitRateKbps = Value(values, kValueBitRate, 0);
  s.port = static_cast<uint16_t>(values[kValuePort]);
  s.cursor = values[kValueCursor] != 0;
  return s;
}

}  // namespace plat::strevo
