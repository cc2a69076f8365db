// The receiver-to-sender half of the command channel: readers and handlers of
// the receiver's events, their acknowledgements, the keep-alive, the
// pre-buffer wait, the local IPC service and the receiver predicates.
#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstring>

#include "CmdClient.h"
#include "CmdEvents.h"
#include "IpcService.h"
#include "KeepAlive.h"
#include "PlayState.h"
#include "platform/net/Socket.h"
#include "platform/win/LocalTime.h"

namespace net = plat::net;

namespace {

void SleepMs(int milliseconds) { boost::this_thread::sleep(boost::posix_time::milliseconds(milliseconds)); }

uint32_t Tick32() { return static_cast<uint32_t>(plat::win::MonotonicMs()); }

// The pause between two tries of a lock that must not be waited for blindly.
constexpr int kLockRetryMs = 5;
// How often and how long the requesting thread waits for the pre-buffer wait thread to start.
constexpr int kPreBufStartChecks = 400;
constexpr int kPreBufStartCheckMs = 15;
// The pre-buffer wait with feature 0x01 lasts this many steps.
constexpr int kFbf01PreBufSteps = 1000;
// A failed accept or wait of the IPC listener is retried after this pause.
constexpr int kIpcRetryMs = 30;

}  // namespace

// ---------------------------------------------------------------- tables

void CmdClient::InitEventTables() {
  for (uint8_t code : {zep::kEvStartPlayImage, zep::kEvStopPlayImage, zep::kEvPausePlayImage, zep::kEvDeviceNotice}) {
    SetParamReader(code, [this](std::string& p, bool) { return Recv1ByteData(p); });
  }
  SetParamReader(zep::kEvRefreshScreen, [this](std::string& p, bool) { return Recv15ByteData(p); });
  SetParamReader(zep::kEvChangeValue, [this](std::string& p, bool) { return RecvChangeValueData(p); });
  SetParamReader(zep::kEvStopVideo, [this](std::string& p, bool) { return RecvStopVideoData(p); });
  SetParamReader(zep::kEvRelayCommand, [this](std::string& p, bool) { return Recv7ByteData(p); });
  SetParamReader(zep::kEvMouseCommand, [this](std::string& p, bool) { return Recv7ByteData(p); });
  SetParamReader(zep::kEvKeyboardCommand, [this](std::string& p, bool) { return Recv19ByteData(p); });
  SetParamReader(zep::kEvStringInput, [this](std::string& p, bool) { return RecvStringInputData(p); });
  SetParamReader(zep::kEvForwardMessage, [this](std::string& p, bool) { return RecvForwardMessageData(p); });

  // Virtual calls, so that a subclass's override runs.
  SetEventHandler(zep::kEvStartPlayImage, [this](const uint8_t* p, size_t n) { return OnStartPlayImage(p, n); });
  SetEventHandler(zep::kEvStopPlayImage, [this](const uint8_t* p, size_t n) { return OnStopPlayImage(p, n); });
  SetEventHandler(zep::kEvPausePlayImage, [this](const uint8_t* p, size_t n) { return OnPausePlayImage(p, n); });
  SetEventHandler(zep::kEvDeviceNotice, [this](const uint8_t* p, size_t n) { return OnDeviceNotice(p, n); });
  SetEventHandler(zep::kEvRefreshScreen, [this](const uint8_t* p, size_t n) { return OnRefreshScreen(p, n); });
  SetEventHandler(zep::kEvRelayCommand, [this](const uint8_t* p, size_t n) { return OnRelayCommand(p, n); });
  SetEventHandler(zep::kEvKeyboardCommand, [this](const uint8_t* p, size_t n) { return OnKeyboardCommand(p, n); });
  SetEventHandler(zep::kEvMouseCommand, [this](const uint8_t* p, size_t n) { return OnMouseCommand(p, n); });
  SetEventHandler(zep::kEvStringInput, [this](const uint8_t* p, size_t n) { return OnStringInput(p, n); });
  SetEventHandler(zep::kEvChangeValue, [this](const uint8_t* p, size_t n) { return OnChangeValueImpl(p, n); });
  SetEventHandler(zep::kEvStopVideo, [this](const uint8_t* p, size_t n) { return OnStopVideoImpl(p, n); });
  SetEventHandler(zep::kEvForwardMessage, [this](const uint8_t* p, size_t n) { return OnForwardMessageImpl(p, n); });
}

