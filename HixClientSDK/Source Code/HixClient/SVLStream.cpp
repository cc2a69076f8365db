#include "SVLStream.h"

#include <chrono>
#include <thread>
#include <cstdint>
#include <new>

#include "MediaPortProbe.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace {
unsigned long AsHex(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

SVLStream::SVLStream() { LoadApi(); }

SVLStream::~SVLStream() {
  if (m_pHttpServerThread) {
    // A server still running would call into a library we are about to unload.
    if (m_serverAlive && m_pShutdown != nullptr) m_pShutdown();
    JoinServerThread();
  }
  plat::win::FreeLibrary(m_module);
}

int SVLStream::LoadApi() {
  // Never unload under a running server.
  if (m_pHttpServerThread) return GetErrorCode();
  plat::win::FreeLibrary(m_module);
  m_module = nullptr;
  m_pInit = nullptr;
  m_pRegisterW = nullptr;
  m_pDeregisterW = nullptr;
  m_pDeregisterByURL = nullptr;
  m_pShutdown = nullptr;

  m_module = plat::win::LoadLibrary(kLibraryName);
  if (m_module == nullptr) {
    HIX_LOG(GetLogger(), LOG_FATAL, "can not load Servlina.dll! GetLastError() = %d", plat::win::LastModuleError());
    return HIX_SET_ERROR(HIXERR_SVL_LOAD, L"", L"");
  }
  m_pInit = reinterpret_cast<InitFn>(plat::win::GetProcAddress(m_module, "SVLInit"));
  m_pRegisterW = reinterpret_cast<RegisterWFn>(plat::win::GetProcAddress(m_module, "SVLRegisterW"));
  m_pDeregisterW = reinterpret_cast<DeregisterWFn>(plat::win::GetProcAddress(m_module, "SVLDeregisterW"));
  m_pDeregisterByURL = reinterpret_cast<DeregisterByURLFn>(plat::win::GetProcAddress(m_module, "SVLDeregisterByURL"));
  m_pShutdown = reinterpret_cast<ShutdownFn>(plat::win::GetProcAddress(m_module, "SVLShutdown"));
  int lastError = plat::win::LastModuleError();
  HIX_LOG(GetLogger(), LOG_DEBUG, "SVL module handle = %lx", AsHex(m_module));
  HIX_LOG(GetLogger(), LOG_DEBUG, "SVL API: Init = %lx", AsHex(reinterpret_cast<void*>(m_pInit)));
  HIX_LOG(GetLogger(), LOG_DEBUG, "SVL API: RegisterW = %lx", AsHex(reinterpret_cast<void*>(m_pRegisterW)));
  HIX_LOG(GetLogger(), LOG_DEBUG, "SVL API: DeregisterW = %lx", AsHex(reinterpret_cast<void*>(m_pDeregisterW)));
  HIX_LOG(GetLogger(), LOG_DEBUG, "SVL API: DeregisterByURL = %lx",
          AsHex(reinterpret_cast<void*>(m_pDeregisterByURL)));
  HIX_LOG(GetLogger(), LOG_DEBUG, "SVL API: Shutdown = %lx", AsHex(reinterpret_cast<void*>(m_pShutdown)));
  if (m_pInit == nullptr || m_pRegisterW == nullptr || m_pDeregisterW == nullptr || m_pDeregisterByURL == nullptr ||
      m_pShutdown == nullptr) {
    HIX_LOG(GetLogger(), LOG_FATAL, "can not locate SVL functions! GetLastError()=%d", lastError);
    // An incomplete library disables the server as a whole: a server that
    // could start but never register, or never stop, is worse than none.
    m_pInit = nullptr;
    m_pRegisterW = nullptr;
    m_pDeregisterW = nullptr;
    m_pDeregisterByURL = nullptr;
    m_pShutdown = nullptr;
    return HIX_SET_ERROR(HIXERR_SVL_LOAD, L"", L"");
  }
  return HIX_CLEAR_ERROR();
}

void SVLStream::HttpServerThread() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "HttpServerThread begin");
  m_pInit(m_port);
  HIX_LOG(GetLogger(), LOG_DEBUG, "HttpServerThread end");
  m_serverAlive = false;
}

