#include "CmdClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CmdEvents.h"
#include "DeviceDiscover.h"
#include "platform/net/Socket.h"
#include "platform/win/LocalTime.h"

namespace {

const char kCommandPrefix[8] = {'z', 'e', 'p', 'c', 'm', 'd', 0, 0};
const char kAlivePrefix[8] = {'z', 'e', 'p', 'a', 'l', 'i', 'v', 'e'};

// Steps of 30 ms that the pre-buffer wait lasts after a media start and after a seek.
constexpr int kMediaStartPreBufSteps = 200;
constexpr int kSeekPreBufSteps = 66;
// The status bytes of the stop that follows a media start without answer.
const uint8_t kTimeoutStopStatus[4] = {1, 0, 0, 0};

void PutBE16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xFF));
}
void PutLE16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void PutBE32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void PutLE32(std::string& s, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
uint16_t GetBE16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}
uint32_t GetBE32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) | static_cast<uint8_t>(s[at + 3]);
}

// A fixed field: the bytes cut to `size` and zero-padded.
void PutField(std::string& s, const std::string& bytes, size_t size) {
  std::string field = bytes.substr(0, size);
  field.resize(size, '\0');
  s += field;
}

// Cuts UTF-8 text to at most `size` bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t size) {
  if (text.size() <= size) return text;
  size_t cut = size;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// A 32-byte field as 64 upper-case hexadecimal digits.
std::string Hex32(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string field = bytes.substr(0, 32);
  field.resize(32, '\0');
  std::string out;
  for (char c : field) {
    out.push_back(digits[(static_cast<uint8_t>(c) >> 4) & 0xF]);
    out.push_back(digits[static_cast<uint8_t>(c) & 0xF]);
  }
  return out;
}

bool IsMedia(int state) { return state == CmdClient::kMediaPlaying || state == CmdClient::kMediaPaused; }

}  // namespace

const int CmdClient::kUrlTooLong = -EMSGSIZE;
const char* const CmdClient::kPasswordMask = "xxxx";

CmdClient::CmdClient() {
  SetCmdPrefix(kCommandPrefix, sizeof kCommandPrefix);
  SetCustCmdPrefix(kAlivePrefix);
  std::memcpy(m_ackHeader, kCommandPrefix, sizeof kCommandPrefix);

  for (uint8_t code : {0x85, 0x87, 0x89, 0x8B, 0x8D, 0x8F, 0x95, 0x97, 0x9D, 0xA1, 0xA3, 0xA5, 0xA9, 0xAB, 0xAF, 0xB1,
                       0xB7}) {
    SetParamReader(code, [this](std::string& p, bool awaited) { return RecvFixedParam(p, awaited, 1, "Recv1ByteParam"); });
  }
  for (uint8_t code : {0x83, 0x9F}) {
    SetParamReader(code, [this](std::string& p, bool awaited) { return RecvFixedParam(p, awaited, 2, "Recv2ByteParam"); });
  }
  for (uint8_t code : {0xAD, 0xB3}) {
    SetParamReader(code, [this](std::string& p, bool awaited) { return RecvFixedParam(p, awaited, 4, "Recv4ByteParam"); });
  }
  SetParamReader(0x81, [this](std::string& p, bool awaited) { return RecvDeviceCapParam(p, awaited); });
  SetParamReader(0x91, [this](std::string& p, bool awaited) {
    return RecvFixedParam(p, awaited, kDevAnnounceSize, "RecvConnectToDeviceThruIPParam");
  });
  SetParamReader(0x99, [this](std::string& p, bool awaited) { return RecvFixedParam(p, awaited, 32, "RecvGetValueParam"); });
  SetParamReader(0xB9, [this](std::string& p, bool awaited) { return RecvFixedParam(p, awaited, 20, "RecvVideoDurationParam"); });
  SetParamReader(0xBB, [this](std::string& p, bool awaited) { return RecvFixedParam(p, awaited, 21, "RecvSetFrameBufferParam"); });
  SetParamReader(0xC1, [this](std::string& p, bool awaited) { return RecvForwardMessageReplyParam(p, awaited); });
  InitEventTables();
}

CmdClient::~CmdClient() {
  CloseConnect();
  EndPreBufWait();
  StopChannel();
}

// ---------------------------------------------------------------- channel