// ---------------------------------------------------------------- readers (network thread)

int CmdClient::Recv1ByteData(std::string& params) {
  const int r = ReadParams(params, zep::kOneByteEventBytes);
  if (r > 0) HIX_LOG(GetLogger(), LOG_DEBUG, "Recv1ByteData 0x%02X", static_cast<uint8_t>(params[0]));
  return r;
}

int CmdClient::Recv15ByteData(std::string& params) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "Recv15ByteData");
  return ReadParams(params, zep::kRefreshScreenBytes);
}

int CmdClient::RecvChangeValueData(std::string& params) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "RecvChangeValueData");
  return ReadParams(params, zep::kChangeValueBytes);
}

int CmdClient::RecvStopVideoData(std::string& params) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "RecvStopVideoData");
  std::string tail;
  int r = ReadParams(params, zep::kStopVideoHeadBytes);
  if (r <= 0) return r;
  if ((r = ReadParams(tail, zep::kStopVideoTailBytes)) <= 0) return r;
  params += tail;
  return static_cast<int>(params.size());
}

int CmdClient::Recv7ByteData(std::string& params) { return ReadParams(params, zep::kRelayCommandBytes); }

int CmdClient::Recv19ByteData(std::string& params) { return ReadParams(params, zep::kKeyboardCommandBytes); }

int CmdClient::RecvStringInputData(std::string& params) {
  std::string text;
  int r = ReadParams(params, zep::kStringInputHeaderBytes);
  if (r <= 0) return r;
  const uint16_t length = zep::StringInputTextLength(reinterpret_cast<const uint8_t*>(params.data()));
  if (length > 0) {
    if ((r = ReadParams(text, length)) <= 0) return r;
    params += text;
  }
  zep::StringInputToHostOrder(params);
  return static_cast<int>(params.size());
}

int CmdClient::RecvForwardMessageData(std::string& params) {
  std::string data;
  int r = ReadParams(params, zep::kForwardHeaderBytes);
  if (r <= 0) return r;
  zep::ForwardHeader header;
  zep::DecodeForwardHeader(reinterpret_cast<const uint8_t*>(params.data()), params.size(), &header);
  if (header.size > zep::kMaxForwardMessageBytes) {
    // Its bytes are not read, so the stream cannot be followed any more.
    HIX_LOG(GetLogger(), LOG_ERROR, "RecvForwardMessageData size:%u above %u", header.size,
            zep::kMaxForwardMessageBytes);
    EndConnection(HIXERR_OUT_OF_MEMORY, std::to_wstring(header.size).c_str(), L"", __FILE__, __LINE__);
    return -1;
  }
  if (header.size > 0) {
    if ((r = ReadParams(data, header.size)) <= 0) return r;
    params += data;
  }
  return static_cast<int>(params.size());
}

// ---------------------------------------------------------------- handlers (dispatcher thread)

bool CmdClient::LockForEvent(boost::unique_lock<boost::recursive_mutex>& lock, const std::atomic<bool>* cancel) {
  // A request may hold the command lock for its whole wait; an event waits for
  // it, but not past the channel's end: CloseConnect and OpenConnect hold the
  // lock while they join the very threads that would be waiting here.
  while (!lock.try_lock()) {
    if (!m_running.load()) return false;
    if (cancel != nullptr && cancel->load()) return false;
    SleepMs(kLockRetryMs);
  }
  return true;
}