bool SVLStream::PortProbe(uint16_t port) { return ProbeLocalPort(port, kProbeTimeoutSec, GetLogger()); }

bool SVLStream::ServerEndsWithin(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (m_serverAlive) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void SVLStream::JoinServerThread() {
  if (!m_pHttpServerThread) return;
  m_pHttpServerThread->join();
  m_pHttpServerThread.reset();
}

int SVLStream::Init(uint16_t port) {
  if (m_pInit == nullptr) return HIX_SET_ERROR(HIXERR_SVL_LOAD, L"", L"");
  if (m_pHttpServerThread) {
    // A server of an earlier Init of this object: end it before starting anew.
    if (m_serverAlive && m_pShutdown != nullptr) m_pShutdown();
    JoinServerThread();
  }
  m_port = port;
  m_serverAlive = true;
  try {
    m_pHttpServerThread.reset(new boost::thread(&SVLStream::HttpServerThread, this));
  } catch (...) {
    m_serverAlive = false;
    return HIX_SET_ERROR(HIXERR_CREATE_OBJECT, L"m_pHttpServerThread", L"");
  }
  for (int i = 0; i < kProbeTries; ++i) {
    // A server that ended failed to start, and then whoever answers on the
    // port is not ours; waiting first also gives ours time to bind.
    if (ServerEndsWithin(i == 0 ? 20 : kProbeIntervalMs)) break;
    if (!PortProbe(port)) continue;
    if (!ServerEndsWithin(20)) return HIX_CLEAR_ERROR();
    break;
  }
  // A failed start leaves nothing running.
  if (m_serverAlive && m_pShutdown != nullptr) m_pShutdown();
  JoinServerThread();
  return HIX_SET_ERROR(HIXERR_SVL_INIT, std::to_wstring(port), L"");
}

int SVLStream::Register(const std::wstring& filePath, std::string& urlPath) {
  if (m_pRegisterW == nullptr) return HIX_SET_ERROR(HIXERR_SVL_LOAD, L"", L"");
  char buffer[kUrlPathBufferSize] = {0};
  if (m_pRegisterW(filePath.c_str(), buffer) == 0) return HIX_SET_ERROR(HIXERR_SVL_REGISTER, filePath, L"");
  buffer[kUrlPathBufferSize - 1] = '\0';
  m_urlPath = buffer;
  urlPath = m_urlPath;
  return HIX_CLEAR_ERROR();
}

int SVLStream::Deregister() {
  if (m_pDeregisterByURL == nullptr) return HIX_SET_ERROR(HIXERR_SVL_LOAD, L"", L"");
  std::string path;
  path.swap(m_urlPath);
  if (m_pDeregisterByURL(path.c_str()) == 0)
    return HIX_SET_ERROR(HIXERR_SVL_DEREGISTER, plat::win::ToWide(path), L"");
  return HIX_CLEAR_ERROR();
}

int SVLStream::Shutdown() {
  if (m_pShutdown == nullptr) return HIX_SET_ERROR(HIXERR_SVL_LOAD, L"", L"");
  if (m_pShutdown() == 0) return HIX_SET_ERROR(HIXERR_SVL_SHUTDOWN, L"", L"");
  // The server has stopped, so its thread ends now.
  JoinServerThread();
  return HIX_CLEAR_ERROR();
}

int SVLTStream::NotEnabled() { return HIX_SET_ERROR(HIXERR_SVLT_DISABLED, L"", L""); }
int SVLTStream::Init(uint16_t) { return NotEnabled(); }
int SVLTStream::Register(const std::wstring&, std::string&) { return NotEnabled(); }
int SVLTStream::Deregister() { return NotEnabled(); }
int SVLTStream::Shutdown() { return NotEnabled(); }
