#include "ProtocolBase.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cerrno>
#include <cstring>

#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"

namespace net = plat::net;
using plat::win::MonotonicMs;

namespace {

std::string Narrow(const wchar_t* text) { return plat::win::ToNarrow(text != nullptr ? text : L""); }

// Boost's posix_time forms of the waits, which need no compiled Boost.Chrono;
// they only ever pace short steps, every time-out is measured on MonotonicMs.
boost::posix_time::milliseconds Ms(int milliseconds) { return boost::posix_time::milliseconds(milliseconds); }

void SleepMs(int milliseconds) { boost::this_thread::sleep(Ms(milliseconds)); }

bool IsCurrentThread(const boost::thread* t) { return t != nullptr && t->get_id() == boost::this_thread::get_id(); }

// Joins a thread unless it is the calling one, which cannot wait for itself
// and is let go instead; then drops it.
void JoinAndDrop(std::unique_ptr<boost::thread>& t) {
  if (t == nullptr) return;
  if (IsCurrentThread(t.get())) {
    t->detach();
  } else {
    t->join();
  }
  t.reset();
}

}  // namespace

ProtocolBase::ProtocolBase() : m_sendBuffer(1, '\0') {
  // Sockets need no start-up on this platform; sends never raise SIGPIPE.
}

ProtocolBase::~ProtocolBase() { StopChannel(); }

void ProtocolBase::StopChannel() {
  ProtocolBase::CloseConnect();
  JoinDispatcher();
  JoinCloseNotices();
}

void ProtocolBase::JoinDispatcher() {
  // The dispatcher ends by itself within one pass once m_running is false.
  JoinAndDrop(m_pDispatcherThread);
}

void ProtocolBase::JoinCloseNotices() {
  std::vector<std::unique_ptr<boost::thread>> threads;
  {
    boost::mutex::scoped_lock guard(m_closeNoticeLock);
    threads.swap(m_closeNoticeThreads);
  }
  for (std::unique_ptr<boost::thread>& t : threads) JoinAndDrop(t);
}

// ---------------------------------------------------------------- settings

void ProtocolBase::SetCmdPrefix(const void* bytes, int length) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "SetCmdPrefix %d", length);
  boost::recursive_mutex::scoped_lock guard(m_recvLock);
  boost::recursive_mutex::scoped_lock request(m_requestLock);
  m_cmdPrefix.assign(static_cast<const char*>(bytes), static_cast<size_t>(std::max(0, length)));
  m_sendBuffer = m_cmdPrefix;
  m_sendBuffer.push_back('\0');
}

void ProtocolBase::SetCustCmdPrefix(const void* bytes) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "SetCustCmdPrefix");
  boost::recursive_mutex::scoped_lock guard(m_recvLock);
  m_custCmdPrefix.assign(static_cast<const char*>(bytes), m_cmdPrefix.size());
}

void ProtocolBase::SetSndRcvTimeout(int seconds) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "SetSndRcvTimeout %d", seconds);
  m_timeout.store(seconds);
}

void ProtocolBase::SetSocketOptions(net::Socket socket) {
  Logger* log = GetLogger();
  if (net::SetOption(socket, net::Option::OobInline, 1) != 0) {
    HIX_LOG(log, LOG_WARN, "InitSocket setsockopt(SO_OOBINLINE) failed %d", net::LastSocketError());
  }
  if (net::SetOption(socket, net::Option::NoDelay, 1) != 0) {
    HIX_LOG(log, LOG_WARN, "InitSocket setsockopt(TCP_NODELAY) failed %d", net::LastSocketError());
  }
  const int ms = m_timeout.load() * 1000;
  if (net::SetTimeout(socket, net::TimeoutOption::Send, ms) != 0) {
    HIX_LOG(log, LOG_WARN, "InitSocket setsockopt(SO_SNDTIMEO) failed %d", net::LastSocketError());
  }
  if (net::SetTimeout(socket, net::TimeoutOption::Receive, ms) != 0) {
    HIX_LOG(log, LOG_WARN, "InitSocket setsockopt(SO_RCVTIMEO) failed %d", net::LastSocketError());
  }
}