int CmdClient::OnStartPlayImage(const uint8_t* params, size_t length) {
  if (params == nullptr || length < 1) return -1;
  const uint8_t split = params[0];
  HIX_LOG(GetLogger(), LOG_INFO, "OnStartPlayImage 0x%02X %d", split, m_playState.load());
  boost::unique_lock<boost::recursive_mutex> lock(m_cmdLock, boost::defer_lock);
  if (LockForEvent(lock)) m_playState.store(zep::AfterStartImageEvent(m_playState.load()));
  return split;
}

int CmdClient::OnStopPlayImage(const uint8_t* params, size_t length) {
  if (params == nullptr || length < 1) return -1;
  HIX_LOG(GetLogger(), LOG_INFO, "OnStopPlayImage 0x%02X %d", params[0], m_playState.load());
  boost::unique_lock<boost::recursive_mutex> lock(m_cmdLock, boost::defer_lock);
  if (LockForEvent(lock)) m_playState.store(zep::AfterStopImageEvent(m_playState.load()));
  return 1;
}

int CmdClient::OnPausePlayImage(const uint8_t* params, size_t length) {
  if (params == nullptr || length < 1) return -1;
  const uint8_t byte = params[0];
  HIX_LOG(GetLogger(), LOG_INFO, "OnPausePlayImage 0x%02X %d", byte, m_playState.load());
  boost::unique_lock<boost::recursive_mutex> lock(m_cmdLock, boost::defer_lock);
  if (LockForEvent(lock)) m_playState.store(zep::AfterPauseImageEvent(m_playState.load()));
  return byte;
}

int CmdClient::OnChangeValue(const std::string& name, const std::string& value) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnChangeValue %s %s", zep::HexUpper(name.data(), name.size()).c_str(),
          zep::HexUpper(value.data(), value.size()).c_str());
  return 1;
}

int CmdClient::OnDeviceNotice(const uint8_t* params, size_t length) {
  if (params == nullptr || length < 1) return -1;
  const uint8_t notice = params[0];
  HIX_LOG(GetLogger(), LOG_INFO, "OnDeviceNotice 0x%02X", notice);
  if (notice == zep::kNoticePreBufDone) {
    m_preBufDone.store(true);
    SignalPreBuf();
  }
  return 1;
}

int CmdClient::OnStopVideo(uint8_t byte, const std::string& url, const uint8_t status[4]) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnStopVideo 0x%02X %s 0x%02X 0x%02X 0x%02X 0x%02X", byte, url.c_str(), status[0],
          status[1], status[2], status[3]);
  {
    boost::unique_lock<boost::recursive_mutex> lock(m_cmdLock, boost::defer_lock);
    if (LockForEvent(lock)) m_playState.store(zep::AfterStopVideoEvent(m_playState.load()));
  }
  SignalPreBuf();
  // Outside the command lock: the wait thread's re-mute step may be waiting for it.
  EndPreBufWait();
  return 1;
}

int CmdClient::OnRefreshScreen(const uint8_t*, size_t) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnRefreshScreen");
  boost::unique_lock<boost::recursive_mutex> lock(m_cmdLock, boost::defer_lock);
  if (LockForEvent(lock)) {
    boost::mutex::scoped_lock ext(m_ackLock);
    m_ackExtension.assign(zep::kRefreshAckExtensionBytes, '\0');
  }
  return 1;
}

int CmdClient::OnRelayCommand(const uint8_t*, size_t) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnRelayCommand");
  return -1;
}

int CmdClient::OnKeyboardCommand(const uint8_t*, size_t) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnKeyboardCommand");
  return -1;
}

int CmdClient::OnMouseCommand(const uint8_t*, size_t) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnMouseCommand");
  return -1;
}

int CmdClient::OnStringInput(const uint8_t*, size_t) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnStringInput");
  return -1;
}

int CmdClient::OnForwardMessage(uint32_t id, uint32_t size, const uint8_t*, std::string& reply) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnForwardMessage id:%d size:%d reply:%d", static_cast<int>(id),
          static_cast<int>(size), static_cast<int>(reply.size()));
  return 0;
}

void CmdClient::OnAckError(uint8_t ackCode, int result, int systemError) {
  HIX_LOG(GetLogger(), LOG_NOTICE, "OnAckError 0x%02X %d %d", ackCode, result, systemError);
}

