#pragma once
// Starts and stops the screen-to-video encoder: the library "Strevo.dll", or,
// when that is missing, the program "Varir64.exe" from the program's folder.
#include <cstdint>

#include "QLErrorHandler.h"
#include "platform/win/Process.h"

class VideoScreenStream : public QLErrorHandler {
 public:
  using StartWMEncExFn = int (*)(int p1, int p2, int p3, int p4, int port, int flag1, int flag2);
  using StopWMEncFn = void (*)();

  static constexpr const char* kLibraryName = "Strevo.dll";
  static constexpr const char* kProgramName = "Varir64.exe";
  // How long Start waits for the program to listen (looking every
  // kProgramListenPollMs), and Stop for it to end after its stop message.
  static constexpr int kProgramListenWaitSec = 5;
  static constexpr int kProgramListenPollMs = 10;
  static constexpr int kProgramStopWaitMs = 100;

  VideoScreenStream();

  virtual int Start(int p1, int p2, int p3, int p4, uint16_t port, int flag1, int flag2);
  virtual int Stop();
  virtual bool IsRunning();
  virtual ~VideoScreenStream();

  bool ProgramPresent() const { return m_programPresent; }
  // The running program's process id, or -1.
  int ProgramPid() const { return m_process.Valid() ? m_process.Pid() : -1; }

 private:
  // False when the program ended before it listened (its exit is logged).
  bool WaitUntilProgramListens(uint16_t port);

  void* m_module = nullptr;
  StartWMEncExFn m_pStartWMEncEx = nullptr;
  StopWMEncFn m_pStopWMEnc = nullptr;
  bool m_running = false;
  bool m_programPresent = false;
  plat::win::ProcessHandle m_process;
};
