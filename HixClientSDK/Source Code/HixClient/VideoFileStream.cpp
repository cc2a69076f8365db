#include "VideoFileStream.h"

#include <boost/thread/mutex.hpp>
#include <memory>

#include "platform/win/Text.h"

namespace {

// The process-wide part: every connection's stream shares one server.
struct SharedServer {
  boost::mutex lock;  // guards all below; taken by every operation of every stream
  int32_t refCount = 0;
  // The stream that runs the server. It belongs to the process, not to the
  // connection that started it, so that the server outlives that connection
  // while others still use it.
  std::unique_ptr<SVLStream> server;
  uint16_t port = 0;
};

SharedServer& Shared() {
  static SharedServer shared;
  return shared;
}

}  // namespace

int VideoFileStream::ReferenceCount() {
  boost::mutex::scoped_lock hold(Shared().lock);
  return Shared().refCount;
}

VideoFileStream::~VideoFileStream() { Shutdown(); }

int VideoFileStream::Initialize(uint16_t port, bool transcode) {
  SharedServer& shared = Shared();
  boost::mutex::scoped_lock hold(shared.lock);
  HIX_LOG(GetLogger(), LOG_DEBUG, "Initialize %hu %d %d %d", port, m_initialized ? 1 : 0, transcode ? 1 : 0,
          shared.refCount);

  if (!transcode && shared.refCount > 0) {
    // A plain server runs for some connection of this process: share it,
    // whether or not this object started it.
    if (port != shared.port) return HIX_SET_ERROR(HIXERR_SVL_MULTIPLE, L"", L"");
    if (!m_holdsUser) {
      ++shared.refCount;
      m_holdsUser = true;
    }
    m_initialized = true;
    m_transcode = false;
    m_port = port;
    HIX_LOG(GetLogger(), LOG_DEBUG, "vfs bypass init, ref count = %d", shared.refCount);
    return HIX_CLEAR_ERROR();
  }
  if (transcode && !m_transcode && shared.refCount > 0) return HIX_SET_ERROR(HIXERR_SVL_MULTIPLE, L"", L"");

  ShutdownLocked();
  m_transcode = transcode;
  m_port = port;
  int rc;
  if (transcode) {
    rc = m_svlt.Init(port);
    if (rc < 0) CopyError(&m_svlt);
  } else {
    // Nobody uses a server that may still run from an earlier play: start afresh.
    if (shared.server) {
      shared.server->Shutdown();
      shared.server.reset();
    }
    shared.server.reset(new SVLStream);
    rc = shared.server->Init(port);
    if (rc < 0) {
      CopyError(shared.server.get());
      shared.server.reset();
    }
  }
  m_started = false;
  if (rc < 0) {
    m_initialized = false;
    HIX_LOG(GetLogger(), LOG_DEBUG, "vfs init fail, ref count=0");
    return GetErrorCode();
  }
  m_initialized = true;
  shared.refCount = 1;
  shared.port = port;
  m_holdsUser = true;
  HIX_LOG(GetLogger(), LOG_DEBUG, "vfs init ok, ref count=1,usPort=%d", port);
  return HIX_CLEAR_ERROR();
}

int VideoFileStream::Start(const std::wstring& filePath, std::string& urlPath) {
  SharedServer& shared = Shared();
  boost::mutex::scoped_lock hold(shared.lock);
  HIX_LOG(GetLogger(), LOG_DEBUG, "Start in %s", plat::win::ToNarrow(filePath).c_str());
  if (!m_initialized) return HIX_SET_ERROR(HIXERR_SVL_NOT_RUNNING, L"", L"");
  if (m_started) return HIX_CLEAR_ERROR();
  if (!m_transcode) {
    // A file offered by a server that is gone would never be served.
    if (!shared.server || !shared.server->ServerThreadAlive()) return HIX_SET_ERROR(HIXERR_SVL_NOT_RUNNING, L"", L"");
    // An earlier Stop gave up this object's use of the server: take it again.
    if (!m_holdsUser) {
      ++shared.refCount;
      m_holdsUser = true;
    }
  }
  int rc = m_transcode ? m_svlt.Register(filePath, urlPath) : m_svl.Register(filePath, urlPath);
  HIX_LOG(GetLogger(), LOG_DEBUG, "Start out %s", urlPath.c_str());
  if (rc < 0) {
    std::wstring detail = L"bTranscode=" + std::to_wstring(m_transcode ? 1 : 0) + L",svl(t) err=" + std::to_wstring(rc);
    return HIX_SET_ERROR(HIXERR_SVL_REGISTER, detail, L"");
  }
  m_started = true;
  return HIX_CLEAR_ERROR();
}

int VideoFileStream::Stop(const std::wstring& filePath) {
  SharedServer& shared = Shared();
  boost::mutex::scoped_lock hold(shared.lock);
  HIX_LOG(GetLogger(), LOG_DEBUG, "Stop %s", plat::win::ToNarrow(filePath).c_str());
  if (!m_initialized) return HIX_SET_ERROR(HIXERR_SVL_NOT_RUNNING, L"", L"");
  if (!m_started) return HIX_CLEAR_ERROR();
  QLErrorHandler* source = m_transcode ? static_cast<QLErrorHandler*>(&m_svlt) : &m_svl;
  int rc = m_transcode ? m_svlt.Deregister() : m_svl.Deregister();
  if (m_holdsUser) {
    --shared.refCount;
    m_holdsUser = false;
  }
  m_started = false;
  HIX_LOG(GetLogger(), LOG_DEBUG, "vfs stop, ref count = %d", shared.refCount);
  if (rc < 0) {
    CopyError(source);
    return GetErrorCode();
  }
  return HIX_CLEAR_ERROR();
}

int VideoFileStream::Shutdown() {
  boost::mutex::scoped_lock hold(Shared().lock);
  return ShutdownLocked();
}

int VideoFileStream::ShutdownLocked() {
  SharedServer& shared = Shared();
  HIX_LOG(GetLogger(), LOG_DEBUG, "Shutdown %d %d", m_initialized ? 1 : 0, shared.refCount);
  if (!m_initialized) return HIX_CLEAR_ERROR();
  m_initialized = false;
  if (m_transcode) {
    m_svlt.Shutdown();
    CopyError(&m_svlt);
    return GetErrorCode();
  }
  // A file still offered for this connection is withdrawn with it.
  if (m_started) {
    m_svl.Deregister();
    m_started = false;
  }
  if (m_holdsUser) {
    --shared.refCount;
    m_holdsUser = false;
  }
  // Other users keep the server running; only the last one stops it.
  if (shared.refCount >= 1 || !shared.server) return HIX_CLEAR_ERROR();
  if (shared.server->Shutdown() < 0) {
    CopyError(shared.server.get());
    return GetErrorCode();
  }
  shared.server.reset();
  return HIX_CLEAR_ERROR();
}
