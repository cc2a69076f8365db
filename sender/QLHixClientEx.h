#pragma once
// The sender's receiver connection: the library's connection with remote
// input, plus three things of the sender's own. It passes the receiver events
// the sender cares about, after the library's own handling, to the window that
// owns it, by name ("OnStartPlayImage" and so on); it starts the PC's sound
// towards the receiver (libSonvey) when a full-screen JPEG projection starts
// and stops it whenever projection stops or pauses; and it carries the
// receiver record that the main window keeps for its connection.
//
// Threads: the projection calls run on the caller's thread (the UI thread).
// Receiver events run on the command channel's dispatcher thread, the end of
// the connection and image-channel failures on the short-lived thread a
// channel starts when it ends; the owner's handler therefore runs on those
// threads, never on the UI thread. Nothing here takes a lock; StopSonvey may
// be called from either side. An owner clears itself (SetOwner(nullptr, ""))
// or ends the connection's events (Shutdown) before it goes.
//
// Automation connections (made by the command-file executor, Automation.h)
// belong to the main window too, but its event handler speaks for its own
// connection: its timers, busy flag and layout. So an automation connection
// passes the main window nothing but the message of a lost link.
#include <atomic>
#include <cstdint>
#include <string>

#include "QlRdpProvider.h"

class CQLHixClientEx;

// The windows a connection reports to: the main window answers through
// HixClientEXDoEvent, the multi-page dialog through OnClientEvent.
class CQLHixClientExOwner {
 public:
  virtual ~CQLHixClientExOwner() = default;
  // "CQLinMainDlg": the main window's handler of receiver events.
  virtual void HixClientEXDoEvent(CQLHixClientEx* /*connection*/, const std::wstring& /*event*/) {}
  // "CQLCommonDlg": the multi-page dialog's handler.
  virtual void OnClientEvent(CQLHixClientEx* /*connection*/, const std::wstring& /*event*/) {}
  // The main window's automation flag (set once the command file has run).
  virtual bool AutomationFlag() const { return false; }
  // The main window's message page; callable from any thread, it returns
  // when the user has closed the page.
  virtual void ShowMessage(const std::wstring& /*title*/, const std::wstring& /*text*/) {}
};

class CQLHixClientEx : public QlRdpProvider {
 public:
  // Image coding value of JPEG.
  static constexpr int kJpegCoding = 4;
  static constexpr uint8_t kSplitFull = 0x80;
  // The audio stream as the receiver takes it.
  static constexpr int kAudioPort = 1688;
  static constexpr int kAudioRate = 44100;
  static constexpr int kAudioChannels = 2;
  static constexpr int kAudioBits = 16;
  static constexpr int kAudioChunkBytes = 11008;
  // Device notice that is passed on.
  static constexpr int kPassedDeviceNotice = 0xB6;
  // What an automation connection shows when its link is lost: "Warning",
  // "Can not connect server, server disconnect."
  static constexpr uint32_t kLinkLostTitleId = 65292;
  static constexpr uint32_t kLinkLostTextId = 65381;

  CQLHixClientEx();
  ~CQLHixClientEx() override;

  void SetOwner(CQLHixClientExOwner* owner, const std::string& className);
  bool LoadSonvey();
  // -1 without the audio library, -2 without PC audio on either side, else StartSonvey's result.
  int StartAudioStreaming(const std::string& address);
  // Makes this an automation connection; called before it connects.
  void MarkAsAutomation() { m_bAutomation = true; }
  bool IsAutomation() const { return m_bAutomation; }

  int StartPlayImage(uint8_t split) override;
  int StopPlayImage() override;
  int PausePlayImage() override;

  void OnStartPlayImage(const uint8_t* data, size_t length) override;
  void OnStopPlayImage(int value) override;
  void OnChangeValue(const std::string& name, const std::string& value) override;
  void OnDeviceNotice(int code) override;
  void OnStopVideo(const uint8_t* data, size_t length) override;
  void OnConnectClose() override;
  void OnSendIBError() override;

  // The receiver record (filled by the main window before connecting).
  int32_t m_nPcAudio = 0;           // 1 when the PC's sound can be captured for projection
  std::wstring m_strConnectionName;
  std::wstring m_strUserName;
  std::wstring m_strReceiverName;
  std::string m_strLoginCode;
  uint8_t m_bDefaultCode = 0;
  uint32_t m_nReceiverAddress = 0;  // network byte order

  const std::wstring& OwnerClassName() const { return m_ownerClass; }

 private:
  using StopFn = int (*)();
  using StartFn = int (*)(const char*, int, int, int, int, int);
  using StartTimeFn = int (*)(uint32_t);

  void Deliver(const wchar_t* event);
  void DeliverForAutomation(CQLHixClientExOwner* owner, const wchar_t* event);
  bool OwnerIsMainWindow() const { return m_ownerClass == L"CQLinMainDlg"; }
  bool OwnerIsPageDialog() const { return m_ownerClass == L"CQLCommonDlg"; }
  void StopSound() {
    if (m_pStopSonvey != nullptr) m_pStopSonvey();
  }

  std::wstring m_ownerClass;
  std::atomic<CQLHixClientExOwner*> m_pOwner{nullptr};
  std::atomic<bool> m_bAutomation{false};
  void* m_hSonvey = nullptr;
  StopFn m_pStopSonvey = nullptr;
  StartFn m_pStartSonvey = nullptr;
  StartTimeFn m_pSetVideoStartTime = nullptr;
};