int CmdClient::OnChangeValueImpl(const uint8_t* params, size_t length) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnChangeValueImpl");
  zep::ChangeValueEvent e;
  if (!zep::DecodeChangeValue(params, length, &e)) return -1;
  return OnChangeValue(e.name, e.value);
}

int CmdClient::OnStopVideoImpl(const uint8_t* params, size_t length) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnStopVideoImpl");
  zep::StopVideoEvent e;
  if (!zep::DecodeStopVideo(params, length, &e)) return -1;
  if (e.declaredLength > zep::kStopVideoUrlArea) {
    HIX_LOG(GetLogger(), LOG_NOTICE, "OnStopVideoImpl URL length %d cut to %d", e.declaredLength,
            static_cast<int>(zep::kStopVideoUrlArea));
  }
  return OnStopVideo(e.byte, e.url, e.status.data());
}

int CmdClient::OnForwardMessageImpl(const uint8_t* params, size_t length) {
  zep::ForwardHeader header;
  if (!zep::DecodeForwardHeader(params, length, &header)) return -1;
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnForwardMessageImpl id:%d size:%d", static_cast<int>(header.id),
          static_cast<int>(header.size));
  // The reader took exactly the announced size; never hand over more than arrived.
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(header.size, length - zep::kForwardHeaderBytes));
  std::string reply;
  OnForwardMessage(header.id, size, params + zep::kForwardHeaderBytes, reply);
  AckCommand(zep::kForwardMessageReply, L"OnForwardMessage", zep::BuildForwardReply(reply));
  // The reply is the answer; no result byte follows.
  return -1;
}

// ---------------------------------------------------------------- acknowledgement

void CmdClient::HandleRetVal(uint8_t code, int result) {
  std::string extension;
  {
    boost::mutex::scoped_lock ext(m_ackLock);
    extension = m_ackExtension;
  }
  HIX_LOG(GetLogger(), LOG_DEBUG, "HandleRetVal 0x%02X %d %d", code, result, static_cast<int>(extension.size()));
  if (!zep::IsAcknowledged(result)) return;
  // Only the refresh acknowledgement carries the extension; the others keep
  // the one-byte size the receiver reads them with.
  extension = zep::AckExtensionFor(code, extension);
  const uint8_t ackCode = static_cast<uint8_t>(code + 1);
  std::string frame;
  {
    boost::mutex::scoped_lock ext(m_ackLock);
    m_ackHeader[8] = ackCode;
    m_ackHeader[9] = static_cast<uint8_t>(result);
    frame.assign(reinterpret_cast<const char*>(m_ackHeader), sizeof m_ackHeader);
  }
  frame += extension;
  HIX_LOG(GetLogger(), LOG_INFO, "==> HandleRetVal ack event 0x%02X %d %d", ackCode, result,
          static_cast<int>(extension.size()));
  if (m_sock.SendAll(frame.data(), static_cast<int>(frame.size()), 0) < 0) {
    OnAckError(ackCode, result, m_sock.LastError());
  }
}

// ---------------------------------------------------------------- liveness

int CmdClient::OnCustCommand() {
  Logger* log = GetLogger();
  char reply[zep::kAliveReplyLength];
  int got = 0;
  for (int i = 0; i < zep::kAliveReplyPeekTries; ++i) {
    got = m_sock.RecvData(reply, static_cast<int>(sizeof reply), SocketChannel::kPeek, &m_running);
    if (got <= 0) return got;
    if (got == static_cast<int>(sizeof reply)) break;
    HIX_LOG(log, LOG_NOTICE, "OnCustCommand recv few bytes %d", got);
    SleepMs(zep::kAliveReplyPeekPauseMs);
  }
  if (got != static_cast<int>(sizeof reply)) {
    HIX_LOG(log, LOG_NOTICE, "OnCustCommand not enough ROLL 4 bytes %d", got);
    return got;
  }
  const int read = m_sock.RecvBuffer(reply, static_cast<int>(sizeof reply));
  if (read != static_cast<int>(sizeof reply)) {
    HIX_LOG(log, LOG_WARN, "OnCustCommand recv len mismatch peek len %d", read);
    return read;
  }
  if (std::memcmp(reply, zep::kAliveReply, sizeof reply) == 0) {
    HIX_LOG(log, LOG_DEBUG, "<== Got ROLL");
    OnPeerAlive();
  } else {
    HIX_LOG(log, LOG_NOTICE, "OnCustCommand not ROLL");
  }
  return static_cast<int>(sizeof reply);
}

