#pragma once
// The screen-to-video encoder that the library binds by name from "Strevo.dll",
// and the stand-in program "Varir64.exe" that takes the same seven values on
// its command line. Neither encodes anything on this platform: they listen on
// the given port while running, answer every client that the stream is not
// available, and stop on request.
#include <cstdint>

#define STREVO_EXPORT __attribute__((visibility("default")))

extern "C" {

// Four encoder parameters, the listening port and two flags, passed through
// unchanged from the caller. 0 when the encoder runs, negative on failure:
// kStrevoBadPort, kStrevoRunning or kStrevoListen.
STREVO_EXPORT int StartWMEncEx(int p1, int p2, int p3, int p4, int port, int flag1, int flag2);
// Stops a running encoder; nothing when none runs.
STREVO_EXPORT void StopWMEnc();

// The seven values of the last StartWMEncEx call; false when there was none.
STREVO_EXPORT bool StrevoLastStart(int values[7]);
}

namespace strevo {
constexpr int kStrevoBadPort = -1;
constexpr int kStrevoRunning = -2;
constexpr int kStrevoListen = -3;
}  // namespace strevo
