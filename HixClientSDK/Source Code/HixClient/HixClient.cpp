// The facade's connection, login, requests, options, status and events.
#include "HixClient.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/net/Socket.h"
#include "platform/win/Text.h"

namespace {

std::mutex g_defaultCodeLock;
std::string g_defaultCode = HixClient::kDefaultLoginCodeDefault;

std::wstring Wide(const std::string& text) { return plat::win::ToWide(text); }

// Closes the command channel without losing the error that made us close it.
void CloseKeepingError(CmdClient& cmd) {
  cmd.SaveError();
  cmd.CloseConnect();
  cmd.RestoreError();
}

}  // namespace

const std::vector<uint16_t> HixClient::kCommandPorts = {3268, 389};
const std::vector<uint16_t> HixClient::kImagePorts = {515, 8080};

// ---------------------------------------------------------------- default login code

bool HixClient::SetDefaultLoginCode(const std::string& code) {
  if (code.size() != 4 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::lock_guard<std::mutex> hold(g_defaultCodeLock);
  g_defaultCode = code;
  return true;
}

std::string HixClient::GetDefaultLoginCode() {
  std::lock_guard<std::mutex> hold(g_defaultCodeLock);
  return g_defaultCode;
}

bool HixClient::IsDefaultLoginCode(const std::string& code) {
  const std::string d = GetDefaultLoginCode();
  if (code.size() != d.size()) return false;
  for (size_t i = 0; i < d.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(code[i])) != std::tolower(static_cast<unsigned char>(d[i]))) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- adaptors

CmdClientAdaptor::~CmdClientAdaptor() { Shutdown(); }

void CmdClientAdaptor::Shutdown() {
  EndPreBufWait();
  StopChannel();
}

void CmdClientAdaptor::OnConnectClose() { m_pOwner->ForwardCommandClose(); }

int CmdClientAdaptor::OnStartPlayImage(const uint8_t* params, size_t length) {
  // A start event on a connection nobody logged in to must not start a capture.
  const bool loggedIn = m_pOwner->m_connectedAddress.load() != 0 && !m_pOwner->m_ending.load();
  m_pOwner->OnStartPlayImage(params, length);
  if (!loggedIn) return 0;
  return length > 0 ? params[0] : 0;
}

int CmdClientAdaptor::OnStopPlayImage(const uint8_t* params, size_t length) {
  if (m_pOwner->m_ending.load()) return CmdClient::OnStopPlayImage(params, length);
  m_pOwner->OnStopPlayImage(length > 0 ? params[0] : 0);
  return 1;
}

int CmdClientAdaptor::OnChangeValue(const std::string& name, const std::string& value) {
  const int r = CmdClient::OnChangeValue(name, value);
  if (!m_pOwner->m_ending.load()) m_pOwner->OnChangeValue(name, value);
  return r;
}

int CmdClientAdaptor::OnDeviceNotice(const uint8_t* params, size_t length) {
  const int r = CmdClient::OnDeviceNotice(params, length);
  if (!m_pOwner->m_ending.load()) m_pOwner->OnDeviceNotice(length > 0 ? params[0] : 0);
  return r;
}

int CmdClientAdaptor::OnStopVideo(uint8_t byte, const std::string& url, const uint8_t status[4]) {
  int r = CmdClient::OnStopVideo(byte, url, status);
  if (m_pOwner->m_ending.load()) return r;
  if (byte == 0 && m_pOwner->GetVideoFileRepeat()) {
    // The media will be played again: tell the receiver so ourselves.
    static constexpr uint8_t kAck = 0xA3;
    static constexpr int kRepeating = 2;
    if (AckCommand(kAck, L"OnStopVideo", std::string(1, static_cast<char>(kRepeating))) < 0) {
      OnAckError(kAck, kRepeating, plat::net::LastSocketError());
    }
    r = -1;
  }
  std::string bytes(1, static_cast<char>(byte));
  bytes += url;
  bytes.append(reinterpret_cast<const char*>(status), 4);
  m_pOwner->OnStopVideo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return r;
}

int CmdClientAdaptor::OnRefreshScreen(const uint8_t* params, size_t length) {
  const int r = CmdClient::OnRefreshScreen(params, length);
  if (!m_pOwner->m_ending.load()) m_pOwner->RefreshScreenImage();
  return r;
}

int CmdClientAdaptor::OnRelayCommand(const uint8_t* params, size_t length) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnRelayCommand");
  if (!m_pOwner->m_ending.load()) m_pOwner->OnRelayCommand(params, length);
  return -1;
}