void CmdClient::OnPeerAlive() {
  const uint32_t now = Tick32();
  m_lastAliveTime.store(now);
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnPeerAlive %d", static_cast<int>(now));
}

void CmdClient::OnConnectClose() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnConnectClose sock:%d", GetSocket());
  CloseConnect();
  HIX_LOG(GetLogger(), LOG_ERROR, "Command socket disconnected!");
}

void CmdClient::StartAliveThread() {
  if (m_pThreadGroup == nullptr) return;
  try {
    m_pThreadGroup->create_thread([this] { AliveThread(); });
  } catch (...) {
    HIX_SET_ERROR(HIXERR_CREATE_OBJECT, L"AliveThread", L"");
  }
}

void CmdClient::AliveThread() {
  Logger* log = GetLogger();
  HIX_LOG(log, LOG_DEBUG, "AliveThread begin");
  uint32_t lastSend = 0;
  bool sentBefore = false;
  while (m_running.load()) {
    for (int i = 0; i < zep::kAliveSleepSteps && m_running.load(); ++i) SleepMs(zep::kAliveSleepStepMs);
    const uint32_t now = Tick32();
    if (zep::AliveTimedOut(now, m_lastAliveTime.load(), m_aliveTimeout.load())) {
      // Records the code and clears m_running before the notice starts, so
      // that the network thread does not start a second one.
      EndConnection(HIXERR_ALIVE_TIMEOUT, L"", L"", __FILE__, __LINE__);
      break;
    }
    if (!zep::KeepAliveDue(now, lastSend, sentBefore)) continue;
    const net::Socket socket = m_sock.GetSocket();
    const int writable = net::WaitWritable(socket, zep::kAliveWritableWaitMs);
    if (writable < 0) {
      // The socket cannot even be waited on: the receiver is as good as gone,
      // and without keep-alives the time-out above would never come either.
      const int error = net::LastSocketError();
      HIX_LOG(log, LOG_ERROR, "AliveThread poll error %d", error);
      EndConnection(-(error != 0 ? error : EBADF), L"", L"", __FILE__, __LINE__);
      break;
    }
    if (writable == 0) {
      HIX_LOG(log, LOG_NOTICE, "AliveThread !FD_ISSET(fsWrite)");
      continue;
    }
    if (m_sock.SendAll(zep::kKeepAliveMessage, static_cast<int>(zep::kKeepAliveLength), 0) < 0) {
      // A dead link shows in the receive loop or, at the latest, in the alive time-out.
      HIX_LOG(log, LOG_WARN, "AliveThread send failed %d", m_sock.LastError());
      continue;
    }
    lastSend = now;
    sentBefore = true;
    HIX_LOG(log, LOG_DEBUG, "==> Send ROCK %d", static_cast<int>(now));
  }
  HIX_LOG(log, LOG_DEBUG, "AliveThread end");
}

// ---------------------------------------------------------------- busy and pre-buffer wait

bool CmdClient::IsBusy() { return ProtocolBase::IsBusy() || m_preBufBusy.load() > 0; }

void CmdClient::SignalPreBuf() {
  {
    boost::mutex::scoped_lock guard(m_preBufWaitLock);
    m_preBufSignals.fetch_add(1);
  }
  m_preBufCondition.notify_all();
}