void CmdClient::CloseConnect() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "CloseConnect %d", m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  ProtocolBase::CloseConnect();
  m_playState.store(kIdle);
}

int CmdClient::DeviceDiscover(std::vector<DevAnnounce>& out, const std::atomic<bool>* cancel, bool stopAtFirst,
                              uint16_t firstPort, uint16_t lastPort, int seconds) {
  return RunDeviceDiscover(*this, out, cancel, stopAtFirst, firstPort, lastPort, seconds);
}

void CmdClient::ReadAdapters(std::set<uint32_t>& masks, std::set<uint32_t>& broadcasts) {
  ReadDiscoverAdapters(masks, broadcasts);
}

int CmdClient::OpenConnect(uint32_t address, const std::vector<uint16_t>& ports, int seconds) {
  return OpenConnect(plat::net::FormatIPv4(address), ports, seconds);
}

int CmdClient::OpenConnect(const std::string& ipv4, const std::vector<uint16_t>& ports, int seconds) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "OpenConnect %s %d", ipv4.c_str(), static_cast<int>(ports.size()));
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  CloseConnect();
  if (ProtocolBase::OpenConnect(ipv4, ports, false, seconds) == 0) {
    m_lastAliveTime.store(static_cast<uint32_t>(plat::win::MonotonicMs()));
    StartAliveThread();
    m_playState.store(kIdle);
  }
  return GetErrorCode();
}

// ---------------------------------------------------------------- request plumbing

int CmdClient::Scaled(int seconds) const {
  const int divisor = m_timeoutDivisor.load();
  if (seconds <= 0 || divisor <= 1) return seconds;
  return std::max(1, (seconds + divisor - 1) / divisor);
}

int CmdClient::PlayAudioTimeoutSeconds() const { return std::max(1, m_aliveTimeout.load() - 5); }

int CmdClient::Request(uint8_t code, const wchar_t* name, const std::string& params, int timeoutSeconds,
                       std::string* answer) {
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string* previous = m_answerDest;
  // A request re-entered from the message dispatch of a waiting one is refused
  // by the channel; it must not take the answer destination from the one that
  // waits, nor write it at all while the network thread may be filling it.
  const bool pointed = !InMessageDispatch();
  if (pointed) m_answerDest = answer;
  const int result = RequestCommand(code, static_cast<uint8_t>(code + 1), name, params, true, Scaled(timeoutSeconds));
  if (pointed) m_answerDest = previous;
  if (result < 0) return GetErrorCode();
  // Only a request that was told not to wait may come back without its answer.
  if (answer != nullptr && answer->empty() && Scaled(timeoutSeconds) > 0) {
    return HIX_SET_ERROR(HIXERR_NO_RESPONSE, name, std::to_wstring(Scaled(timeoutSeconds)));
  }
  return 0;
}

int CmdClient::ByteRequest(uint8_t code, const wchar_t* name, const char* retName, const std::string& params,
                           int timeoutSeconds, int targetState, bool keepOnTimeout, int* previousState) {
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  const int old = m_playState.load();
  if (previousState != nullptr) *previousState = old;
  if (targetState >= 0) m_playState.store(targetState);
  std::string answer;
  const int result = Request(code, name, params, timeoutSeconds, &answer);
  if (result < 0) {
    if (targetState >= 0 && !(keepOnTimeout && result == HIXERR_NO_RESPONSE)) m_playState.store(old);
    return result;
  }
  const uint8_t byte = answer.empty() ? 0 : static_cast<uint8_t>(answer[0]);
  if (targetState >= 0 && byte == 0) m_playState.store(old);
  if (retName != nullptr) HIX_LOG(GetLogger(), LOG_DEBUG, "%s RET 0x%02X", retName, byte);
  return HIX_SET_ERROR(byte, L"", L"");
}

int CmdClient::MediaStart(uint8_t code, const wchar_t* name, const char* retName, const std::string& params,
                          int timeoutSeconds, const std::string& url) {
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  int old = kIdle;
  const int result = ByteRequest(code, name, retName, params, timeoutSeconds, kMediaPlaying, true, &old);
  if (result == HIXERR_NO_RESPONSE) {
    // The receiver may have started anyway: stop it, and report the time-out.
    SaveError();
    StopVideo(0, url, kTimeoutStopStatus);
    RestoreError();
    m_playState.store(old);
    return HIXERR_NO_RESPONSE;
  }
  if (result == 1) StartWaitPreBufDone(kMediaStartPreBufSteps, m_muted.load());
  return result;
}