int CmdClientAdaptor::OnKeyboardCommand(const uint8_t* params, size_t length) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnKeyboardCommand");
  if (!m_pOwner->m_ending.load()) m_pOwner->OnKeyboardCommand(params, length);
  return -1;
}

int CmdClientAdaptor::OnMouseCommand(const uint8_t* params, size_t length) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnMouseCommand");
  if (!m_pOwner->m_ending.load()) m_pOwner->OnMouseCommand(params, length);
  return -1;
}

int CmdClientAdaptor::OnStringInput(const uint8_t* params, size_t length) {
  HIX_LOG(GetLogger(), LOG_INFO, "OnStringInput");
  if (!m_pOwner->m_ending.load()) m_pOwner->OnStringInput(params, length);
  return -1;
}

int CmdClientAdaptor::OnForwardMessage(uint32_t id, uint32_t size, const uint8_t* data, std::string& reply) {
  if (!m_pOwner->m_ending.load()) m_pOwner->OnForwardMessage(id, size, data, reply);
  HIX_LOG(GetLogger(), LOG_INFO, "OnForwardMessage id:%d size:%d reply:%d", static_cast<int>(id),
          static_cast<int>(size), static_cast<int>(reply.size()));
  return 0;
}

IBClientAdaptor::~IBClientAdaptor() { Shutdown(); }

void IBClientAdaptor::Shutdown() { StopChannel(); }

void IBClientAdaptor::OnConnectClose() { m_pOwner->ForwardImageClose(); }

void HixClient::ForwardCommandClose() {
  boost::recursive_mutex::scoped_lock hold(m_closeLock);
  if (m_ending.load() || HixClient::GetStatus() == kStatusDisconnected) {
    m_cmdClient.BaseConnectClose();
    return;
  }
  m_cmdClient.BaseConnectClose();
  CopyError(&m_cmdClient);
  OnConnectClose();
}

void HixClient::ForwardImageClose() {
  if (!m_ibClient.IsConnected()) return;
  m_ibClient.SaveError();
  m_ibClient.IBClient::OnConnectClose();
  m_ibClient.RestoreError();
  boost::recursive_mutex::scoped_lock hold(m_closeLock);
  if (m_ending.load() || HixClient::GetStatus() == kStatusDisconnected) return;
  CopyError(&m_ibClient);
  OnSendIBError();
}

// ---------------------------------------------------------------- life

HixClient::HixClient() : m_cmdClient(this), m_ibClient(this) {
  m_deviceCap.fixed[4] = 16;
}

void HixClient::Shutdown() {
  if (!m_ending.load()) HixClient::Logout();
  // No channel thread may call into this object once its parts start to go.
  m_ending.store(true);
  m_cmdClient.Shutdown();
  m_ibClient.Shutdown();
}

HixClient::~HixClient() {
  if (!m_ending.load()) HixClient::Logout();
  Shutdown();
  LogBanner::WriteEnd(GetLogger());
  // The parts log through the connection log, which goes before them.
  m_cmdClient.SetLogger(nullptr);
  m_ibClient.SetLogger(nullptr);
  m_screenVideo.SetLogger(nullptr);
  m_fileStream.SetLogger(nullptr);
  QLErrorHandler::SetLogger(nullptr);
  m_connectionLog.Close();
}

void HixClient::SetTimeoutDivisor(int divisor) {
  m_timeoutDivisor.store(divisor < 1 ? 1 : divisor);
  m_cmdClient.SetTimeoutDivisor(divisor);
}

bool HixClient::BusyReturn() {
  if (!IsBusy()) return false;
  HIX_CLEAR_ERROR();
  return true;
}

zep::ReceiverFeatures HixClient::Features() {
  boost::recursive_mutex::scoped_lock hold(m_infoLock);
  return zep::ReceiverFeatures{m_devAnnounce.ProtocolVersion(), m_deviceCap.Fbf(), m_deviceCap.Fbf2()};
}