void CmdClient::EndPreBufWait() {
  boost::thread* thread = nullptr;
  std::shared_ptr<std::atomic<bool>> cancel;
  {
    boost::mutex::scoped_lock guard(m_preBufThreadLock);
    thread = m_pPreBufWaitThread;
    m_pPreBufWaitThread = nullptr;
    cancel.swap(m_preBufCancel);
  }
  if (thread == nullptr) return;
  // A cancelled thread skips a re-mute it has not begun, so the join never
  // waits for the command lock that the caller may hold.
  if (cancel) cancel->store(true);
  SignalPreBuf();
  if (thread->get_id() == boost::this_thread::get_id()) {
    thread->detach();
  } else {
    thread->join();
  }
  delete thread;
}

void CmdClient::StartWaitPreBufDone(int steps, bool remute) {
  if (m_preBufDone.load()) return;
  EndPreBufWait();
  m_waitThreadStarted.store(false);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    boost::mutex::scoped_lock guard(m_preBufThreadLock);
    try {
      m_pPreBufWaitThread = new boost::thread([this, steps, remute, cancel] { WaitPreBufDone(steps, remute, cancel); });
      m_preBufCancel = cancel;
    } catch (...) {
      m_pPreBufWaitThread = nullptr;
      HIX_LOG(GetLogger(), LOG_CRIT, "StartWaitPreBufDone: no thread");
      return;
    }
  }
  for (int i = 0; i < kPreBufStartChecks && !m_waitThreadStarted.load(); ++i) SleepMs(kPreBufStartCheckMs);
}

void CmdClient::WaitPreBufDone(int steps, bool remute, std::shared_ptr<std::atomic<bool>> cancel) {
  // A count, not a flag: requests set and clear the channel's own busy flag
  // while they pump messages, and must not clear this wait's.
  m_preBufBusy.fetch_add(1);
  m_waitThreadStarted.store(true);
  HIX_LOG(GetLogger(), LOG_DEBUG, "WaitPreBufDone");
  // Not the virtual predicate: this thread may outlive a subclass part.
  if (Features().HasFbf01()) steps = kFbf01PreBufSteps;
  const unsigned signals = m_preBufSignals.load();
  for (int i = 0; i < steps; ++i) {
    if (m_playState.load() != zep::kPlayMedia || m_preBufDone.load() || cancel->load()) break;
    boost::unique_lock<boost::mutex> lock(m_preBufWaitLock);
    if (m_preBufSignals.load() != signals) break;
    m_preBufCondition.timed_wait(lock, boost::posix_time::milliseconds(ProtocolBase::kPollStepMs));
    if (m_preBufSignals.load() != signals) break;
  }
  m_preBufBusy.fetch_sub(1);
  if (remute) {
    // The receiver starts new media with its sound on; muting it again takes
    // the command lock, which a media request (or the stop event) may hold
    // while it ends this thread: then the re-mute is left to whoever ends it.
    boost::unique_lock<boost::recursive_mutex> lock(m_cmdLock, boost::defer_lock);
    if (LockForEvent(lock, cancel.get())) {
      m_muted.store(false);
      MuteUnmuteVolume();
    }
  }
  HIX_LOG(GetLogger(), LOG_DEBUG, "PreBufDone");
}

// ---------------------------------------------------------------- local IPC

int CmdClient::StartIpcService() {
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  if (m_IpcSocket.load() != net::kInvalidSocket) {
    HIX_CLEAR_ERROR();
    return 0;
  }
  const zep::IpcListenResult r = zep::OpenIpcListener(m_ipcPort.load());
  switch (r.failedAt) {
    case zep::IpcStep::kSocket:
      return HIX_SET_ERROR(HIXERR_INIT_OBJECT, L"m_IpcSocket", L"");
    case zep::IpcStep::kBind:
      HIX_LOG(GetLogger(), LOG_ERROR, "StartIpcService bind error: %d", r.error);
      return HIX_SET_ERROR(HIXERR_INIT_OBJECT, L"m_IpcSocket bind", L"");
    case zep::IpcStep::kListen:
      HIX_LOG(GetLogger(), LOG_ERROR, "StartIpcService listen error: %d", r.error);
      return HIX_SET_ERROR(HIXERR_INIT_OBJECT, L"m_IpcSocket listen", L"");
    case zep::IpcStep::kNone:
      break;
  }
  if (m_pThreadGroup == nullptr || !m_running.load()) {
    net::CloseSocket(r.socket);
    return HIX_SET_ERROR(HIXERR_INIT_OBJECT, L"m_IpcSocket", L"");
  }
  m_IpcSocket.store(r.socket);
  try {
    m_pThreadGroup->create_thread([this] { IpcThread(); });
  } catch (...) {
    net::CloseSocket(m_IpcSocket.exchange(net::kInvalidSocket));
    return HIX_SET_ERROR(HIXERR_CREATE_OBJECT, L"IpcThread", L"");
  }
  return 0;
}

