#pragma once
// Binds the HTTP file server library "Servlina" by name, runs its server on a
// thread of its own and registers files with it.
#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "QLErrorHandler.h"

class SVLStream : public QLErrorHandler {
 public:
  // The library's entry points, as its callers bind them.
  using InitFn = int (*)(uint16_t port);
  using RegisterWFn = int (*)(const wchar_t* filePath, char* urlPath);
  using DeregisterWFn = int (*)(const wchar_t* filePath);
  using DeregisterByURLFn = int (*)(const char* urlPath);
  using ShutdownFn = int (*)();

  // The library's name and the size of the URL path buffer it fills.
  static constexpr const char* kLibraryName = "Servlina";
  static constexpr size_t kUrlPathBufferSize = 512;
  // How many times, and how far apart, the server's port is probed after the start.
  static constexpr int kProbeTries = 10;
  static constexpr int kProbeTimeoutSec = 1;
  static constexpr int kProbeIntervalMs = 100;

  SVLStream();  // loads the library; a failure stays in the error state
  ~SVLStream();

  int LoadApi();
  int Init(uint16_t port);
  int Register(const std::wstring& filePath, std::string& urlPath);
  int Deregister();
  int Shutdown();

  const std::string& UrlPath() const { return m_urlPath; }
  // True while the server thread runs.
  bool ServerThreadAlive() const { return m_serverAlive; }

 private:
  void HttpServerThread();
  bool PortProbe(uint16_t port);
  void JoinServerThread();
  // Waits up to ms for the server thread to end; true when it has.
  bool ServerEndsWithin(int ms);

  void* m_module = nullptr;
  uint16_t m_port = 0;
  std::unique_ptr<boost::thread> m_pHttpServerThread;
  std::string m_urlPath;
  InitFn m_pInit = nullptr;
  RegisterWFn m_pRegisterW = nullptr;
  DeregisterWFn m_pDeregisterW = nullptr;
  DeregisterByURLFn m_pDeregisterByURL = nullptr;
  ShutdownFn m_pShutdown = nullptr;
  std::atomic<bool> m_serverAlive{false};
};

// The transcoding variant; transcoding is not built in, so every operation
// fails with "SVLT not enabled.".
class SVLTStream : public QLErrorHandler {
 public:
  SVLTStream() = default;
  ~SVLTStream() = default;

  virtual int NotEnabled();

  int Init(uint16_t port);
  int Register(const std::wstring& filePath, std::string& urlPath);
  int Deregister();
  int Shutdown();
};