DevAnnounce HixClient::GetDevAnnounce() {
  boost::recursive_mutex::scoped_lock hold(m_infoLock);
  return m_devAnnounce;
}

DeviceCap HixClient::GetDeviceCap() {
  boost::recursive_mutex::scoped_lock hold(m_infoLock);
  return m_deviceCap;
}

int HixClient::RefreshDeviceCap(DeviceCap& cap) {
  if (m_cmdClient.GetDeviceCap(cap) < 0) {
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  boost::recursive_mutex::scoped_lock hold(m_infoLock);
  m_deviceCap = cap;
  return 0;
}

std::vector<uint16_t> HixClient::ImagePorts() {
  std::vector<uint16_t> ports = kImagePorts;
  const uint16_t announced = GetDevAnnounce().ImagePort();
  if (std::find(ports.begin(), ports.end(), announced) == ports.end()) ports.push_back(announced);
  return ports;
}

std::map<uint32_t, DevAnnounce> HixClient::GetFoundReceivers() {
  boost::recursive_mutex::scoped_lock hold(m_foundLock);
  return m_foundReceivers;
}

// ---------------------------------------------------------------- log

void HixClient::SetLogger(Logger* logger) {
  QLErrorHandler::SetLogger(logger);
  m_cmdClient.SetLogger(logger);
  m_ibClient.SetLogger(logger);
  m_screenVideo.SetLogger(logger);
  m_fileStream.SetLogger(logger);
}

int HixClient::SetLog(const char* path, int32_t threshold, bool append) {
  if (m_connectionLog.Open(path, threshold, append) != 0) {
    return HIX_SET_ERROR(HIXERR_CREATE_LOG, Wide(path != nullptr ? path : ""), L"");
  }
  SetLogger(&m_connectionLog);
  LogBanner::WriteBegin(&m_connectionLog);
  return HIX_CLEAR_ERROR();
}

// ---------------------------------------------------------------- receivers

int HixClient::DeviceDiscover(std::vector<DevAnnounce>& out, const std::atomic<bool>* cancel, bool stopAtFirst,
                              uint16_t firstPort, uint16_t lastPort, int seconds) {
  if (m_searching.exchange(true)) return HIX_CLEAR_ERROR();
  HIX_LOG(GetLogger(), LOG_DEBUG, "DeviceDiscover %d", stopAtFirst ? 1 : 0);
  out.clear();
  {
    boost::recursive_mutex::scoped_lock hold(m_foundLock);
    m_foundReceivers.clear();
  }
  const int r = m_cmdClient.DeviceDiscover(out, cancel, stopAtFirst, firstPort, lastPort, seconds);
  if (r < 0) {
    CopyError(&m_cmdClient);
    m_searching.store(false);
    return r;
  }
  {
    boost::recursive_mutex::scoped_lock hold(m_foundLock);
    for (const DevAnnounce& d : out) m_foundReceivers[d.Address()] = d;
  }
  HIX_CLEAR_ERROR();
  m_searching.store(false);
  return 0;
}

int HixClient::ConnectToDeviceThruIP(uint32_t address, DevAnnounce& out, int seconds) {
  uint32_t peer = 0;
  uint16_t port = 0;
  if (m_cmdClient.IsConnected() && plat::net::PeerAddress(m_cmdClient.GetSocket(), &peer, &port) == 0 &&
      peer == address) {
    if (m_cmdClient.ConnectToDeviceThruIP(out) < 0) {
      CopyError(&m_cmdClient);
      return GetErrorCode();
    }
    return HIX_CLEAR_ERROR();
  }
  CmdClient probe;
  probe.SetLogger(GetLogger());
  probe.SetTimeoutDivisor(m_timeoutDivisor.load());
  if (probe.OpenConnect(address, kCommandPorts, seconds) < 0) {
    CopyError(&probe);
    return GetErrorCode();
  }
  if (probe.ConnectToDeviceThruIP(out) < 0) {
    CloseKeepingError(probe);
    CopyError(&probe);
    return GetErrorCode();
  }
  probe.CloseConnect();
  return HIX_CLEAR_ERROR();
}

// ---------------------------------------------------------------- login

int HixClient::Login(uint32_t address, const std::string& user, const std::string& password) {
  return LoginImpl(0, address, user, password);
}

int HixClient::SupervisorLogin(uint32_t address, const std::string& password) {
  return LoginImpl(1, address, kSupervisorUser, password);
}

int HixClient::LoginImpl(int mode, uint32_t address, const std::string& user, const std::string& password) {
  HIX_LOG(GetLogger(), LOG_INFO, "LoginImpl %d %s %s", mode, plat::net::FormatIPv4(address).c_str(), user.c_str());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;

  LogoutOtherLogin(mode, address, user, password);
  const bool built = GetStatus() == kStatusDisconnected;
  if (built && OpenCommandChannel(address) < 0) return GetErrorCode();

  const DevAnnounce announce = GetDevAnnounce();
  HIX_LOG(GetLogger(), LOG_INFO, "Device Protocol Version 0x%02X 0x%02X", announce.bytes[DevAnnounce::kVersionOffset],
          announce.bytes[DevAnnounce::kVersionOffset + 1]);

  std::string sent = password;
  if (mode == 1) {
    if (LoginRefused(m_cmdClient.SupervisorLogin(password), user, built) < 0) return GetErrorCode();
    sent = GetDefaultLoginCode();
  } else if (announce.TakesDefaultCode()) {
    sent = GetDefaultLoginCode();
  }

  if (!built) return HIX_CLEAR_ERROR();  // the same credentials were accepted on this connection
  if (LoginRefused(m_cmdClient.Login(user, sent), user, true) < 0) return GetErrorCode();
  return KeepAcceptedLogin(mode, address, user, password);
}

// A connection to another receiver, or one on which the receiver accepted
// someone else, is ended first.
void HixClient::LogoutOtherLogin(int mode, uint32_t address, const std::string& user, const std::string& password) {
  if (address != m_connectedAddress.load()) {
    Logout();
  } else if (GetStatus() != kStatusDisconnected &&
             (mode != m_loginMode || user != m_loginUser || password != m_loginPassword)) {
    // The receiver accepted someone else on this connection: that login
    // proves nothing about these credentials, so they are checked afresh.
    HIX_LOG(GetLogger(), LOG_INFO, "LoginImpl other credentials for %s, logging in again",
            plat::net::FormatIPv4(address).c_str());
    Logout();
  }
}

// Connects the command channel (the fixed ports and the one the receiver
// announced in a search), notes the local end and takes the announcement.
int HixClient::OpenCommandChannel(uint32_t address) {
  std::vector<uint16_t> ports = kCommandPorts;
  {
    boost::recursive_mutex::scoped_lock found(m_foundLock);
    auto it = m_foundReceivers.find(address);
    if (it != m_foundReceivers.end()) {
      const uint16_t announced = it->second.CommandPort();
      if (std::find(ports.begin(), ports.end(), announced) == ports.end()) ports.push_back(announced);
    }
  }
  if (m_cmdClient.OpenConnect(address, ports, kConnectSeconds) < 0) {
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  uint32_t local = 0;
  uint16_t localPort = 0;
  if (plat::net::LocalAddress(m_cmdClient.GetSocket(), &local, &localPort) != 0) {
    const int error = plat::net::LastSocketError();
    m_cmdClient.CloseConnect();
    return HIX_SET_ERROR(-(error != 0 ? error : ENOTCONN), L"", L"");
  }
  m_localAddress = local;
  m_localPort = localPort;
  DevAnnounce announce;
  if (m_cmdClient.ConnectToDeviceThruIP(announce) < 0) {
    CloseKeepingError(m_cmdClient);
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  boost::recursive_mutex::scoped_lock info(m_infoLock);
  m_devAnnounce = announce;
  return 0;
}

// A login request's answer: 0 when accepted, else the recorded code; a
// refused or failed login closes the channel when `closeOnRefusal`.
int HixClient::LoginRefused(int answer, const std::string& user, bool closeOnRefusal) {
  if ((answer < 1 || answer == 255) && closeOnRefusal) CloseKeepingError(m_cmdClient);
  if (answer < 0) {
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  if (answer == 0) return HIX_SET_ERROR(HIXERR_LOGIN_REJECTED, Wide(user), Wide(kPasswordMask));
  if (answer == 255) return HIX_SET_ERROR(HIXERR_ALREADY_LOGGED_IN, Wide(user), L"");
  return 0;
}

int HixClient::KeepAcceptedLogin(int mode, uint32_t address, const std::string& user, const std::string& password) {
  DeviceCap cap;
  if (RefreshDeviceCap(cap) < 0) return GetErrorCode();
  int frameBuffer = kFrameBufferSmall;
  if (m_cmdClient.HasFbf80()) frameBuffer = m_cmdClient.HasFbf2_04() ? kFrameBufferLarge : kFrameBufferMedium;
  m_ibClient.SetMaxFrameBuffer(frameBuffer);

  m_loginMode = mode;
  m_loginUser = user;
  m_loginPassword = password;
  m_connectedAddress.store(address);
  return HIX_CLEAR_ERROR();
}

void HixClient::SetIgnoreNCC(bool ignore) { m_cmdClient.SetIgnoreNCC(ignore); }

// ---------------------------------------------------------------- requests

int HixClient::GetDeviceStatus(uint8_t status[2]) {
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  m_cmdClient.GetDeviceStatus(status);
  CopyError(&m_cmdClient);
  return GetErrorCode();
}

int HixClient::GetValue(const std::string& name, std::string& value, int seconds) {
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  m_cmdClient.GetValue(name, value, seconds);
  CopyError(&m_cmdClient);
  return GetErrorCode();
}

int HixClient::ChangeValue(const std::string& name, const std::string& value, int seconds) {
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  const int r = m_cmdClient.ChangeValue(name, value, seconds);
  if (r == 0) return HIX_SET_ERROR(HIXERR_CHANGE_VALUE, Wide(name), Wide(value));
  CopyError(&m_cmdClient);
  return GetErrorCode();
}

int HixClient::ForwardMessage(uint32_t id, uint32_t size, const void* data, std::string& reply) {
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (!Features().ForwardsMessages()) return HIX_SET_ERROR(HIXERR_RECEIVER_TOO_OLD, L"ForwardMessage", L"");
  m_cmdClient.ForwardMessage(id, size, data, reply);
  CopyError(&m_cmdClient);
  return GetErrorCode();
}

int HixClient::ForwardMessage(uint32_t id, const std::string& text, std::string& reply) {
  return ForwardMessage(id, static_cast<uint32_t>(text.size()), text.data(), reply);
}

// ---------------------------------------------------------------- options

int HixClient::SetAllOptions(GraboWindow window, bool alpha32, int cursorMode, int enlarge, int aspectRatio,
                             bool windowCapture, int capLayer, int format16, bool imageScaler, int maxFrameTime,
                             int maxFps, int jpegQuality, int screen, int imageCoding, int overscanX, int overscanY,
                             int preBufMs, double cursorScale, bool demandScaler, int rotation) {
  SetWindowCapture(window, windowCapture);
  Set32BppAlpha(alpha32);
  SetCursorMode(cursorMode);
  SetEnlargeFactor(enlarge);
  SetAspectRatio(aspectRatio);
  SetCapLayer(capLayer);
  Set16BitFormat(format16);
  SetImageScaler(imageScaler);
  SetMaxFrameTime(maxFrameTime);
  SetMaxFPS(maxFps);
  SetJpegQuality(jpegQuality);
  SetScreenCapture(screen);
  SetImageCoding(imageCoding);
  SetDeOverscanOffset(overscanX, overscanY);
  SetPreBufTime(preBufMs);
  SetCursorScale(cursorScale);
  SetDemandScaler(demandScaler);
  return SetRotation(rotation);
}

int HixClient::SetWindowCapture(GraboWindow window, bool flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetWindowCapture %d %d", static_cast<int>(window), flag ? 1 : 0);
  m_captureWindow = window;
  m_windowCapture = flag;
  return 0;
}

int HixClient::Set32BppAlpha(bool flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "Set32BppAlpha %d", flag ? 1 : 0);
  m_alpha32 = flag;
  return 0;
}

int HixClient::SetCursorMode(int mode) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetCursorMode %d", mode);
  m_ibClient.SetCursorMode(static_cast<uint8_t>(mode));
  return 0;
}

int HixClient::SetEnlargeFactor(int n) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetEnlargeFactor %d", n);
  m_enlargeFactor = n;
  m_enlargeFloat = static_cast<float>(n);
  return 0;
}

int HixClient::SetAspectRatio(int n) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetAspectRatio %s", n == 0 ? "false" : n == 1 ? "true" : "indeterminate");
  m_aspectRatio = n;
  return 0;
}

