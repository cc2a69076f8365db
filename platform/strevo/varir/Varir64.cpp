// Stand-in for the screen-to-video program: "Varir64.exe p1 p2 p3 p4 port flag1 flag2".
// Listens on the port until its stop message (SIGTERM), then ends with 0.
// With VARIR64_RECORD set it first writes its arguments, one a line, to that file.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../src/StubStream.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

bool ParseInt(const char* text, long& out) {
  char* end = nullptr;
  errno = 0;
  out = strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = getenv("VARIR64_RECORD")) {
    if (FILE* f = fopen(record, "w")) {
      for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
      fclose(f);
    }
  }
  if (argc != 8) {
    fprintf(stderr, "usage: Varir64.exe p1 p2 p3 p4 port flag1 flag2\n");
    return 2;
  }
  long values[7];
  for (int i = 0; i < 7; ++i) {
    if (!ParseInt(argv[i + 1], values[i])) {
      fprintf(stderr, "Varir64.exe: not a number: %s\n", argv[i + 1]);
      return 2;
    }
  }
  if (values[4] <= 0 || values[4] > 65535) {
    fprintf(stderr, "Varir64.exe: bad port %ld\n", values[4]);
    return 2;
  }

  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Blocked until the wait below, so a stop that comes early is not missed;
  // the listener thread inherits the mask and never takes the signal.
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);

  strevo::StubStream stream;
  if (int err = stream.Start(static_cast<uint16_t>(values[4]))) {
    fprintf(stderr, "Varir64.exe: cannot listen on %ld: error %d\n", values[4], err);
    return 3;
  }
  while (!g_stop) sigsuspend(&waitMask);
  stream.Stop();
  return 0;
}