// ---------------------------------------------------------------- state

bool ProtocolBase::IsBusy() { return m_busy.load(); }
bool ProtocolBase::IsConnected() { return m_sock.GetSocket() != net::kInvalidSocket; }
net::Socket ProtocolBase::GetSocket() { return m_sock.GetSocket(); }

// ---------------------------------------------------------------- defaults

void ProtocolBase::OnConnectClose() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnConnectClose sock:%d", GetSocket());
  CloseConnect();
}

void ProtocolBase::HandleRetVal(uint8_t, int) {}
int ProtocolBase::OnCustCommand() { return 1; }
void ProtocolBase::OnPeerAlive() {}
int ProtocolBase::Handshake(net::Socket) { return 0; }
bool ProtocolBase::IsPeerAlive() { return true; }

int ProtocolBase::OnUnknownCommand(const uint8_t*, size_t) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnUnknownCommand sock:%d", GetSocket());
  return -1;
}

int ProtocolBase::RecvNoParam(std::string& params, bool) {
  params.clear();
  return 1;
}

int ProtocolBase::ReadParams(std::string& params, size_t n) {
  params.assign(n, '\0');
  if (n == 0) return 1;
  return m_sock.RecvBuffer(&params[0], static_cast<int>(n));
}

ProtocolBase::ParamReader ProtocolBase::FixedSizeReader(size_t n) {
  return [this, n](std::string& params, bool) { return ReadParams(params, n); };
}

int ProtocolBase::CallReader(uint8_t code, std::string& params, bool awaited) {
  const ParamReader& reader = m_paramReaders[code];
  if (!reader) return RecvNoParam(params, awaited);
  return reader(params, awaited);
}

// ---------------------------------------------------------------- connect

// One port's connect while the connects race.
struct ProtocolBase::ConnectAttempt {
  net::Socket socket;
  uint16_t port;
  bool connected;  // the connect completed; Handshake has been offered the socket
};

int ProtocolBase::OpenConnect(const std::string& ipv4, const std::vector<uint16_t>& ports, bool noDispatcher,
                              int timeoutSeconds) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "OpenConnect %s %d %d %d", ipv4.c_str(), static_cast<int>(ports.size()),
          noDispatcher ? 1 : 0, timeoutSeconds);
  boost::recursive_mutex::scoped_lock connectGuard(m_connectLock);
  if (InMessageDispatch()) return HIX_SET_ERROR(HIXERR_REENTRY, L"ProtocolBase::OpenConnect", L"");
  CloseConnect();
  if (IsConnected()) return HIX_SET_ERROR(HIXERR_STILL_CLOSING, L"", L"");
  if (ports.empty()) return HIX_SET_ERROR(HIXERR_EMPTY_PORT_LIST, L"", L"");

  std::vector<ConnectAttempt> attempts;
  const int started = StartConnects(ipv4, ports, attempts);
  if (started < 0) return started;
  bool someConnected = false;
  const bool taken = RaceConnects(attempts, timeoutSeconds, someConnected);
  CloseAttempts(attempts);

  if (!taken) {
    if (someConnected) return HIX_SET_ERROR(HIXERR_HANDSHAKE_FAILED, L"", L"");
    std::wstring list;
    for (uint16_t port : ports) list += std::to_wstring(port) + L" ";
    return HIX_SET_ERROR(HIXERR_NO_CONNECTION, plat::win::ToWide(ipv4), list);
  }
  return StartThreads(noDispatcher);
}