int HixClient::SetCapLayer(int flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetCapLayer %d", flag);
  m_ibClient.SetCapLayer(flag);
  return 0;
}

int HixClient::Set16BitFormat(int n) {
  HIX_LOG(GetLogger(), LOG_INFO, "Set16BitFormat %d", n);
  m_format16 = n;
  return 0;
}

int HixClient::SetImageScaler(bool flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetImageScaler %d", flag ? 1 : 0);
  m_imageScaler = flag;
  return 0;
}

int HixClient::SetMaxFrameTime(int ms) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetMaxFrameTime %d", ms);
  m_ibClient.SetMaxFrameTime(ms);
  return 0;
}

int HixClient::SetMaxFPS(int n) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetMaxFPS %d", n);
  m_ibClient.SetMaxFPS(n);
  return 0;
}

int HixClient::SetJpegQuality(int q) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetJpegQuality %d", q);
  m_ibClient.SetJpegQuality(q);
  return 0;
}

int HixClient::SetScreenCapture(int screen) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetScreenCapture %d", screen);
  m_captureScreen = screen;
  return 0;
}

int HixClient::SetRotation(int n) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetRotation %d", n);
  m_rotation = n;
  return 0;
}

int HixClient::SetImageCoding(int n) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetImageCoding %d", n);
  m_imageCoding = n;
  return 0;
}