// ---------------------------------------------------------------- answer readers

void CmdClient::StoreAnswer(const std::string& params, bool awaited) {
  // A late or unasked-for answer is only skipped: its request is gone.
  if (awaited && m_answerDest != nullptr) *m_answerDest = params;
}

int CmdClient::RecvFixedParam(std::string& params, bool awaited, size_t n, const char* name) {
  const int result = ReadParams(params, n);
  if (result <= 0) return result;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(params[i]); };
  Logger* log = GetLogger();
  if (n == 1) {
    HIX_LOG(log, LOG_DEBUG, "%s 0x%02X", name, b(0));
  } else if (n == 2) {
    HIX_LOG(log, LOG_DEBUG, "%s 0x%02X 0x%02X", name, b(0), b(1));
  } else if (n == 4) {
    HIX_LOG(log, LOG_DEBUG, "%s 0x%02X 0x%02X 0x%02X 0x%02X", name, b(0), b(1), b(2), b(3));
  } else {
    HIX_LOG(log, LOG_DEBUG, "%s", name);
  }
  StoreAnswer(params, awaited);
  return result;
}

int CmdClient::RecvDeviceCapParam(std::string& params, bool awaited) {
  std::string part;
  int r = ReadParams(part, DeviceCap::kFixedSize + 1);
  if (r <= 0) return r;
  params = part;
  const auto b = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(params[i])); };
  HIX_LOG(GetLogger(), LOG_DEBUG,
          "RecvDeviceCapParam w:%d h:%d bpp:%d abpp:%d iw:%d ih:%d iabpp:%d fbf:0x%02X fbf2:0x%02X max_vol:%d "
          "cur_vol:%d fps:%d",
          GetBE16(params, 0), GetBE16(params, 2), b(4), b(14), GetBE16(params, 8), GetBE16(params, 10), b(12), b(13),
          b(16), b(37), b(38), b(17));
  const size_t formats = static_cast<uint8_t>(params[DeviceCap::kFixedSize]);
  if (formats > 0) {
    if ((r = ReadParams(part, formats)) <= 0) return r;
    params += part;
  }
  if ((r = ReadParams(part, 2)) <= 0) return r;
  params += part;
  // The record count is taken as unsigned: the records must then all arrive.
  const size_t records = static_cast<uint8_t>(part[1]);
  if (records > 0) {
    if ((r = ReadParams(part, records * DeviceCap::kRecordSize)) <= 0) return r;
    params += part;
  }
  if ((r = ReadParams(part, DeviceCap::kTailSize)) <= 0) return r;
  params += part;
  StoreAnswer(params, awaited);
  return static_cast<int>(params.size());
}

int CmdClient::RecvForwardMessageReplyParam(std::string& params, bool awaited) {
  std::string header;
  int r = ReadParams(header, 16);
  if (r <= 0) return r;
  const uint32_t size = GetBE32(header, 0);
  if (size > zep::kMaxForwardMessageBytes) {
    // Nothing of a reply this large is read, so the stream cannot be followed any more.
    EndConnection(HIXERR_OUT_OF_MEMORY, std::to_wstring(size).c_str(), L"", __FILE__, __LINE__);
    return -1;
  }
  std::string reply;
  if ((r = ReadParams(reply, size)) <= 0) return r;
  HIX_LOG(GetLogger(), LOG_DEBUG, "RecvForwardMessageReplyParam size:%d", static_cast<int>(size));
  params = header;
  if (size > 0) params += reply;
  StoreAnswer(params, awaited);
  return static_cast<int>(params.size());
}

// ---------------------------------------------------------------- requests

