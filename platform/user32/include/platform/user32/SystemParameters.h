#pragma once
// The three system parameters that the sender puts back at its exit, in place
// of SystemParametersInfo's screen-saver-active, low-power-active and
// power-off-active: on X they are the server's screen saver (active while its
// timeout is not 0) and DPMS (low power: enabled with a standby or suspend
// time; power off: enabled with an off time). A parameter alone cannot
// restore its times, so the state is read and written whole: what
// ReadSystemParameters gives, WriteSystemParameters puts back exactly.
//
// Each call opens its own connection to the display that $DISPLAY names;
// any thread.
#include <cstdint>

namespace plat::user32 {

struct SystemParameterState {
  bool read = false;  // false: there was no display; writing it does nothing
  // The screen saver (XGetScreenSaver).
  int saverTimeout = 0;
  int saverInterval = 0;
  int saverBlanking = 0;
  int saverExposures = 0;
  // DPMS; without the extension dpmsCapable is false and nothing of it is written.
  bool dpmsCapable = false;
  bool dpmsEnabled = false;
  uint16_t dpmsStandby = 0;
  uint16_t dpmsSuspend = 0;
  uint16_t dpmsOff = 0;

  bool ScreenSaverActive() const { return saverTimeout != 0; }
  bool LowPowerActive() const { return dpmsEnabled && (dpmsStandby != 0 || dpmsSuspend != 0); }
  bool PowerOffActive() const { return dpmsEnabled && dpmsOff != 0; }
};

SystemParameterState ReadSystemParameters();
// Sets every value of the state (and tells the server's clients, as the
// change notification does); false without a display or for a state that
// was never read.
bool WriteSystemParameters(const SystemParameterState& state);

}  // namespace plat::user32
