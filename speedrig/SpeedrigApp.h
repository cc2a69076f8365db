#pragma once
// The wizard's application object: one instance at a time (the named lock
// "QUELT_SRTOOL"); a second start beeps, brings the first one's window to the
// front without activating it and ends. InitInstance always returns false:
// the program ends with its dialog.
#include <memory>

#include "platform/win/WindowMessages.h"

namespace speedrig {

constexpr const wchar_t* kWizardMutexName = L"QUELT_SRTOOL";

class CSpeedrigApp {
 public:
  CSpeedrigApp() = default;
  ~CSpeedrigApp() = default;  // the lock goes with the handle
  // Runs on the UI thread once the toolkit is up.
  bool InitInstance();

 private:
  std::unique_ptr<plat::win::NamedMutex> m_hMutex;
};

CSpeedrigApp& TheApp();

}  // namespace speedrig
