#include "QLHixClientEx.h"

#include <arpa/inet.h>

#include <cwchar>

#include "AudioRedirect.h"
#include "Localisation.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

CQLHixClientEx::CQLHixClientEx() {
  LoadSonvey();
  m_nPcAudio = sender::HasVirtualAudioDevice() ? 1 : 0;
}

CQLHixClientEx::~CQLHixClientEx() {
  // The channels' threads call the overrides below: they end before this part goes.
  m_pOwner = nullptr;
  Shutdown();
  StopSound();
  if (m_hSonvey != nullptr) plat::win::FreeLibrary(m_hSonvey);
}

void CQLHixClientEx::SetOwner(CQLHixClientExOwner* owner, const std::string& className) {
  m_ownerClass = plat::win::ToWide(className);
  m_pOwner = owner;
}

bool CQLHixClientEx::LoadSonvey() {
  if (m_hSonvey != nullptr) return false;
  // Only the program folder's library, never one found along a search path.
  m_hSonvey = plat::win::LoadLibrary("Sonvey");
  if (m_hSonvey == nullptr) return false;
  m_pStartSonvey = reinterpret_cast<StartFn>(plat::win::GetProcAddress(m_hSonvey, "StartSonvey"));
  m_pStopSonvey = reinterpret_cast<StopFn>(plat::win::GetProcAddress(m_hSonvey, "StopSonvey"));
  m_pSetVideoStartTime = reinterpret_cast<StartTimeFn>(plat::win::GetProcAddress(m_hSonvey, "SetVideoStartTime"));
  return true;
}

int CQLHixClientEx::StartAudioStreaming(const std::string& address) {
  if (m_pStartSonvey == nullptr) return -1;
  if (!SupportPcAudio() || m_nPcAudio != 1) return -2;
  if (m_pSetVideoStartTime != nullptr) m_pSetVideoStartTime(static_cast<uint32_t>(m_ibClient.GetFirstCapTime()));
  return m_pStartSonvey(address.c_str(), kAudioPort, kAudioRate, kAudioChannels, kAudioBits, kAudioChunkBytes);
}

int CQLHixClientEx::StartPlayImage(uint8_t split) {
  const int r = QlRdpProvider::StartPlayImage(split);
  if (r >= 0 && (split == kSplitFull || split == 0) && m_imageCoding == kJpegCoding) {
    in_addr a{};
    a.s_addr = m_nReceiverAddress;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    StartAudioStreaming(text);
  }
  return GetErrorCode();
}

int CQLHixClientEx::StopPlayImage() {
  StopSound();
  return QlRdpProvider::StopPlayImage();
}

int CQLHixClientEx::PausePlayImage() {
  StopSound();
  return QlRdpProvider::PausePlayImage();
}

void CQLHixClientEx::Deliver(const wchar_t* event) {
  CQLHixClientExOwner* owner = m_pOwner.load();
  if (owner == nullptr) return;
  if (OwnerIsMainWindow()) {
    if (m_bAutomation) {
      DeliverForAutomation(owner, event);
    } else {
      owner->HixClientEXDoEvent(this, event);
    }
  } else if (OwnerIsPageDialog()) {
    owner->OnClientEvent(this, event);
  }
}

void CQLHixClientEx::DeliverForAutomation(CQLHixClientExOwner* owner, const wchar_t* event) {
  if (std::wcscmp(event, L"OnConnectClose") == 0 || std::wcscmp(event, L"OnSendIBError") == 0) {
    owner->ShowMessage(sender::TranslateResourceString(kLinkLostTitleId),
                       sender::TranslateResourceString(kLinkLostTextId));
  }
}

void CQLHixClientEx::OnStartPlayImage(const uint8_t* data, size_t length) {
  QlRdpProvider::OnStartPlayImage(data, length);
  Deliver(L"OnStartPlayImage");
}

void CQLHixClientEx::OnStopPlayImage(int value) {
  QlRdpProvider::OnStopPlayImage(value);
  Deliver(L"OnStopPlayImage");
  StopSound();
}

void CQLHixClientEx::OnChangeValue(const std::string&, const std::string&) { Deliver(L"OnChangeValue"); }

void CQLHixClientEx::OnDeviceNotice(int code) {
  if (code == kPassedDeviceNotice) Deliver(L"OnDeviceNotice");
}

void CQLHixClientEx::OnStopVideo(const uint8_t* data, size_t length) {
  QlRdpProvider::OnStopVideo(data, length);
  CQLHixClientExOwner* owner = m_pOwner.load();
  if (owner == nullptr) return;
  if ((OwnerIsMainWindow() && !owner->AutomationFlag()) || OwnerIsPageDialog()) Deliver(L"OnStopVideo");
}

void CQLHixClientEx::OnConnectClose() {
  QlRdpProvider::OnConnectClose();
  Deliver(L"OnConnectClose");
}

void CQLHixClientEx::OnSendIBError() {
  QlRdpProvider::OnSendIBError();
  if (OwnerIsMainWindow()) Deliver(L"OnSendIBError");
}
