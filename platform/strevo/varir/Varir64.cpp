// The screen-to-video program: "Varir64.exe p1 p2 p3 p4 port flag1 flag2",
// the same encoder as StartWMEncEx (the values mean what EncoderParams.h says).
// Serves the stream until its stop message (SIGTERM), then sends every client
// the end chunk, closes and ends with 0.
// Exit codes: 2 the arguments are not seven numbers in their bounds, 3 the
// port cannot be listened on, 4 the screen cannot be captured, 5 the encoder
// cannot be set up. With VARIR64_RECORD set it first writes its arguments,
// one a line, to that file.
#include <signal.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "../src/ScreenEncoder.h"
#include "platform/strevo/Strevo.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

int ExitCodeFor(int rc) {
  switch (rc) {
    case plat::strevo::kStrevoBadValue: return 2;
    case plat::strevo::kStrevoListen: return 3;
    case plat::strevo::kStrevoCapture: return 4;
    default: return 5;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = getenv("VARIR64_RECORD")) {
    if (FILE* f = fopen(record, "w")) {
      for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
      fclose(f);
    }
  }
  if (argc != 1 + plat::strevo::kValueCount) {
    fprintf(stderr, "usage: Varir64.exe width height rate kbps port cursor reserved\n");
    return 2;
  }
  int values[plat::strevo::kValueCount];
  for (int i = 0; i < plat::strevo::kValueCount; ++i) {
    if (!ParseInt(argv[i + 1], values[i])) {
      fprintf(stderr, "Varir64.exe: not a number: %s\n", argv[i + 1]);
      return 2;
    }
  }
  const int bad = plat::strevo::FirstBadValue(values);
  if (bad >= 0) {
    const auto& spec = plat::strevo::kEncoderValues[bad];
    fprintf(stderr, "Varir64.exe: %s %d is not in %d..%d\n", spec.name, values[bad], spec.min, spec.max);
    return 2;
  }

  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Blocked until the wait below, so a stop that comes early is not missed;
  // the encoder's threads inherit the mask and never take the signal.
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);

  av_log_set_level(AV_LOG_ERROR);
  plat::strevo::ScreenEncoder encoder;
  if (const int rc = encoder.Start(values)) {
    fprintf(stderr, "Varir64.exe: cannot start the encoder on port %d: %d\n", values[plat::strevo::kValuePort], rc);
    return ExitCodeFor(rc);
  }
  while (!g_stop) sigsuspend(&waitMask);
  encoder.Stop();
  return 0;
}