int HixClient::SetDeOverscanOffset(int x, int y) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetDeOverscanOffset %d %d", x, y);
  m_overscanX = x < 0 ? 0 : x;
  m_overscanY = y < 0 ? 0 : y;
  return 0;
}

int HixClient::SetPreBufTime(int ms) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetPreBufTime %d", ms);
  m_preBufTime = static_cast<uint16_t>(ms);
  return 0;
}

int HixClient::SetCursorScale(double scale) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetCursorScale %0.2f", scale);
  m_ibClient.SetCursorScale(scale);
  return 0;
}

int HixClient::SetDemandScaler(bool flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetDemandScaler %d", flag ? 1 : 0);
  m_demandScaler = flag;
  return 0;
}

// ---------------------------------------------------------------- predicates

bool HixClient::SupportEnlarge() { return m_cmdClient.CanEnlarge(); }
bool HixClient::SupportFbf10() { return m_cmdClient.HasFbf10(); }
bool HixClient::SupportPcAudio() { return m_cmdClient.HasFbf20(); }
bool HixClient::SupportFbf40() { return m_cmdClient.HasFbf40(); }
bool HixClient::SupportJpeg() { return IsImageFormatSupported(kFormatJpeg); }
bool HixClient::SupportFbf2_08() { return m_cmdClient.HasFbf2_08(); }

