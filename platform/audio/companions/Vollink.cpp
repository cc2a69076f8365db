// Stand-in for the maker's volume program. "Mute" sends every stream into the
// projection sink so the loudspeakers fall silent while the projection still
// hears the sound; "UnMute" undoes that, also for a muting process that died;
// "Volume" gives the projection the user's level. Without an argument it
// stays running until it is ended, as the maker's program does.
#include <unistd.h>

#include <cstring>

#include "platform/audio/Audio.h"
#include "platform/win/StartRecord.h"

int main(int argc, char** argv) {
  plat::win::RecordProgramStart("Vollink.exe", argc, argv);
  if (argc < 2) {
    for (;;) ::pause();
  }
  auto backend = plat::audio::OpenPulseBackend("Vollink");
  if (!backend) return 2;
  bool ok = true;
  if (std::strcmp(argv[1], "Mute") == 0) {
    ok = plat::audio::MuteOutput(*backend);
  } else if (std::strcmp(argv[1], "UnMute") == 0) {
    ok = plat::audio::UnmuteOutput(*backend);
  } else if (std::strcmp(argv[1], "Volume") == 0) {
    ok = plat::audio::KeepUserVolume(*backend);
  }
  return ok ? 0 : 1;
}
