#include "VideoScreenStream.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Module.h"

VideoScreenStream::VideoScreenStream() {
  m_module = plat::win::LoadLibrary(kLibraryName);
  if (m_module != nullptr) {
    m_pStartWMEncEx = reinterpret_cast<StartWMEncExFn>(plat::win::GetProcAddress(m_module, "StartWMEncEx"));
    m_pStopWMEnc = reinterpret_cast<StopWMEncFn>(plat::win::GetProcAddress(m_module, "StopWMEnc"));
  } else {
    // Only the program beside our own: never one that the current folder holds.
    m_programPresent = access(plat::win::ProgramFilePath(kProgramName).c_str(), R_OK) == 0;
  }
}

VideoScreenStream::~VideoScreenStream() {
  Stop();
  plat::win::FreeLibrary(m_module);
}

int VideoScreenStream::Start(int p1, int p2, int p3, int p4, uint16_t port, int flag1, int flag2) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "Start %d %d %d %d %hu %d %d %d", p1, p2, p3, p4, port, flag1, flag2,
          m_programPresent ? 1 : 0);
  Stop();
  if (m_programPresent) {
    // The values go to the program as separate arguments; no shell sees them.
    std::vector<std::string> args = {std::to_string(p1),   std::to_string(p2),    std::to_string(p3),
                                     std::to_string(p4),   std::to_string(port),  std::to_string(flag1),
                                     std::to_string(flag2)};
    m_process = plat::win::SpawnProcess(plat::win::ProgramFilePath(kProgramName), args);
    if (!m_process.Valid()) return HIX_SET_ERROR(HIXERR_CREATE_OBJECT, L"process", L"");
    if (!WaitUntilProgramListens(port)) {
      m_process.Close();
      return HIX_SET_ERROR(HIXERR_RUVO_START, L"", L"");
    }
    m_running = true;
    return HIX_CLEAR_ERROR();
  }
  if (m_module != nullptr) {
    if (m_pStartWMEncEx == nullptr) return HIX_SET_ERROR(HIXERR_RUVO_TOO_OLD, L"", L"");
    int rc = m_pStartWMEncEx(p1, p2, p3, p4, port, flag1, flag2);
    if (rc < 0) {
      Stop();
      HIX_LOG(GetLogger(), LOG_NOTICE, "StartWMEncEx internal error %d", rc);
      return HIX_SET_ERROR(HIXERR_RUVO_START, L"", L"");
    }
    m_running = true;
    return HIX_CLEAR_ERROR();
  }
  return HIX_SET_ERROR(HIXERR_RUVO_MISSING, L"", L"");
}

bool VideoScreenStream::WaitUntilProgramListens(uint16_t port) {
  // The program itself must listen: a port that answers may be another
  // program's, and ours then ends at once because it cannot have the port.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kProgramListenWaitSec);
  for (;;) {
    int exitCode = 0;
    if (m_process.Wait(0, &exitCode)) {
      // It refused its values or found the port taken: a failed start.
      HIX_LOG(GetLogger(), LOG_NOTICE, "%s ended with %d before it listened", kProgramName, exitCode);
      return false;
    }
    if (plat::win::ProcessListensOn(m_process.Pid(), port)) return true;
    // Still starting when the wait is over: it is given the benefit.
    if (std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kProgramListenPollMs));
  }
}

int VideoScreenStream::Stop() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "Stop %d %d", m_running ? 1 : 0, m_programPresent ? 1 : 0);
  m_running = false;
  if (m_programPresent) {
    if (m_process.Valid()) {
      // The stop message (SIGTERM) goes to our own program only, never to
      // every program of its name that another connection or user runs. It is
      // our child and not yet collected, so its id cannot name anything else.
      ::kill(m_process.Pid(), SIGTERM);
      if (!m_process.Wait(kProgramStopWaitMs)) {
        m_process.Terminate();
        m_process.Wait(-1);
      }
      m_process.Close();
    }
    return HIX_CLEAR_ERROR();
  }
  if (m_module != nullptr) {
    if (m_pStopWMEnc == nullptr) return HIX_SET_ERROR(HIXERR_RUVO_NO_STOP, L"", L"");
    m_pStopWMEnc();
    return HIX_CLEAR_ERROR();
  }
  return HIX_CLEAR_ERROR();
}

bool VideoScreenStream::IsRunning() { return m_running; }