bool HixClient::IsImageFormatSupported(int format) {
  boost::recursive_mutex::scoped_lock hold(m_infoLock);
  return std::find(m_deviceCap.formats.begin(), m_deviceCap.formats.end(), format) != m_deviceCap.formats.end();
}

// ---------------------------------------------------------------- status

int HixClient::StatusFrom(bool commandConnected, int playState, bool screenVideoRunning, int imageStatus) {
  if (!commandConnected) return kStatusDisconnected;
  if (playState == CmdClient::kMediaPlaying) return screenVideoRunning ? kStatusScreenVideo : 3;
  if (playState == CmdClient::kMediaPaused) return 4;
  if (imageStatus != kStatusDisconnected && imageStatus != 0) return imageStatus;
  return playState;
}

int HixClient::GetStatus() {
  if (!m_cmdClient.IsConnected()) return kStatusDisconnected;
  const int state = m_cmdClient.GetPlayState();
  return StatusFrom(true, state, state == CmdClient::kMediaPlaying && m_screenVideo.IsRunning(),
                    m_ibClient.GetStatus());
}

uint32_t HixClient::GetFrameCount() { return m_ibClient.GetFrameCount(); }
double HixClient::GetSentBytes() { return m_ibClient.GetSentBytes(); }

int HixClient::GetNetworkQuality() {
  if (m_preBufTime != 0 && !Features().RatesNetworkWithPreBuffer()) return HIX_SET_ERROR(HIXERR_PREBUF_QUALITY, L"", L"");
  const int q = m_ibClient.GetNetworkQuality();
  HIX_SET_ERROR(q < 0 ? 0 : q, L"", L"");
  return q;
}

