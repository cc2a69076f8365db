#pragma once
// The mirror display driver interface library that matches the Windows
// version ("OrnXP.dll", "OrnVista.dll", "OrnWin7.dll" from the program
// folder), loaded at the main window's initialisation and freed with it. Of
// its functions the sender calls only InstanceToDeviceName, to find the
// driver's display among the display devices. A missing library or export
// leaves its pointer null; nothing is reported. UI thread.
#include <cstdint>
#include <string>

#include "platform/user32/DisplayDevices.h"
#include "platform/win/Module.h"

class MirrorDriverApi {
 public:
  using DriverFn = int (*)();
  using SetBitCountFn = int (*)(int);
  using SetDisplayModeFn = int (*)(int, int, int);
  using InstanceToDeviceNameXpFn = const char* (*)(int);
  using InstanceToDeviceNameFn = const char* (*)();

  MirrorDriverApi() = default;
  ~MirrorDriverApi();
  MirrorDriverApi(const MirrorDriverApi&) = delete;
  MirrorDriverApi& operator=(const MirrorDriverApi&) = delete;

  // The loader's version code (9 and 11 for the two XP cases); false only for
  // an NT 5.x minor version outside 0 to 3 (the code then stays 0).
  static bool DetectOs(int32_t& code);
  // Loads the library for m_nOsKind from the program folder; false for other codes.
  bool Load(const std::string& programFolder);
  void Bind();
  // The main window's initialisation in one call: DetectOs, and for codes 9 to
  // 14 Load and Bind.
  void Initialise(const std::string& programFolder);

  // Codes 9 to 11 and 13: the 1-based display device of the driver's display
  // (0: not among them); 14: 2 without asking; -1 no function, -2 other
  // codes, -3 no answer.
  int FindMirrorDisplay();
  // The 1-based position of the first display device whose device string
  // equals text; 0 when none does.
  static int FindDisplayDeviceIndex(const char* text);

  // Tests: the display-device list (null: it cannot be bound, the list is empty).
  static void SetDisplayDeviceEnumerator(plat::user32::EnumDisplayDevicesAFn fn);

  int32_t OsKind() const { return m_nOsKind; }
  void SetOsKind(int32_t code) { m_nOsKind = code; }  // tests

  // XP functions
  DriverFn m_pXpDeactivate = nullptr;
  DriverFn m_pXpActivate = nullptr;
  DriverFn m_pXpDetect = nullptr;
  SetBitCountFn m_pXpSetBitCount = nullptr;
  InstanceToDeviceNameXpFn m_pXpInstanceToDeviceName = nullptr;
  SetDisplayModeFn m_pXpSetDisplayMode = nullptr;
  // Vista and 7 functions
  DriverFn m_pDeactivate = nullptr;
  DriverFn m_pActivate = nullptr;
  DriverFn m_pDetect = nullptr;
  SetBitCountFn m_pSetBitCount = nullptr;
  InstanceToDeviceNameFn m_pInstanceToDeviceName = nullptr;
  SetDisplayModeFn m_pSetDisplayMode = nullptr;
  DriverFn m_pGetMonitorCounts = nullptr;

 private:
  plat::win::ModuleHandle m_hModule = nullptr;
  int32_t m_nOsKind = 0;
};