int ProtocolBase::StartConnects(const std::string& ipv4, const std::vector<uint16_t>& ports,
                                std::vector<ConnectAttempt>& attempts) {
  for (size_t i = 0; i < ports.size(); ++i) {
    const net::Socket s = net::CreateTcpSocket();
    if (s == net::kInvalidSocket) {
      const int error = net::LastSocketError();
      CloseAttempts(attempts);
      return HIX_SET_ERROR(-error, L"", L"");
    }
    SetSocketOptions(s);
    if (net::SetBlocking(s, false) != 0) {
      HIX_LOG(GetLogger(), LOG_WARN, "OpenConnect ioctlsocket(FIONBIO, 1) failed %d", net::LastSocketError());
    }
    ConnectAttempt a{s, ports[i], false};
    if (net::StartConnect(s, ipv4, ports[i]) != 0) {
      // Failed at once (an unusable address, no route): nothing to wait for.
      net::CloseSocket(s);
      a.socket = net::kInvalidSocket;
    }
    attempts.push_back(a);
    if (i + 1 < ports.size()) SleepMs(kConnectStaggerMs);
  }
  return 0;
}

bool ProtocolBase::RaceConnects(std::vector<ConnectAttempt>& attempts, int timeoutSeconds, bool& someConnected) {
  m_connectAbort.store(false);
  const uint64_t start = MonotonicMs();
  const uint64_t limit = static_cast<uint64_t>(std::max(0, timeoutSeconds)) * 1000u;
  std::vector<net::WaitEntry> entries;
  while (MonotonicMs() - start < limit && !m_connectAbort.load()) {
    const uint64_t passStart = MonotonicMs();
    // Every connect has failed: waiting longer cannot change the outcome.
    if (!WaitForConnects(attempts, entries)) break;
    bool someRefused = false;
    if (TakeConnected(attempts, entries, someConnected, someRefused)) return true;
    m_busy.store(true);
    PumpMessages();
    m_busy.store(false);
    // Sockets that connected but were refused would otherwise turn every pass
    // into a busy loop; a pass lasts at least one poll step.
    const uint64_t spent = MonotonicMs() - passStart;
    if (someRefused && spent < static_cast<uint64_t>(kPollStepMs)) SleepMs(kPollStepMs - static_cast<int>(spent));
  }
  return false;
}

bool ProtocolBase::WaitForConnects(const std::vector<ConnectAttempt>& attempts, std::vector<net::WaitEntry>& entries) {
  entries.clear();
  bool anyLeft = false;
  for (const ConnectAttempt& a : attempts) {
    net::WaitEntry e;
    e.socket = a.socket;
    // A socket whose connect has completed is always writable; it is watched
    // for the data its handshake may be waiting for instead.
    e.want = a.connected ? net::kReadable : net::kWritable;
    entries.push_back(e);
    if (a.socket != net::kInvalidSocket) anyLeft = true;
  }
  if (!anyLeft) return false;
  if (net::Wait(entries, kPollStepMs) < 0) SleepMs(kPollStepMs);
  return true;
}

bool ProtocolBase::TakeConnected(std::vector<ConnectAttempt>& attempts, const std::vector<net::WaitEntry>& entries,
                                 bool& someConnected, bool& someRefused) {
  for (size_t i = 0; i < attempts.size(); ++i) {
    ConnectAttempt& a = attempts[i];
    if (a.socket == net::kInvalidSocket) continue;
    if (!a.connected) {
      if (!(entries[i].ready & net::kWritable)) continue;
      // Writable also means a connect that failed; only SO_ERROR tells.
      if (net::PendingError(a.socket) != 0) {
        net::CloseSocket(a.socket);
        a.socket = net::kInvalidSocket;
        continue;
      }
      a.connected = true;
    }
    someConnected = true;
    if (Handshake(a.socket) < 0) {
      someRefused = true;
      continue;
    }
    if (net::SetBlocking(a.socket, true) != 0) {
      HIX_LOG(GetLogger(), LOG_CRIT, "OpenConnect ioctlsocket(FIONBIO, 0) failed %d", net::LastSocketError());
    }
    m_sock.Close();
    m_sock.Attach(a.socket);
    a.socket = net::kInvalidSocket;
    HIX_LOG(GetLogger(), LOG_INFO, "OpenConnect use port# %hu sock:%d", a.port, m_sock.GetSocket());
    return true;
  }
  return false;
}

