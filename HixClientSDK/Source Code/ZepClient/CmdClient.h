#pragma once
// The command channel to one receiver: the framed channel with the prefix
// "zepcmd" and two zero bytes, every request of the receiver protocol with the
// reader of its answer, the receiver search, and the connection's play state.
//
// A request has an even code and is answered by the next odd code. Every
// request holds the command lock for its whole wait, so requests from several
// threads go out one after the other; the answer's reader (network thread)
// stores into the answer destination that the request set, and the request
// reads it only after RequestCommand has returned 0.
//
// The receiver's events are read on the network thread and handled on the
// dispatcher thread (handlers that change the play state take the command lock
// briefly, giving up when the channel stops); a handler's result from 0 to 255
// is acknowledged with the event code + 1. The keep-alive thread and, after an
// accepted login, the local IPC thread run in the channel's thread group; a
// media start or seek adds a pre-buffer wait thread, which a subclass's
// destructor ends (EndPreBufWait) together with StopChannel.
//
// Byte requests record their answer byte as the channel's (non-negative) code
// and return it; 0 means the receiver refused, and the caller turns that into
// its own error.
#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DevAnnounce.h"
#include "DeviceCap.h"
#include "IpcService.h"
#include "ProtocolBase.h"
#include "ReceiverFeatures.h"

class CmdClient : public ProtocolBase {
 public:
  // Play states of the connection.
  enum PlayState : int32_t {
    kIdle = 0,
    kImagePlaying = 1,
    kImagePaused = 2,
    kMediaPlaying = 3,  // also while the receiver pre-buffers
    kMediaPaused = 4,
  };

  static constexpr int kDefaultAliveTimeoutSeconds = 20;
  // Field sizes of the login requests.
  static constexpr size_t kUserNameSize = 48;
  static constexpr size_t kPasswordSize = 8;
  static constexpr size_t kSupervisorPasswordSize = 20;
  // The URL areas of the media starts; PlayVideo's must also hold the terminator.
  static constexpr size_t kUrlAreaSize = 256;
  // Recorded for a URL that does not fit its field (negated EMSGSIZE).
  static const int kUrlTooLong;
  // Texts that stand for a password in log lines.
  static const char* const kPasswordMask;

  CmdClient();
  ~CmdClient() override;

  // --- overrides of the framed channel ---
  void CloseConnect() override;
  // Also true while the pre-buffer wait runs after a media start or seek.
  bool IsBusy() override;
  // Logs, closes the channel, logs the loss (on the close-notice thread).
  void OnConnectClose() override;
  // Acknowledges an event whose handler returned 0 to 255 (dispatcher thread).
  void HandleRetVal(uint8_t code, int result) override;
  // Reads the receiver's answer to a keep-alive (network thread).
  int OnCustCommand() override;
  // Every valid prefix counts as a sign of life.
  void OnPeerAlive() override;

  // --- the command client's own operations, in this order ---
  virtual int DeviceDiscover(std::vector<DevAnnounce>& out, const std::atomic<bool>* cancel, bool stopAtFirst,
                             uint16_t firstPort, uint16_t lastPort, int seconds);
  // address: IPv4 in network order.
  virtual int OpenConnect(uint32_t address, const std::vector<uint16_t>& ports, int seconds);
  virtual int OpenConnect(const std::string& ipv4, const std::vector<uint16_t>& ports, int seconds);
  virtual int GetDeviceCap(DeviceCap& out);
  virtual int GetDeviceStatus(uint8_t status[2]);
  // user: UTF-8, cut to 48 bytes on a character boundary; password cut to 8 bytes.
  virtual int Login(const std::string& user, const std::string& password);
  virtual int StartPlayImage(uint8_t split);
  virtual int StartPlayAckImage(uint8_t split);
  virtual int StopPlayImage(uint8_t split, bool force);
  virtual int CheckNCC();
  virtual void SetIgnoreNCC(bool ignore);
  virtual int ConnectToDeviceThruIP(DevAnnounce& out);
  virtual int PausePlayImage(uint8_t split);
  // name and value: 32 bytes each, taken as they are (shorter ones zero-padded).
  virtual int ChangeValue(const std::string& name, const std::string& value, int seconds);
  virtual int GetValue(const std::string& name, std::string& value, int seconds);
  virtual int ForwardMessage(uint32_t id, uint32_t size, const void* data, std::string& reply);
  virtual int ForwardMessage(uint32_t id, const std::string& data, std::string& reply);
  virtual int HideScreen(uint8_t value);
  virtual int ClearScreen(uint8_t split, int seconds);
  virtual int TestPort(uint16_t port);
  virtual int PlayVideo(uint8_t byte1, uint8_t byte2, const std::string& url);
  virtual int PlayAudio(const std::string& url, uint32_t value, bool flag);
  virtual int RepeatMedia(const std::string& url);
  virtual int StopVideo(uint8_t byte, const std::string& url, const uint8_t status[4]);
  virtual int PauseVideo(uint8_t byte, const std::string& url);
  // 0xFF toggles the receiver's mute.
  virtual int SetVideoVol(uint8_t volume);
  virtual int MuteUnmuteVolume();
  virtual int GetMuteState();
  virtual int SeekVideo(uint8_t byte, uint32_t position, const std::string& url);
  virtual int GetVideoPos();
  virtual int GetVideoDuration();
  virtual int SetFrameBuffer(uint16_t& width, uint16_t& height, uint8_t& depth, uint8_t& format, bool flag);
  virtual int SupervisorLogin(const std::string& password);
  virtual int SetPreBufTime(uint16_t milliseconds, bool force);
  virtual int GetPreBufTime();
  virtual int GetKey(uint8_t key[4]);

