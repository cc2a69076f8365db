#pragma once
// The encoder behind both entry points, StartWMEncEx and "Varir64.exe".
//
// Three threads besides the caller's: the capture library's, which converts
// each captured frame to the codec's pixel format; the encoder's, which on
// every tick of the frame rate encodes the newest frame when there is one
// (or when a client joined, or when a second passed without a frame) and
// muxes it; and the stream server's. Start and Stop belong to one owner
// thread; Stop returns when all three have ended.
#include <memory>

#include "platform/strevo/EncoderParams.h"

namespace plat::strevo {

class ScreenEncoder {
 public:
  ScreenEncoder();
  ~ScreenEncoder();
  ScreenEncoder(const ScreenEncoder&) = delete;
  ScreenEncoder& operator=(const ScreenEncoder&) = delete;

  // The seven values (EncoderParams.h). 0 when the port listens and the
  // capture runs; else a kStrevo* code (Strevo.h), with nothing left running.
  int Start(const int values[kValueCount]);
  // Sends every streaming client the end chunk, then ends and frees everything.
  void Stop();
  bool Running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace plat::strevo