void ProtocolBase::CloseAttempts(std::vector<ConnectAttempt>& attempts) {
  for (ConnectAttempt& a : attempts) {
    net::CloseSocket(a.socket);
    a.socket = net::kInvalidSocket;
  }
}

int ProtocolBase::InitSocket(net::Socket socket, bool noDispatcher) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "InitSocket %d %d", socket, noDispatcher ? 1 : 0);
  boost::recursive_mutex::scoped_lock connectGuard(m_connectLock);
  if (InMessageDispatch()) return HIX_SET_ERROR(HIXERR_REENTRY, L"ProtocolBase::InitSocket", L"");
  CloseConnect();
  if (IsConnected()) return HIX_SET_ERROR(HIXERR_STILL_CLOSING, L"", L"");
  if (socket == net::kInvalidSocket) return HIX_SET_ERROR(-EBADF, L"", L"");
  m_sock.Close();
  m_sock.Attach(socket);
  SetSocketOptions(socket);
  return StartThreads(noDispatcher);
}

int ProtocolBase::StartThreads(bool noDispatcher) {
  JoinDispatcher();
  if (m_pThreadGroup != nullptr) {
    // Left by a close from inside the group; its threads have been told to end.
    m_pThreadGroup->join_all();
    m_pThreadGroup.reset();
  }
  m_running.store(true);
  try {
    m_pThreadGroup = std::make_unique<boost::thread_group>();
  } catch (...) {
    m_pThreadGroup.reset();
    CloseConnect();
    return HIX_SET_ERROR(HIXERR_CREATE_OBJECT, L"m_pThreadGroup", L"");
  }
  HIX_CLEAR_ERROR();
  if (!noDispatcher) {
    {
      boost::recursive_mutex::scoped_lock queueGuard(m_queueLock);
      m_eventQueue.clear();
    }
    try {
      m_pDispatcherThread = std::make_unique<boost::thread>([this] { DispatcherThread(); });
    } catch (...) {
      m_pDispatcherThread.reset();
      CloseConnect();
      return HIX_SET_ERROR(HIXERR_CREATE_OBJECT, L"m_pDispatcherThread", L"");
    }
  }
  try {
    m_pThreadGroup->create_thread([this] { NetworkThread(); });
  } catch (...) {
    CloseConnect();
    return HIX_SET_ERROR(HIXERR_CREATE_OBJECT, L"m_pThreadGroup", L"");
  }
  HIX_CLEAR_ERROR();
  return 0;
}

void ProtocolBase::CloseConnect() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "CloseConnect %d %d sock:%d", m_running.load() ? 1 : 0,
          m_connectAbort.load() ? 1 : 0, GetSocket());
  // Before the lock, so that a connect in progress on another thread gives up.
  m_connectAbort.store(true);
  m_running.store(false);
  boost::recursive_mutex::scoped_lock connectGuard(m_connectLock);
  m_connectAbort.store(true);
  m_running.store(false);
  if (m_pThreadGroup != nullptr) {
    if (m_pThreadGroup->is_this_thread_in()) {
      // A thread of the group cannot join itself. Its fellows end by
      // themselves now; the next close or open from outside joins them, and
      // the socket stays until then so that none of them reads a reused descriptor.
      HIX_LOG(GetLogger(), LOG_WARN, "CloseConnect from a channel thread sock:%d", GetSocket());
      return;
    }
    m_pThreadGroup->join_all();
    m_pThreadGroup.reset();
  }
  m_sock.Close();
}

// ---------------------------------------------------------------- requests

