#include "DisplayServices.h"

#include <thread>

#include "HixClient.h"
#include "platform/dwm/DwmApi.h"
#include "platform/grabo/GraboPP.h"

namespace sender {

namespace {

constexpr int32_t kVersionVista = 13;
constexpr int32_t kVersionSeven = 14;
constexpr int kPlayStateImage = 1;

class DwmComposition : public DesktopComposition {
 public:
  explicit DwmComposition(std::unique_ptr<plat::dwm::DwmApi> api) : api_(std::move(api)) {}
  bool IsCompositionEnabled(bool& enabled) override {
    int on = 0;
    if (api_->DwmIsCompositionEnabled(&on) < 0) return false;
    enabled = on != 0;
    return true;
  }
  bool EnableComposition(bool enable) override {
    return api_->DwmEnableComposition(enable ? plat::dwm::DWM_EC_ENABLECOMPOSITION
                                             : plat::dwm::DWM_EC_DISABLECOMPOSITION) >= 0;
  }

 private:
  std::unique_ptr<plat::dwm::DwmApi> api_;
};

}  // namespace

std::unique_ptr<DesktopComposition> OpenDesktopComposition() {
  std::unique_ptr<plat::dwm::DwmApi> api = plat::dwm::LoadDwmApi();
  if (!api || api->DwmIsCompositionEnabled == nullptr || api->DwmEnableComposition == nullptr) return nullptr;
  return std::make_unique<DwmComposition>(std::move(api));
}

void SetDwmComposition(int32_t windowsVersionCode, int off) {
  if (windowsVersionCode != kVersionVista && windowsVersionCode != kVersionSeven) return;
  std::unique_ptr<plat::dwm::DwmApi> api = plat::dwm::LoadDwmApi();
  if (!api || api->DwmIsCompositionEnabled == nullptr) return;
  int on = 0;
  if (api->DwmIsCompositionEnabled(&on) < 0) return;
  // DwmEnableComposition is bound only when there is something to switch.
  if (on != 0 && off == 1) {
    if (api->DwmEnableComposition != nullptr) api->DwmEnableComposition(plat::dwm::DWM_EC_DISABLECOMPOSITION);
  } else if (on == 0 && off == 0) {
    if (api->DwmEnableComposition != nullptr) api->DwmEnableComposition(plat::dwm::DWM_EC_ENABLECOMPOSITION);
  }
}

void SwitchCaptureLayer(HixClient& client, int flag, uint8_t split, std::chrono::milliseconds wait) {
  const bool restart = client.GetStatus() == kPlayStateImage;
  if (restart) client.StopPlayImage();
  std::this_thread::sleep_for(wait);
  client.SetCapLayer(flag);
  SetDirectDraw(flag);
  if (restart) client.StartPlayImage(split);
}

int32_t ClampCursorSize(int32_t n) { return n < 1 ? 1 : n > 4 ? 4 : n; }

int32_t ApplyCursorSize(HixClient& client, SenderSettings& settings, int32_t n) {
  n = ClampCursorSize(n);
  client.SetCursorScale(static_cast<double>(n));
  settings.WriteSetting(L"CursorSize", std::to_wstring(n));
  return n;
}

}  // namespace sender
