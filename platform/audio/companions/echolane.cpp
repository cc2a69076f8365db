// Stand-in for the maker's audio repeater: plays what reaches the virtual
// audio cable on the real output device that the sender stored under
// HKCU "SOFTWARE\QUELT\Echolane" "OutputDeviceName", until it is ended.
#include <pulse/simple.h>

#include <string>

#include "platform/audio/Audio.h"
#include "platform/win/Registry.h"
#include "platform/win/StartRecord.h"
#include "platform/win/Text.h"

int main(int argc, char** argv) {
  plat::win::RecordProgramStart("echolane.exe", argc, argv);
  auto backend = plat::audio::OpenPulseBackend("echolane");
  if (!backend) return 2;
  auto cable = plat::audio::FindCable(*backend);
  auto stored = plat::win::RegistryGetString(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT\\Echolane",
                                             L"OutputDeviceName");
  if (!cable || !stored) return 3;
  auto output = plat::audio::FindSinkByDescription(*backend, plat::win::ToNarrow(*stored));
  if (!output || output->name == cable->name) return 4;
  const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
  int error = 0;
  pa_simple* in = pa_simple_new(nullptr, "echolane", PA_STREAM_RECORD, cable->monitorSource.c_str(), "cable",
                                &spec, nullptr, nullptr, &error);
  pa_simple* out = pa_simple_new(nullptr, "echolane", PA_STREAM_PLAYBACK, output->name.c_str(), "repeat", &spec,
                                 nullptr, nullptr, &error);
  if (in == nullptr || out == nullptr) return 5;
  char buffer[4096];
  while (pa_simple_read(in, buffer, sizeof buffer, &error) == 0) {
    if (pa_simple_write(out, buffer, sizeof buffer, &error) != 0) break;
  }
  pa_simple_free(in);
  pa_simple_free(out);
  return 0;
}