bool HixClient::IsBusy() { return m_cmdClient.IsBusy() || m_ibClient.IsBusy() || m_searching.load(); }

// ---------------------------------------------------------------- ending

void HixClient::Logout() { LogoutImpl(); }

void HixClient::LogoutImpl() {
  HIX_LOG(GetLogger(), LOG_INFO, "Logout %d", GetStatus());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (IsBusy()) return;
  HIX_LOG(GetLogger(), LOG_DEBUG, "StopTheOthers %d", 3);
  StopPlayImage();
  StopRuvo();
  StopVideoFile();
  m_cmdClient.CloseConnect();
  m_fileStream.Shutdown();
  m_mediaPath.clear();
  m_mediaUrl.clear();
  m_connectedAddress.store(0);
  m_loginMode = -1;
  m_loginUser.clear();
  std::fill(m_loginPassword.begin(), m_loginPassword.end(), '\0');
  m_loginPassword.clear();
}

// ---------------------------------------------------------------- events

void HixClient::OnStartPlayImage(const uint8_t* data, size_t length) {
  const uint8_t split = length > 0 ? data[0] : 0;
  HIX_LOG(GetLogger(), LOG_INFO, "HixClient::OnStartPlayImage 0x%02X", split);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (m_connectedAddress.load() == 0 || m_ending.load()) {
    HIX_LOG(GetLogger(), LOG_WARN, "OnStartPlayImage ignored: no login on this connection");
    return;
  }
  m_startedByReceiver.store(true);
  m_cmdClient.CmdClient::OnStartPlayImage(data, length);
  StartPlayImage(split);
  m_startedByReceiver.store(false);
}

void HixClient::OnStopPlayImage(int value) {
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  const uint8_t byte = static_cast<uint8_t>(value);
  m_cmdClient.CmdClient::OnStopPlayImage(&byte, 1);
  StopPlayImage();
}

void HixClient::OnChangeValue(const std::string&, const std::string&) {}
void HixClient::OnDeviceNotice(int) {}

void HixClient::OnStopVideo(const uint8_t* data, size_t length) {
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (length > 0 && data[0] == 0 && m_repeat.load()) {
    m_cmdClient.RepeatMedia(m_mediaUrl);
    return;
  }
  if (m_screenVideo.IsRunning()) m_screenVideo.Stop();
  if (!m_mediaPath.empty()) {
    m_fileStream.Stop(m_mediaPath);
    m_mediaPath.clear();
    m_ibClient.CloseConnect();
  }
}

void HixClient::OnRelayCommand(const uint8_t*, size_t) {}

namespace {
void LowerLatency(CmdClient& cmd, IBClient& ib) {
  if (cmd.IsVersion11E() && ib.IsConnected()) {
    ib.SetAckWindow(2);
    cmd.SetPreBufTime(0, false);
  }
}
}  // namespace

void HixClient::OnKeyboardCommand(const uint8_t*, size_t) { LowerLatency(m_cmdClient, m_ibClient); }
void HixClient::OnMouseCommand(const uint8_t*, size_t) { LowerLatency(m_cmdClient, m_ibClient); }
void HixClient::OnStringInput(const uint8_t*, size_t) { LowerLatency(m_cmdClient, m_ibClient); }
void HixClient::OnForwardMessage(uint32_t, uint32_t, const uint8_t*, std::string&) {}

// The channel's cause of the end outlives the clean-up, for the application's override.
void HixClient::OnConnectClose() {
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  SaveError();
  Logout();
  RestoreError();
}

void HixClient::OnSendIBError() {
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  SaveError();
  StopPlayImage();
  RestoreError();
}

int HixClient::RegisterActivity(uint16_t) { return 0; }
void HixClient::UnregisterActivity() {}