int CmdClient::GetDeviceCap(DeviceCap& out) {
  HIX_LOG(GetLogger(), LOG_INFO, "GetDeviceCap");
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string a;
  const int result = Request(0x80, L"GetDeviceCap", std::string(), 10, &a);
  if (result < 0) return result;
  const size_t c = static_cast<uint8_t>(a[DeviceCap::kFixedSize]);
  DeviceCap cap;
  std::memcpy(cap.fixed, a.data(), DeviceCap::kFixedSize);
  for (size_t offset : {0, 2, 8, 10}) {
    const uint16_t v = GetBE16(a, offset);
    std::memcpy(cap.fixed + offset, &v, sizeof v);
  }
  size_t at = DeviceCap::kFixedSize + 1;
  cap.formats.assign(a.begin() + static_cast<long>(at), a.begin() + static_cast<long>(at + c));
  at += c;
  cap.extra = static_cast<uint8_t>(a[at]);
  const size_t n = static_cast<uint8_t>(a[at + 1]);
  at += 2;
  cap.records.resize(n);
  for (size_t i = 0; i < n; ++i, at += DeviceCap::kRecordSize) {
    std::memcpy(cap.records[i].data(), a.data() + at, DeviceCap::kRecordSize);
  }
  std::memcpy(cap.tail.data(), a.data() + at, DeviceCap::kTailSize);
  out = cap;
  m_fbf.store(cap.Fbf());
  m_fbf2.store(cap.Fbf2());
  return 0;
}

int CmdClient::GetDeviceStatus(uint8_t status[2]) {
  HIX_LOG(GetLogger(), LOG_INFO, "GetDeviceStatus");
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string a;
  const int result = Request(0x82, L"GetDeviceStatus", std::string(), 10, &a);
  if (result < 0) return result;
  std::memcpy(status, a.data(), 2);
  return 0;
}

int CmdClient::Login(const std::string& user, const std::string& password) {
  HIX_LOG(GetLogger(), LOG_INFO, "Login %s %s", user.c_str(), kPasswordMask);
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  uint32_t local = 0;
  uint16_t port = 0;
  if (plat::net::LocalAddress(GetSocket(), &local, &port) != 0) {
    const int error = plat::net::LastSocketError();
    return HIX_SET_ERROR(-(error != 0 ? error : ENOTCONN), L"", L"");
  }
  std::string params;
  PutField(params, CutUtf8(user, kUserNameSize), kUserNameSize);
  params.append(reinterpret_cast<const char*>(&local), sizeof local);
  PutField(params, password, kPasswordSize);
  const int result = ByteRequest(0x84, L"Login", nullptr, params, 10);
  if (result == 1) StartIpcService();
  return result;
}

