#pragma once
// libSonvey: the PC's sound to a receiver. The sender loads it by name from
// its program folder and binds these functions by name.
//
// StartSonvey records the default sink's monitor (what the PC plays) from the
// sound server and sends it to address:port over TCP in chunks of chunkBytes
// (SonveyWire.h), stamped with the time since SetVideoStartTime. It replaces a
// stream that runs. 0 on success; kSonveyBadArgument, kSonveyNoConnection or
// kSonveyNoSound. StopSonvey ends the stream and may be called at any time,
// from any thread, also when nothing runs; once it returns nothing is sent.
#include <cstdint>

extern "C" {

int StartSonvey(const char* address, int port, int sampleRate, int channels, int bitsPerSample, int chunkBytes);
int StopSonvey();
int SetVideoStartTime(uint32_t startTime);

}

constexpr int kSonveyBadArgument = -1;
constexpr int kSonveyNoConnection = -2;
constexpr int kSonveyNoSound = -3;