  virtual int32_t GetPlayState() { return m_playState.load(); }
  virtual void SetPlayState(int32_t state) { m_playState.store(state); }
  virtual void SetAliveTimeout(int seconds) { m_aliveTimeout.store(seconds); }
  virtual int StartIpcService();


  // --- receiver predicates (protocol version, feature flags fbf and fbf2) ---
  virtual bool IsVersion111();
  virtual bool IsVersion112();
  virtual bool IsVersion113();
  virtual bool HasFbf01();
  virtual bool HasFbf02();
  virtual bool HasFbf04();
  virtual bool HasFbf08();
  virtual bool HasFbf10();
  virtual bool HasFbf20();
  virtual bool HasFbf40();
  virtual bool HasFbf80();
  virtual bool HasFbf2_04();
  virtual bool HasFbf2_08();
  virtual bool IsVersion119();
  virtual bool CanEnlarge();
  virtual bool IsVersion11A();
  virtual bool IsVersion11B();
  virtual bool IsVersion11C();
  virtual bool IsVersion11D();
  virtual bool IsVersion11E();
  virtual bool IsVersion11F();
  virtual bool IsVersion120();
  virtual bool IsVersion121();
  virtual int GetPreBufWindow();

  // --- the receiver's events (dispatcher thread); each returns the result to
  // acknowledge (0 to 255) or a value outside that range for none ---
  virtual int OnStartPlayImage(const uint8_t* params, size_t length);
  virtual int OnStopPlayImage(const uint8_t* params, size_t length);
  virtual int OnPausePlayImage(const uint8_t* params, size_t length);
  // name and value: the 32 bytes each as received.
  virtual int OnChangeValue(const std::string& name, const std::string& value);
  virtual int OnDeviceNotice(const uint8_t* params, size_t length);
  virtual int OnStopVideo(uint8_t byte, const std::string& url, const uint8_t status[4]);
  virtual int OnRefreshScreen(const uint8_t* params, size_t length);
  virtual int OnRelayCommand(const uint8_t* params, size_t length);
  virtual int OnKeyboardCommand(const uint8_t* params, size_t length);
  virtual int OnMouseCommand(const uint8_t* params, size_t length);
  // The 16-byte header's two 16-bit values are in host order.
  virtual int OnStringInput(const uint8_t* params, size_t length);
  // Fills `reply`, which goes back to the receiver as the answer 0xC1.
  virtual int OnForwardMessage(uint32_t id, uint32_t size, const uint8_t* data, std::string& reply);
  virtual void OnAckError(uint8_t ackCode, int result, int systemError);

  // The local IPC service's port: kIpcPort unless a test picks another (0 =
  // any free port) before the login; the port it listens on, 0 when none.
  void SetIpcPort(uint16_t port) { m_ipcPort.store(port); }
  uint16_t GetIpcPort();

  // The empty subnet-mask and broadcast sets of a search, filled from the adapter list.
  void ReadAdapters(std::set<uint32_t>& masks, std::set<uint32_t>& broadcasts);

  uint16_t GetProtocolVersion() const { return m_protocolVersion.load(); }
  uint8_t GetFeatureFlags() const { return m_fbf.load(); }
  uint8_t GetFeatureFlags2() const { return m_fbf2.load(); }

  // Divides every request's time-out (rounded up, at least 1 s; 0 stays 0),
  // so that tests of time-outs run in a second. 1 = as specified.
  void SetTimeoutDivisor(int divisor) { m_timeoutDivisor.store(divisor < 1 ? 1 : divisor); }
  // The time-out of PlayAudio: the alive time-out less 5 s, never below 1 s.
  int PlayAudioTimeoutSeconds() const;

