#include "QlRdpProvider.h"

QlRdpProvider::~QlRdpProvider() {
  // The facade's destructor runs after this part is gone: what refers to this
  // connection from process-wide state goes first.
  KillLockKeyTimer();
  LockKeyReporter::Process().ClearConnection(this);
  ActivityMonitor::Process().Unregister(this);
}

int QlRdpProvider::Login(uint32_t address, const std::string& user, const std::string& password) {
  const int rc = HixClient::Login(address, user, password);
  if (rc == 0) {
    LockKeyReporter::Process().SetConnection(this, [this](const uint8_t* bytes, int length) {
      return m_cmdClient.SendCommandData(bytes, length, 0, true);
    });
  } else {
    LockKeyReporter::Process().ClearConnection(this);
  }
  return rc;
}

void QlRdpProvider::Logout() {
  HixClient::Logout();
  LockKeyReporter::Process().ClearConnection(this);
}

int QlRdpProvider::StartPlayImage(uint8_t split) {
  const int rc = HixClient::StartPlayImage(split);
  if (rc >= 0 && split == kSplitFull && m_cmdClient.IsVersion11D()) {
    SendLockKeys();
    if (m_lockKeyTimer.Id() == 0) m_lockKeyTimer.Start(LockKeyReporter::kTimerPeriodMs, &QlRdpProvider::LockKeyTimerProc);
  }
  return rc;
}

int QlRdpProvider::StopPlayImage() {
  KillLockKeyTimer();
  return HixClient::StopPlayImage();
}

int QlRdpProvider::PausePlayImage() {
  KillLockKeyTimer();
  return HixClient::PausePlayImage();
}

void QlRdpProvider::KillLockKeyTimer() { m_lockKeyTimer.Kill(); }

bool QlRdpProvider::LoggedIn() { return m_connectedAddress.load() != 0 && GetStatus() != kStatusDisconnected; }

void QlRdpProvider::OnKeyboardCommand(const uint8_t* data, size_t length) {
  HixClient::OnKeyboardCommand(data, length);
  RemoteInputEvent::Keyboard event;
  if (!RemoteInputEvent::ParseKeyboard(data, length, &event)) return;
  HIX_LOG(GetLogger(), LOG_INFO, "OnKeyboardCommand %d %d %d", event.type, event.code, event.value);
  if (RemoteInputEvent::IsLockKeyRequest(event)) {
    if (m_cmdClient.IsVersion11D()) SendLockKeys();
    return;
  }
  if (!LoggedIn()) return;
  ReplayKeyboard(event);
}

void QlRdpProvider::OnMouseCommand(const uint8_t* data, size_t length) {
  HixClient::OnMouseCommand(data, length);
  if (data == nullptr || length < RemoteInputEvent::kMouseReport) return;
  HIX_LOG(GetLogger(), LOG_INFO, "OnMouseCommand 0x%02X %d %d 0x%02X", data[0], static_cast<int8_t>(data[1]),
          static_cast<int8_t>(data[2]), data[3]);
  if (!LoggedIn()) return;
  ReplayMouse(data, length);
}

void QlRdpProvider::OnStringInput(const uint8_t* data, size_t length) {
  HixClient::OnStringInput(data, length);
  if (!LoggedIn()) return;
  TypeString(data, length);
}

ActivityTarget QlRdpProvider::MakeActivityTarget() {
  ActivityTarget t;
  t.lowersLatency = [this] { return m_cmdClient.IsVersion11E(); };
  t.preBufWindow = [this] { return m_cmdClient.GetPreBufWindow(); };
  t.setPreBufTime = [this](uint16_t ms) { m_cmdClient.SetPreBufTime(ms, false); };
  t.setAckWindow = [this](int n) { m_ibClient.SetAckWindow(n); };
  return t;
}

int QlRdpProvider::RegisterActivity(uint16_t preBufMs) {
  return RegisterActivity(this, MakeActivityTarget(), preBufMs);
}

void QlRdpProvider::UnregisterActivity() { UnregisterActivity(this); }

int QlRdpProvider::RegisterActivity(const void* connection, ActivityTarget target, uint16_t preBufMs) {
  return ActivityMonitor::Process().Register(connection, std::move(target), preBufMs);
}

void QlRdpProvider::UnregisterActivity(const void* connection) { ActivityMonitor::Process().Unregister(connection); }

void QlRdpProvider::SendLockKeys() { LockKeyReporter::Process().SendLockKeys(); }

void QlRdpProvider::LockKeyTimerProc() { LockKeyReporter::Process().LockKeyTimerProc(); }

void QlRdpProvider::ReplayKeyboard(const RemoteInputEvent::Keyboard& event) {
  RemoteInputReplay::Process().ReplayKeyboard(event);
}

void QlRdpProvider::ReplayMouse(const uint8_t* report, size_t length) {
  RemoteInputReplay::Process().ReplayMouse(report, length);
}

void QlRdpProvider::TypeString(const uint8_t* event, size_t length) {
  RemoteInputReplay::Process().TypeString(event, length);
}