uint16_t CmdClient::GetIpcPort() {
  uint32_t address = 0;
  uint16_t port = 0;
  const net::Socket s = m_IpcSocket.load();
  if (s == net::kInvalidSocket || net::LocalAddress(s, &address, &port) != 0) return 0;
  return port;
}

void CmdClient::IpcThread() {
  Logger* log = GetLogger();
  HIX_LOG(log, LOG_DEBUG, "IpcThread begin");
  const net::Socket listener = m_IpcSocket.load();
  const zep::PeerAddressSource peer = [this](uint32_t* address) {
    uint16_t port = 0;
    return net::PeerAddress(m_sock.GetSocket(), address, &port) == 0;
  };
  while (m_running.load()) {
    if (zep::ServeIpcClient(listener, peer, zep::kIpcPollMs, log) < 0) SleepMs(kIpcRetryMs);
  }
  net::CloseSocket(m_IpcSocket.exchange(net::kInvalidSocket));
  HIX_LOG(log, LOG_DEBUG, "IpcThread end");
}

// ---------------------------------------------------------------- receiver predicates

zep::ReceiverFeatures CmdClient::Features() const {
  return zep::ReceiverFeatures{m_protocolVersion.load(), m_fbf.load(), m_fbf2.load()};
}

bool CmdClient::IsVersion111() { return Features().IsVersion111(); }
bool CmdClient::IsVersion112() { return Features().IsVersion112(); }
bool CmdClient::IsVersion113() { return Features().IsVersion113(); }
bool CmdClient::HasFbf01() { return Features().HasFbf01(); }
bool CmdClient::HasFbf02() { return Features().HasFbf02(); }
bool CmdClient::HasFbf04() { return Features().HasFbf04(); }
bool CmdClient::HasFbf08() { return Features().HasFbf08(); }
bool CmdClient::HasFbf10() { return Features().HasFbf10(); }
bool CmdClient::HasFbf20() { return Features().HasFbf20(); }
bool CmdClient::HasFbf40() { return Features().HasFbf40(); }
bool CmdClient::HasFbf80() { return Features().HasFbf80(); }
bool CmdClient::HasFbf2_04() { return Features().HasFbf2_04(); }
bool CmdClient::HasFbf2_08() { return Features().HasFbf2_08(); }
bool CmdClient::IsVersion119() { return Features().IsVersion119(); }
bool CmdClient::CanEnlarge() { return Features().CanEnlarge(); }
bool CmdClient::IsVersion11A() { return Features().IsVersion11A(); }
bool CmdClient::IsVersion11B() { return Features().IsVersion11B(); }
bool CmdClient::IsVersion11C() { return Features().IsVersion11C(); }
bool CmdClient::IsVersion11D() { return Features().IsVersion11D(); }
bool CmdClient::IsVersion11E() { return Features().IsVersion11E(); }
bool CmdClient::IsVersion11F() { return Features().IsVersion11F(); }
bool CmdClient::IsVersion120() { return Features().IsVersion120(); }
bool CmdClient::IsVersion121() { return Features().IsVersion121(); }
int CmdClient::GetPreBufWindow() { return Features().PreBufWindow(GetPreBufTime()); }
