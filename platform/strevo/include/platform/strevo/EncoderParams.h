#pragma once
// What the seven values of StartWMEncEx and of "Varir64.exe p1 p2 p3 p4 port
// flag1 flag2" mean. The library that calls the encoder passes them through
// unchanged, so this table is the one place that gives them a meaning; the
// README repeats it.
#include <cstdint>

namespace plat::strevo {

enum EncoderValue : int {
  kValueWidth = 0,   // p1: picture width in pixels
  kValueHeight,      // p2: picture height in pixels
  kValueFrameRate,   // p3: frames per second
  kValueBitRate,     // p4: bit rate in kbit/s
  kValuePort,        // the TCP port the stream is served on
  kValueCursor,      // flag1: 1 draws the mouse pointer into the picture
  kValueReserved,    // flag2: reserved, any value is accepted and ignored
  kValueCount
};

// The default that stands for the screen's own size.
constexpr int kFromScreen = -1;

struct EncoderValueSpec {
  const char* name;
  int min, max;           // bounds of a value that is not 0
  bool zeroTakesDefault;  // 0 means "the default"; otherwise 0 must lie in the bounds
  int defaultValue;       // kFromScreen: the captured screen's width or height
  bool checked;           // false: the value is not looked at
};

extern const EncoderValueSpec kEncoderValues[kValueCount];

struct EncoderSettings {
  int width = 0, height = 0;  // even
  int frameRate = 0;
  int bitRateKbps = 0;
  uint16_t port = 0;
  bool cursor = false;
};

// Whether every value lies in its bounds; the index of the first that does not, or -1.
int FirstBadValue(const int values[kValueCount]);
// Settings for values that FirstBadValue accepted, on a screen of this size.
// Sizes are rounded down to even, which the codec needs.
EncoderSettings ResolveSettings(const int values[kValueCount], int screenWidth, int screenHeight);

}  // namespace plat::strevo