int ProtocolBase::RequestCommand(uint8_t request, uint8_t answer, const wchar_t* name, const std::string& params,
                                 bool dispatchAll, int timeoutSeconds) {
  const std::string narrowName = Narrow(name);
  HIX_LOG(GetLogger(), LOG_INFO, "==> RequestCommand Req:0x%02X Ans:0x%02X %s size:%d %d timeout:%d %d sock:%d",
          request, answer, narrowName.c_str(), static_cast<int>(params.size()), dispatchAll ? 1 : 0, timeoutSeconds,
          IsBusy() ? 1 : 0, GetSocket());
  {
    boost::recursive_mutex::scoped_lock requestGuard(m_requestLock);
    if (InMessageDispatch()) return HIX_SET_ERROR(HIXERR_REENTRY, L"ProtocolBase::RequestCommand", L"");
    m_sendBuffer.resize(m_cmdPrefix.size());
    m_sendBuffer.push_back(static_cast<char>(request));
    m_sendBuffer += params;
    m_expectedAnswer.store(answer);
    if (m_sock.SendAll(m_sendBuffer.data(), static_cast<int>(m_sendBuffer.size()), 0) < 0) {
      m_expectedAnswer.store(0);
      const int error = m_sock.LastError();
      return HIX_SET_ERROR(-(error != 0 ? error : EPIPE), L"", L"");
    }
  }

  const uint64_t start = MonotonicMs();
  const uint64_t limit = static_cast<uint64_t>(std::max(0, timeoutSeconds)) * 1000u;
  while (MonotonicMs() - start < limit) {
    // An answer read just before the connection ended still counts.
    if (m_expectedAnswer.load() == 0) break;
    if (!m_running.load()) {
      const int code = GetErrorCode();
      if (code < 0) return code;
      return HIX_SET_ERROR(HIXERR_NO_RESPONSE, L"Cancel", L"?");
    }
    m_busy.store(true);
    if (dispatchAll) {
      PumpMessages();
    } else {
      PumpPaintMessages();
    }
    m_busy.store(false);
    if (m_expectedAnswer.load() == 0) break;
    WaitAnswer(kPollStepMs);
  }

  boost::recursive_mutex::scoped_lock requestGuard(m_requestLock);
  if (m_expectedAnswer.load() != 0) {
    m_expectedAnswer.store(0);
    requestGuard.unlock();
    if (timeoutSeconds > 0) {
      return HIX_SET_ERROR(HIXERR_NO_RESPONSE, name != nullptr ? name : L"", std::to_wstring(timeoutSeconds));
    }
    HIX_LOG(GetLogger(), LOG_NOTICE, "%s command will not wait for response due to timeout is set to 0 second.",
            narrowName.c_str());
    HIX_CLEAR_ERROR();
    return 0;
  }
  requestGuard.unlock();
  HIX_CLEAR_ERROR();
  return 0;
}

int ProtocolBase::AckCommand(uint8_t code, const wchar_t* name, const std::string& params) {
  boost::recursive_mutex::scoped_lock requestGuard(m_requestLock);
  HIX_LOG(GetLogger(), LOG_INFO, "==> AckCommand Ack:0x%02X %s size:%d sock:%d", code, Narrow(name).c_str(),
          static_cast<int>(params.size()), GetSocket());
  std::string frame = m_cmdPrefix;
  frame.push_back(static_cast<char>(code));
  frame += params;
  return m_sock.SendAll(frame.data(), static_cast<int>(frame.size()), 0);
}

int ProtocolBase::SendCommandData(const void* bytes, int length, int socketFlags, bool log) {
  boost::recursive_mutex::scoped_lock requestGuard(m_requestLock);
  if (log) HIX_LOG(GetLogger(), LOG_INFO, "==> SendCommandData len:%d sock:%d", length, GetSocket());
  std::string frame = m_cmdPrefix;
  frame.append(static_cast<const char*>(bytes), static_cast<size_t>(std::max(0, length)));
  return m_sock.SendAll(frame.data(), static_cast<int>(frame.size()), socketFlags);
}

