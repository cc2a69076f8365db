#pragma once
// The screen-to-video encoder that the library binds by name from "Strevo.dll"
// (libStrevo.so). It captures the X screen through libGraboPP.so, encodes it
// as WMV2 in an ASF stream and serves that stream over HTTP, framed as
// Windows Media servers frame it, to every client that connects to the port.
// The program "Varir64.exe" runs the same encoder from its command line.
//
// What the seven values mean, their bounds and defaults: EncoderParams.h.
// StartWMEncEx and StopWMEnc may be called from any thread; they serialise on
// one lock, and one encoder runs per process. The encoder runs on threads of
// its own; StopWMEnc returns when they have ended and every descriptor they
// held is closed.
#include <cstdint>

#define STREVO_EXPORT __attribute__((visibility("default")))

extern "C" {

// 0 when the encoder runs and the port listens; negative on failure, one of
// the codes below. Every failure leaves nothing running.
STREVO_EXPORT int StartWMEncEx(int p1, int p2, int p3, int p4, int port, int flag1, int flag2);
// Ends every stream with its end chunk and stops the encoder; nothing when none runs.
STREVO_EXPORT void StopWMEnc();

// The seven values of the last StartWMEncEx call, refused ones included;
// false when there was none. For tests.
STREVO_EXPORT bool StrevoLastStart(int values[7]);
}

namespace plat::strevo {
constexpr int kStrevoBadValue = -1;  // a value outside its bounds
constexpr int kStrevoRunning = -2;   // an encoder runs already
constexpr int kStrevoListen = -3;    // the port cannot be listened on
constexpr int kStrevoCapture = -4;   // the screen cannot be captured
constexpr int kStrevoCodec = -5;     // the encoder or the stream format cannot be set up
}  // namespace plat::strevo
