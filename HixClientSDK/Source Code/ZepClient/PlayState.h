#pragma once
// The play state of a receiver connection and how the receiver's own events
// move it. Requests move it too (tentatively, until the answer); those steps
// live with the requests.
#include <cstdint>

namespace zep {

constexpr int32_t kPlayIdle = 0;
constexpr int32_t kPlayImage = 1;        // the PC's image is being projected
constexpr int32_t kPlayImagePaused = 2;
constexpr int32_t kPlayMedia = 3;        // media playing, also while the receiver pre-buffers
constexpr int32_t kPlayMediaPaused = 4;

inline bool IsImageState(int32_t s) { return s == kPlayImage || s == kPlayImagePaused; }
inline bool IsMediaState(int32_t s) { return s == kPlayMedia || s == kPlayMediaPaused; }

// Event 0x86: the receiver started the projection.
inline int32_t AfterStartImageEvent(int32_t) { return kPlayImage; }
// Event 0x88: only an image projection stops; media keeps playing.
inline int32_t AfterStopImageEvent(int32_t s) { return IsImageState(s) ? kPlayIdle : s; }
// Event 0x94: only a running projection pauses.
inline int32_t AfterPauseImageEvent(int32_t s) { return s == kPlayImage ? kPlayImagePaused : s; }
// Event 0xA2: only media stops.
inline int32_t AfterStopVideoEvent(int32_t s) { return IsMediaState(s) ? kPlayIdle : s; }
// An accepted media pause toggles between playing and paused.
inline int32_t AfterMediaPauseToggle(int32_t s) {
  if (s == kPlayMedia) return kPlayMediaPaused;
  if (s == kPlayMediaPaused) return kPlayMedia;
  return s;
}

}  // namespace zep
