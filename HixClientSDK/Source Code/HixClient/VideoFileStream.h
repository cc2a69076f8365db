#pragma once
// The facade's front for serving local files to the receiver: one HTTP server
// for the whole process, shared by every connection's stream, with a count of
// its users.
#include <cstdint>
#include <string>

#include "QLErrorHandler.h"
#include "SVLStream.h"

class VideoFileStream : public QLErrorHandler {
 public:
  VideoFileStream() = default;

  virtual int Initialize(uint16_t port, bool transcode);
  virtual int Start(const std::wstring& filePath, std::string& urlPath);
  virtual int Stop(const std::wstring& filePath);
  virtual int Shutdown();
  virtual ~VideoFileStream();

  bool IsInitialized() const { return m_initialized; }
  bool IsStarted() const { return m_started; }

  // The number of users of the running server, across the process.
  static int ReferenceCount();

 private:
  int ShutdownLocked();

  bool m_transcode = false;
  SVLTStream m_svlt;
  SVLStream m_svl;
  bool m_initialized = false;
  uint16_t m_port = 0;
  bool m_started = false;
  // Whether this object is one of the users in the process-wide count, so that
  // neither a repeated Initialize nor a Shutdown without Stop can miscount.
  bool m_holdsUser = false;
};