int CmdClient::StartPlayImage(uint8_t split) {
  HIX_LOG(GetLogger(), LOG_INFO, "StartPlayImage 0x%02X %d", split, m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  return ByteRequest(0x86, L"StartPlayImage", "StartPlayImage", std::string(1, static_cast<char>(split)), 10,
                     kImagePlaying);
}

int CmdClient::StartPlayAckImage(uint8_t split) {
  HIX_LOG(GetLogger(), LOG_INFO, "StartPlayAckImage 0x%02X %d", split, m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  return ByteRequest(0x8C, L"StartPlayAckImage", "StartPlayAckImage", std::string(1, static_cast<char>(split)), 10,
                     kImagePlaying);
}

int CmdClient::StopPlayImage(uint8_t split, bool force) {
  HIX_LOG(GetLogger(), LOG_INFO, "StopPlayImage 0x%02X %d", split, m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  const int state = m_playState.load();
  if (!force && state != kImagePlaying && state != kImagePaused) return HIX_SET_ERROR(1, L"", L"");
  return ByteRequest(0x88, L"StopPlayImage", "StopPlayImage", std::string(1, static_cast<char>(split)), 10, kIdle,
                     true);
}

int CmdClient::CheckNCC() {
  HIX_LOG(GetLogger(), LOG_INFO, "CheckNCC %d %d", m_playState.load(), m_ignoreNCC.load() ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  if (m_ignoreNCC.load()) return HIX_SET_ERROR(1, L"", L"");
  return ByteRequest(0x8A, L"CheckNCC", "CheckNCC", std::string(), 10);
}

void CmdClient::SetIgnoreNCC(bool ignore) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetIgnoreNCC %d", ignore ? 1 : 0);
  m_ignoreNCC.store(ignore);
}

int CmdClient::ConnectToDeviceThruIP(DevAnnounce& out) {
  HIX_LOG(GetLogger(), LOG_INFO, "ConnectToDeviceThruIP");
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string a;
  const int result = Request(0x90, L"ConnectToDeviceThruIP", std::string(), 10, &a);
  if (result < 0) return result;
  DevAnnounce record;
  std::memcpy(record.bytes, a.data(), kDevAnnounceSize);
  DevAnnounceToHostOrder(record);
  HIX_LOG(GetLogger(), LOG_DEBUG, "DevAnnounce %s %hu %hu %hu %hu", record.SecondText().c_str(), record.CommandPort(),
          record.ImagePort(), record.VideoPort(), record.FourthValue());
  m_protocolVersion.store(record.ProtocolVersion());
  uint32_t peer = 0;
  uint16_t port = 0;
  if (plat::net::PeerAddress(GetSocket(), &peer, &port) == 0) record.SetAddress(peer);
  out = record;
  return 0;
}

int CmdClient::PausePlayImage(uint8_t split) {
  HIX_LOG(GetLogger(), LOG_INFO, "PausePlayImage 0x%02X %d", split, m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  return ByteRequest(0x94, L"PausePlayImage", "PausePlayImage", std::string(1, static_cast<char>(split)), 10,
                     kImagePaused);
}

int CmdClient::ChangeValue(const std::string& name, const std::string& value, int seconds) {
  HIX_LOG(GetLogger(), LOG_INFO, "ChangeValue %s %s", Hex32(name).c_str(), Hex32(value).c_str());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string params;
  PutField(params, name, 32);
  PutField(params, value, 32);
  return ByteRequest(0x96, L"ChangeValue", "ChangeValue", params, seconds);
}

int CmdClient::GetValue(const std::string& name, std::string& value, int seconds) {
  HIX_LOG(GetLogger(), LOG_INFO, "GetValue %s", Hex32(name).c_str());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string params;
  PutField(params, name, 32);
  std::string a;
  const int result = Request(0x98, L"GetValue", params, seconds, &a);
  if (result < 0) return result;
  value = a;
  return 0;
}

int CmdClient::ForwardMessage(uint32_t id, uint32_t size, const void* data, std::string& reply) {
  HIX_LOG(GetLogger(), LOG_INFO, "ForwardMessage: id=%d, size=%d", static_cast<int>(id), static_cast<int>(size));
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string params;
  PutBE32(params, id);
  PutBE32(params, size);
  params.append(24, '\0');
  if (size > 0) params.append(static_cast<const char*>(data), size);
  std::string a;
  const int result = Request(0xC0, L"ForwardMessage", params, 15, &a);
  if (result < 0) return result;
  reply = a.size() > 16 ? a.substr(16) : std::string();
  return 0;
}

int CmdClient::ForwardMessage(uint32_t id, const std::string& data, std::string& reply) {
  return ForwardMessage(id, static_cast<uint32_t>(data.size()), data.data(), reply);
}

int CmdClient::HideScreen(uint8_t value) {
  HIX_LOG(GetLogger(), LOG_INFO, "HideScreen");
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  return ByteRequest(0x9C, L"HideScreen", "HideScreen", std::string(1, static_cast<char>(value)), 10);
}

int CmdClient::ClearScreen(uint8_t split, int seconds) {
  HIX_LOG(GetLogger(), LOG_INFO, "ClearScreen 0x%02X %d", split, seconds);
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  return ByteRequest(0xB6, L"ClearScreen", "ClearScreen", std::string(1, static_cast<char>(split)), seconds);
}

int CmdClient::TestPort(uint16_t port) {
  HIX_LOG(GetLogger(), LOG_INFO, "TestPort %hu", port);
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string params(1, static_cast<char>(0xA0));
  PutBE16(params, port);
  std::string a;
  const int result = Request(0x9E, L"TestPort", params, 10, &a);
  if (result < 0) return result;
  return HIX_SET_ERROR(static_cast<uint8_t>(a[1]), L"", L"");
}

int CmdClient::PlayVideo(uint8_t byte1, uint8_t byte2, const std::string& url) {
  HIX_LOG(GetLogger(), LOG_INFO, "PlayVideo 0x%02X 0x%02X %s %d", byte1, byte2, url.c_str(), m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  // The URL and its terminator must fit the area; a cut URL would name another file.
  if (url.size() >= kUrlAreaSize) return HIX_SET_ERROR(kUrlTooLong, L"PlayVideo", L"");
  std::string params;
  params.push_back(static_cast<char>(byte1));
  params.push_back(static_cast<char>(byte2));
  PutLE16(params, static_cast<uint16_t>(url.size()));
  PutField(params, url, kUrlAreaSize);
  m_lastMediaAudio.store(false);
  m_preBufDone.store(false);
  return MediaStart(0xA0, L"PlayVideo", "PlayVideo", params, 35, url);
}

int CmdClient::PlayAudio(const std::string& url, uint32_t value, bool flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "PlayAudio %s %d %d", url.c_str(), static_cast<int>(value), m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  if (url.size() > kUrlAreaSize) return HIX_SET_ERROR(kUrlTooLong, L"PlayAudio", L"");
  std::string params;
  PutBE32(params, value);
  PutField(params, url, kUrlAreaSize);
  params.push_back(flag ? 1 : 0);
  params.append(31, '\0');
  m_lastMediaAudio.store(true);
  m_lastAudioFlag.store(flag);
  m_preBufDone.store(false);
  return MediaStart(0xAE, L"PlayAudio", "PlayAudio", params, PlayAudioTimeoutSeconds(), url);
}

int CmdClient::RepeatMedia(const std::string& url) {
  HIX_LOG(GetLogger(), LOG_INFO, "RepeatMedia %s %d", url.c_str(), m_lastMediaAudio.load() ? 1 : 0);
  if (m_lastMediaAudio.load()) return PlayAudio(url, 0, m_lastAudioFlag.load());
  return PlayVideo(0, 3, url);
}

int CmdClient::StopVideo(uint8_t byte, const std::string& url, const uint8_t status[4]) {
  HIX_LOG(GetLogger(), LOG_INFO, "StopVideo 0x%02X %s 0x%02X 0x%02X 0x%02X 0x%02X %d", byte, url.c_str(), status[0],
          status[1], status[2], status[3], m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  if (!IsMedia(m_playState.load())) return HIX_SET_ERROR(1, L"", L"");
  if (url.size() > 0xFFFF) return HIX_SET_ERROR(kUrlTooLong, L"StopVideo", L"");
  std::string params(1, static_cast<char>(byte));
  PutLE16(params, static_cast<uint16_t>(url.size()));
  params += url;
  params.append(reinterpret_cast<const char*>(status), 4);
  return ByteRequest(0xA2, L"StopVideo", "StopVideo", params, 15, kIdle, true);
}

int CmdClient::PauseVideo(uint8_t byte, const std::string& url) {
  HIX_LOG(GetLogger(), LOG_INFO, "PauseVideo 0x%02X %s %d", byte, url.c_str(), m_playState.load());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  const int state = m_playState.load();
  if (!IsMedia(state)) return HIX_SET_ERROR(1, L"", L"");
  if (url.size() > 0xFFFF) return HIX_SET_ERROR(kUrlTooLong, L"PauseVideo", L"");
  std::string params(1, static_cast<char>(byte));
  PutLE16(params, static_cast<uint16_t>(url.size()));
  params += url;
  return ByteRequest(0xA4, L"PauseVideo", "PauseVideo", params, 10,
                     state == kMediaPlaying ? kMediaPaused : kMediaPlaying);
}

int CmdClient::SetVideoVol(uint8_t volume) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetVideoVol 0x%02X", volume);
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  // Setting a volume also ends a mute.
  if (volume != 0xFF && m_muted.load()) MuteUnmuteVolume();
  return ByteRequest(0xA8, L"SetVideoVol", "SetVideoVol", std::string(1, static_cast<char>(volume)), 10);
}

int CmdClient::MuteUnmuteVolume() {
  HIX_LOG(GetLogger(), LOG_INFO, "MuteUnmuteVolume %d", m_muted.load() ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  if (IsConnected() && IsMedia(m_playState.load())) {
    const int result = SetVideoVol(0xFF);
    if (result < 0) return result;
    if (result == 0) return HIX_SET_ERROR(HIXERR_VIDEO_VOLUME, L"", L"");
  }
  const bool muted = !m_muted.load();
  m_muted.store(muted);
  return HIX_SET_ERROR(muted ? 0 : 1, L"", L"");
}

int CmdClient::GetMuteState() {
  HIX_LOG(GetLogger(), LOG_INFO, "GetMuteState %d", m_muted.load() ? 1 : 0);
  return HIX_SET_ERROR(m_muted.load() ? 0 : 1, L"", L"");
}

int CmdClient::SeekVideo(uint8_t byte, uint32_t position, const std::string& url) {
  HIX_LOG(GetLogger(), LOG_INFO, "SeekVideo 0x%02X %d %s", byte, static_cast<int>(position), url.c_str());
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  if (url.size() > 0xFFFF) return HIX_SET_ERROR(kUrlTooLong, L"SeekVideo", L"");
  std::string params(1, static_cast<char>(byte));
  PutLE32(params, position);
  params.append(4, '\0');
  PutLE16(params, static_cast<uint16_t>(url.size()));
  params += url;
  m_preBufDone.store(false);
  const int result = ByteRequest(0xAA, L"SeekVideo", "SeekVideo", params, 10);
  if (result == 1) StartWaitPreBufDone(kSeekPreBufSteps, false);
  return result;
}

int CmdClient::GetVideoPos() {
  HIX_LOG(GetLogger(), LOG_INFO, "GetVideoPos");
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string a;
  const int result = Request(0xAC, L"GetVideoPos", std::string(), 10, &a);
  if (result < 0) return result;
  const int32_t position = static_cast<int32_t>(GetBE32(a, 0));
  HIX_LOG(GetLogger(), LOG_DEBUG, "GetVideoPos VPOS_RET %d", position);
  if (position < 0) return HIX_SET_ERROR(HIXERR_VIDEO_POSITION, L"", L"");
  return HIX_SET_ERROR(position, L"", L"");
}

int CmdClient::GetVideoDuration() {
  HIX_LOG(GetLogger(), LOG_INFO, "GetVideoDuration");
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string a;
  const int result = Request(0xB8, L"GetVideoDuration", std::string(16, '\0'), 10, &a);
  if (result < 0) return result;
  const int32_t duration = static_cast<int32_t>(GetBE32(a, 0));
  HIX_LOG(GetLogger(), LOG_DEBUG, "GetVideoDuration VDUR_RET %d", duration);
  if (duration < 0) return HIX_SET_ERROR(HIXERR_VIDEO_DURATION, L"", L"");
  return HIX_SET_ERROR(duration, L"", L"");
}

int CmdClient::SetFrameBuffer(uint16_t& width, uint16_t& height, uint8_t& depth, uint8_t& format, bool flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetFrameBuffer %hu %hu %d %d %d", width, height, depth, format, flag ? 1 : 0);
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string params;
  PutBE16(params, width);
  PutBE16(params, height);
  params.push_back(static_cast<char>(depth));
  params.push_back(static_cast<char>(format));
  params.push_back(flag ? 1 : 0);
  params.append(14, '\0');
  std::string a;
  const int result = Request(0xBA, L"SetFrameBuffer", params, 10, &a);
  if (result < 0) return result;
  const uint8_t flags = static_cast<uint8_t>(a[6]);
  if (flags == 0) {
    width = GetBE16(a, 0);
    height = GetBE16(a, 2);
    depth = static_cast<uint8_t>(a[4]);
    format = static_cast<uint8_t>(a[5]);
    HIX_LOG(GetLogger(), LOG_DEBUG, "SetFrameBuffer recv %hu %hu %d %d", width, height, depth, format);
  }
  return HIX_SET_ERROR(flags, L"", L"");
}

int CmdClient::SupervisorLogin(const std::string& password) {
  HIX_LOG(GetLogger(), LOG_INFO, "SupervisorLogin %s", kPasswordMask);
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string params;
  PutField(params, password, kSupervisorPasswordSize);
  return ByteRequest(0xB0, L"SupervisorLogin", nullptr, params, 10);
}

int CmdClient::SetPreBufTime(uint16_t milliseconds, bool force) {
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  if (!force && milliseconds == m_preBufTime.load()) return HIX_SET_ERROR(0, L"", L"");
  HIX_LOG(GetLogger(), LOG_INFO, "SetPreBufTime %d %d", milliseconds, force ? 1 : 0);
  m_preBufTime.store(milliseconds);
  std::string params;
  PutBE16(params, milliseconds);
  params.append(16, '\0');
  return ByteRequest(0x8E, L"SetPreBufTime", nullptr, params, 10);
}

int CmdClient::GetPreBufTime() { return IsVersion11B() ? m_preBufTime.load() : 0; }

int CmdClient::GetKey(uint8_t key[4]) {
  HIX_LOG(GetLogger(), LOG_INFO, "GetKey");
  boost::recursive_mutex::scoped_lock hold(m_cmdLock);
  std::string a;
  const int result = Request(0xB2, L"GetKey", std::string(), 10, &a);
  if (result < 0) return result;
  std::memcpy(key, a.data(), 4);
  return 0;
}
