// Stand-in for the maker's default-device program. Its window "Cardpick"
// takes WM_COMMAND 1032, which makes the virtual audio cable the default
// playback device and its monitor the default recording device, and 1033,
// which puts back the defaults that 1032 found. It runs until it is ended.
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/Audio.h"
#include "platform/win/StartRecord.h"
#include "platform/win/WindowMessages.h"

namespace {

constexpr uint64_t kCableAsDefault = 1032;
constexpr uint64_t kDefaultsBack = 1033;

}  // namespace

int main(int argc, char** argv) {
  plat::win::RecordProgramStart("Cardpick.exe", argc, argv);
  auto backend = plat::audio::OpenPulseBackend("Cardpick");
  if (!backend) return 2;
  std::optional<std::pair<std::string, std::string>> before;
  auto window = plat::win::WindowEndpoint::Create(L"Cardpick", L"Cardpick", [&](const plat::win::WindowRequest& r) {
    if (r.message != plat::win::WM_COMMAND) return int64_t{0};
    if (r.wParam == kCableAsDefault) {
      auto cable = plat::audio::FindCable(*backend);
      std::string sink, source;
      if (!cable || !backend->GetDefaults(sink, source)) return int64_t{0};
      if (!before) before.emplace(sink, source);
      backend->SetDefaultSink(cable->name);
      backend->SetDefaultSource(cable->monitorSource);
    } else if (r.wParam == kDefaultsBack && before) {
      backend->SetDefaultSink(before->first);
      backend->SetDefaultSource(before->second);
      before.reset();
    }
    return int64_t{0};
  });
  if (!window) return 3;
  for (;;) ::pause();
}