 protected:
  // Sends a request and waits for its answer, whose parameter bytes land in
  // `answer` (when given). Holds the command lock. 0 or a negative code.
  int Request(uint8_t code, const wchar_t* name, const std::string& params, int timeoutSeconds,
              std::string* answer);
  // A request answered by one result byte, recorded and returned; `retName`
  // names the RET line (none when null). With a play-state target the state
  // changes before sending and goes back unless the answer byte is non-zero
  // (or, with keepOnTimeout, the request timed out).
  int ByteRequest(uint8_t code, const wchar_t* name, const char* retName, const std::string& params,
                  int timeoutSeconds, int targetState = -1, bool keepOnTimeout = false, int* previousState = nullptr);
  // A media start (PlayVideo, PlayAudio): on a time-out the stop of the same URL follows.
  int MediaStart(uint8_t code, const wchar_t* name, const char* retName, const std::string& params,
                 int timeoutSeconds, const std::string& url);
  int Scaled(int seconds) const;

  // The pre-buffer wait that follows an accepted media start or seek; the
  // keep-alive thread of an open channel.
  virtual void StartWaitPreBufDone(int steps, bool remute);
  virtual void StartAliveThread();

  // Event readers (network thread): the bytes read, or the socket's 0 or -1.
  void InitEventTables();
  int Recv1ByteData(std::string& params);
  int Recv15ByteData(std::string& params);
  int RecvChangeValueData(std::string& params);
  int RecvStopVideoData(std::string& params);
  int Recv7ByteData(std::string& params);
  int Recv19ByteData(std::string& params);
  int RecvStringInputData(std::string& params);
  int RecvForwardMessageData(std::string& params);
  // Unpacking handlers.
  int OnChangeValueImpl(const uint8_t* params, size_t length);
  int OnStopVideoImpl(const uint8_t* params, size_t length);
  int OnForwardMessageImpl(const uint8_t* params, size_t length);

  // Takes the command lock for an event's brief work; false (and no lock)
  // when the channel stops first, or `cancel` turns true.
  bool LockForEvent(boost::unique_lock<boost::recursive_mutex>& lock, const std::atomic<bool>* cancel = nullptr);

  void AliveThread();
  void IpcThread();
  void WaitPreBufDone(int steps, bool remute, std::shared_ptr<std::atomic<bool>> cancel);
  // Wakes the pre-buffer wait.
  void SignalPreBuf();
  // Cancels and joins the pre-buffer wait thread, if any. Safe under the
  // command lock: a cancelled thread never waits for it.
  void EndPreBufWait();
  zep::ReceiverFeatures Features() const;

  // Answer readers (network thread).
  int RecvFixedParam(std::string& params, bool awaited, size_t n, const char* name);
  int RecvDeviceCapParam(std::string& params, bool awaited);
  int RecvForwardMessageReplyParam(std::string& params, bool awaited);
  void StoreAnswer(const std::string& params, bool awaited);

  std::string* m_answerDest = nullptr;
  boost::recursive_mutex m_cmdLock;
  uint8_t m_ackHeader[10] = {};
  std::string m_ackExtension;
  std::atomic<uint32_t> m_lastAliveTime{0};
  std::atomic<int32_t> m_playState{kIdle};
  std::atomic<bool> m_muted{false};
  std::atomic<bool> m_ignoreNCC{false};
  boost::mutex m_preBufWaitLock;
  boost::condition_variable m_preBufCondition;
  std::atomic<uint16_t> m_protocolVersion{0};
  std::atomic<uint8_t> m_fbf{0};
  std::atomic<uint8_t> m_fbf2{0};
  boost::thread* m_pPreBufWaitThread = nullptr;
  std::atomic<bool> m_lastMediaAudio{false};
  std::atomic<bool> m_lastAudioFlag{false};
  std::atomic<bool> m_waitThreadStarted{false};
  std::atomic<int> m_aliveTimeout{kDefaultAliveTimeoutSeconds};
  std::atomic<uint16_t> m_preBufTime{0};
  std::atomic<bool> m_preBufDone{false};
  std::atomic<plat::net::Socket> m_IpcSocket{plat::net::kInvalidSocket};
  // Guards the acknowledgement header and extension.
  boost::mutex m_ackLock;
  // Guards the pre-buffer wait thread's pointer and its cancel flag.
  boost::mutex m_preBufThreadLock;
  std::shared_ptr<std::atomic<bool>> m_preBufCancel;
  // Pre-buffer waits running; IsBusy reports them apart from the channel's own busy flag.
  std::atomic<int> m_preBufBusy{0};
  // Counts the signals of the pre-buffer condition, so a wait can tell a signal from a time-out.
  std::atomic<unsigned> m_preBufSignals{0};
  std::atomic<uint16_t> m_ipcPort{zep::kIpcPort};

 private:
  std::atomic<int> m_timeoutDivisor{1};
};