void ProtocolBase::WaitAnswer(int milliseconds) {
  boost::unique_lock<boost::mutex> lock(m_answerWaitLock);
  if (m_expectedAnswer.load() == 0) return;
  m_answerCondition.timed_wait(lock, Ms(milliseconds));
}

void ProtocolBase::WaitQueue(int milliseconds) {
  boost::unique_lock<boost::mutex> lock(m_queueWaitLock);
  {
    boost::recursive_mutex::scoped_lock queueGuard(m_queueLock);
    if (!m_eventQueue.empty()) return;
  }
  m_queueCondition.timed_wait(lock, Ms(milliseconds));
}

// ---------------------------------------------------------------- threads

void ProtocolBase::NetworkThread() {
  const net::Socket socket = m_sock.GetSocket();
  HIX_LOG(GetLogger(), LOG_DEBUG, "NetworkThread begin sock:%d", socket);
  bool failed = false;
  int error = 0;
  while (m_running.load()) {
    if (!IsPeerAlive()) {
      HIX_LOG(GetLogger(), LOG_NOTICE, "Peer is treated as dead. Kick it out. sock:%d", socket);
      break;
    }
    const int ready = net::WaitReadable(socket, kPollStepMs);
    if (ready < 0) {
      failed = true;
      error = net::LastSocketError();
      break;
    }
    if (ready == 0) continue;
    boost::recursive_mutex::scoped_lock receiveGuard(m_recvLock);
    if (ReceiveFrame() < 0) {
      failed = true;
      error = m_sock.LastError();
      break;
    }
  }
  if (failed) {
    EndConnection(error == 0 ? HIXERR_GRACEFUL_CLOSE : -error, L"", L"", __FILE__, __LINE__);
  } else {
    EndConnection(0, L"", L"", __FILE__, __LINE__);
  }
  HIX_LOG(GetLogger(), LOG_DEBUG, "NetworkThread end sock:%d", socket);
}

int ProtocolBase::ReceiveFrame() {
  Logger* log = GetLogger();
  const net::Socket socket = m_sock.GetSocket();
  const int prefixLength = static_cast<int>(m_cmdPrefix.size());
  std::string prefix(static_cast<size_t>(prefixLength), '\0');
  bool custom = false;
  // Slide over bytes that start no prefix, one at a time, until one lines up.
  while (prefixLength > 0) {
    int r = m_sock.RecvData(&prefix[0], prefixLength, SocketChannel::kPeek, &m_running);
    if (r <= 0) return -1;
    if (r < prefixLength) {
      HIX_LOG(log, LOG_DEBUG, "NetworkThread no enough data to match prefix %d sock:%d", r, socket);
      SleepMs(kPollStepMs);
      return 0;
    }
    if (prefix == m_cmdPrefix || (!m_custCmdPrefix.empty() && prefix == m_custCmdPrefix)) {
      custom = prefix != m_cmdPrefix;
      if (m_sock.RecvBuffer(&prefix[0], prefixLength) <= 0) return -1;
      break;
    }
    HIX_LOG(log, LOG_NOTICE, "NetworkThread unknown prefix data 0x%02X sock:%d", static_cast<uint8_t>(prefix[0]),
            socket);
    char dropped = 0;
    if (m_sock.RecvBuffer(&dropped, 1) <= 0) return -1;
  }
  OnPeerAlive();
  if (custom) return OnCustCommand() <= 0 ? -1 : 1;

  uint8_t code = 0;
  if (m_sock.RecvBuffer(&code, 1) <= 0) return -1;
  {
    boost::recursive_mutex::scoped_lock requestGuard(m_requestLock);
    if (code != 0 && code == m_expectedAnswer.load()) {
      HIX_LOG(log, LOG_INFO, "<== NetworkThread got response 0x%02X sock:%d", code, socket);
      std::string params;
      if (CallReader(code, params, true) <= 0) return -1;
      m_expectedAnswer.store(0);
      requestGuard.unlock();
      { boost::mutex::scoped_lock wake(m_answerWaitLock); }
      m_answerCondition.notify_all();
      return 1;
    }
  }
  if (!m_eventHandlers[code]) {
    HIX_LOG(log, LOG_NOTICE, "<== NetworkThread got exceptional event 0x%02X sock:%d", code, socket);
    // A code nobody handles, such as an answer that came after its request gave
    // up: skipped by the length its reader knows, the bytes going nowhere. A
    // code without a reader leaves its bytes to be slid over as unknown data.
    if (m_paramReaders[code]) {
      std::string skipped;
      if (CallReader(code, skipped, false) <= 0) return -1;
    }
    return 1;
  }
  std::string params;
  if (CallReader(code, params, false) <= 0) return -1;
  HIX_LOG(log, LOG_INFO, "<== NetworkThread got event 0x%02X, len=%d sock:%d", code, static_cast<int>(params.size()),
          socket);
  {
    boost::recursive_mutex::scoped_lock queueGuard(m_queueLock);
    m_eventQueue.push_back(EventEntry{code, std::move(params)});
  }
  { boost::mutex::scoped_lock wake(m_queueWaitLock); }
  m_queueCondition.notify_all();
  return 1;
}

