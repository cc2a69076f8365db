#pragma once
// The image channel's arithmetic, apart from its threads and sockets: picture
// size and position on the receiver's screen, JPEG block alignment and
// quality, raw strips, the acknowledgement window and the network figure.
#include <cstdint>
#include <vector>

namespace ibmath {

struct Size {
  int32_t w = 0;
  int32_t h = 0;
};

// Fits w x h into aw x ah: never enlarged; without keepAspect stretched to the
// whole area. Inputs must be positive.
Size FitSize(int32_t w, int32_t h, int32_t aw, int32_t ah, bool keepAspect);

struct LayoutIn {
  int32_t deviceW = 0, deviceH = 0;  // the receiver's screen
  int32_t windowW = 0, windowH = 0;  // the capture source
  float scale = 1.0f;
  int32_t scalingMode = 1;           // 1 keep aspect, 0 stretch, other: keep for whole screen only
  uint8_t split = 0x80;              // 0x80 whole screen, 1..4 a quarter
  bool jpeg = true;
  int32_t overscanX = 0, overscanY = 0;  // overscanX with its lowest bit already cleared
};

struct Layout {
  int32_t x = 0, y = 0;          // position on the receiver's screen
  int32_t outW = 0, outH = 0;    // picture size
};

// False when a size is not positive (zero or negative sides would divide by
// zero or make empty buffers): the inputs, the available area or the output.
bool ComputeLayout(const LayoutIn& in, Layout* out);

// A JPEG block after its alignment to 16 pixels, clipped to the frame width
// and the output height (growing upwards at the bottom edge).
struct Rect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
Rect AlignJpegBlock(Rect r, int32_t frameWidth, int32_t outputHeight);

// Quality of a JPEG block: 100 for small (under 9,216 pixels), full-frame and
// refresh blocks; else the setting, raised to 80 for blocks up to 345,600 pixels.
int BlockJpegQuality(int64_t area, bool fullFrame, bool refresh, int quality);

// One horizontal strip of a raw block.
struct Strip {
  int32_t y1 = 0;
  int32_t rows = 0;
  int32_t byteCount = 0;
};
// Cuts a block of `height` rows, rowBytes bytes each, into strips of at most
// `share` bytes: ceil(bytes / share) strips, height / n rows each and the rest
// in the last; a last strip that would still pass the share is cut further.
// Empty when a single row does not fit the share.
std::vector<Strip> RawStrips(int32_t height, int64_t rowBytes, int64_t share);

// True while the encode thread has to wait for acknowledgements.
inline bool AckWindowFull(uint32_t lastAcked, int32_t window, uint32_t serial) {
  return int64_t(lastAcked) + int64_t(window) - 1 < int64_t(serial);
}

// The network figure for a mean wait in ms over a period of `waits` waits.
int NetworkQuality(uint32_t meanMs, uint32_t waits);

}  // namespace ibmath