bool ProtocolBase::EndConnection(int code, const wchar_t* arg1, const wchar_t* arg2, const char* sourcePath,
                                 int sourceLine) {
  boost::mutex::scoped_lock guard(m_endLock);
  // Ended already, or closed from outside: nothing to tell.
  if (!m_running.load() || !IsConnected()) return false;
  // The code is in place before m_running turns false, so that a request that
  // sees the end also sees why.
  if (code < 0) SetError(code, arg1, arg2, sourcePath, sourceLine);
  StartCloseNotice();
  m_running.store(false);
  return true;
}

void ProtocolBase::StartCloseNotice() {
  boost::mutex::scoped_lock guard(m_closeNoticeLock);
  // Earlier notices that have finished are joined; one still running is left
  // alone (it may be closing this channel and joining the calling thread).
  for (auto it = m_closeNoticeThreads.begin(); it != m_closeNoticeThreads.end();) {
    if ((*it)->timed_join(Ms(0))) {
      it = m_closeNoticeThreads.erase(it);
    } else {
      ++it;
    }
  }
  try {
    m_closeNoticeThreads.push_back(std::make_unique<boost::thread>([this] { OnConnectClose(); }));
  } catch (...) {
    HIX_LOG(GetLogger(), LOG_CRIT, "Failed to start the close notice sock:%d", GetSocket());
  }
}

void ProtocolBase::DispatcherThread() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "DispatcherThread begin sock:%d", GetSocket());
  while (m_running.load()) {
    EventEntry entry;
    bool have = false;
    {
      boost::recursive_mutex::scoped_lock queueGuard(m_queueLock);
      if (!m_eventQueue.empty()) {
        entry = std::move(m_eventQueue.front());
        m_eventQueue.pop_front();
        have = true;
      }
    }
    if (!have) {
      WaitQueue(kPollStepMs);
      continue;
    }
    if (!m_running.load()) break;
    const EventHandler& handler = m_eventHandlers[entry.code];
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(entry.params.data());
    const int result = handler ? handler(bytes, entry.params.size()) : OnUnknownCommand(bytes, entry.params.size());
    HandleRetVal(entry.code, result);
  }
  {
    boost::recursive_mutex::scoped_lock queueGuard(m_queueLock);
    m_eventQueue.clear();
  }
  HIX_LOG(GetLogger(), LOG_DEBUG, "DispatcherThread end sock:%d", GetSocket());
}
