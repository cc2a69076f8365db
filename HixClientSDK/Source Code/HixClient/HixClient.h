#pragma once
// The client facade: the library's whole interface to an application, one
// object per receiver connection.
//
// It owns the connection's command channel and image channel, its two media
// streams, its connection log and what it knows about the receiver. The
// application derives from it (as a virtual base) and calls its virtual
// operations; receiver events arrive as calls of the virtual event operations,
// whose defaults here run first when an override calls them.
//
// Locking: every operation that talks to the receiver holds the recursive API
// lock. Blocking requests dispatch the calling thread's window messages while
// they wait, so that thread can come back in while it holds the lock; such a
// call finds IsBusy() true, records code 0 and returns 0 without doing
// anything. Setters, predicates, GetStatus, the counters and IsBusy take no lock.
//
// Threads: the operations run on the caller's thread (the application's UI
// thread, or a worker of its own). The events (section 9) run on the library's
// threads, each named where it is declared; none of them is the UI thread, so
// an override never touches a window itself but hands the work over (wx:
// CallAfter, with copies of the values). No library lock is held when an
// override is entered; the defaults take the API lock, so they wait while
// another thread's operation holds it.
#include <atomic>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CmdClient.h"
#include "DevAnnounce.h"
#include "DeviceCap.h"
#include "IBClient.h"
#include "Logger.h"
#include "QLErrorHandler.h"
#include "ReceiverFeatures.h"
#include "VideoFileStream.h"
#include "VideoScreenStream.h"

class HixClient;

// The command channel of a facade: its receiver events and its end reach the facade.
class CmdClientAdaptor : public CmdClient {
 public:
  explicit CmdClientAdaptor(HixClient* owner) : m_pOwner(owner) {}
  ~CmdClientAdaptor() override;

  void OnConnectClose() override;
  int OnStartPlayImage(const uint8_t* params, size_t length) override;
  int OnStopPlayImage(const uint8_t* params, size_t length) override;
  int OnChangeValue(const std::string& name, const std::string& value) override;
  int OnDeviceNotice(const uint8_t* params, size_t length) override;
  int OnStopVideo(uint8_t byte, const std::string& url, const uint8_t status[4]) override;
  int OnRefreshScreen(const uint8_t* params, size_t length) override;
  int OnRelayCommand(const uint8_t* params, size_t length) override;
  int OnKeyboardCommand(const uint8_t* params, size_t length) override;
  int OnMouseCommand(const uint8_t* params, size_t length) override;
  int OnStringInput(const uint8_t* params, size_t length) override;
  int OnForwardMessage(uint32_t id, uint32_t size, const uint8_t* data, std::string& reply) override;

  // Ends the channel and joins every thread of it (close notices included),
  // so that none of them calls the facade afterwards.
  void Shutdown();

  // The facade's own handling of the channel's end (for tests and the adaptor).
  void BaseConnectClose() { CmdClient::OnConnectClose(); }

 private:
  HixClient* m_pOwner;
};

// The image channel of a facade: its end reaches the facade.
class IBClientAdaptor : public IBClient {
 public:
  explicit IBClientAdaptor(HixClient* owner) : m_pOwner(owner) {}
  ~IBClientAdaptor() override;

  void OnConnectClose() override;
  void Shutdown();

 private:
  HixClient* m_pOwner;
};

class HixClient : public QLErrorHandler {
 public:
  // Split values of a start: the whole receiver screen, or one quarter (1 to 4).
  static constexpr uint8_t kSplitFull = 0x80;
  // The receiver's image format numbers.
  static constexpr int kFormatJpeg = 4;
  static constexpr int kFormatRaw = 2;
  // Status values besides the play states.
  static constexpr int kStatusDisconnected = 200;
  static constexpr int kStatusScreenVideo = 5;
  // Aspect-ratio setting.
  static constexpr int kAspectFalse = 0;
  static constexpr int kAspectTrue = 1;
  static constexpr int kAspectIndeterminate = 2;
  // Command and image ports tried besides the announced one.
  static const std::vector<uint16_t> kCommandPorts;  // 3268, 389
  static const std::vector<uint16_t> kImagePorts;    // 515, 8080
  static constexpr int kConnectSeconds = 10;
  // Frame-buffer limits, by the receiver's feature flags.
  static constexpr int kFrameBufferLarge = 5242880;   // fbf 0x80 and fbf2 0x04
  static constexpr int kFrameBufferMedium = 3145728;  // fbf 0x80
  static constexpr int kFrameBufferSmall = 1572864;
  // The largest frame side the frame-buffer request can carry (a u16 field).
  static constexpr int kMaxFrameSide = 0xFFFF;
  static constexpr int kDefaultMouseFps = 70;
  static constexpr const char* kSupervisorUser = "supervisor";
  static constexpr const char* kPasswordMask = "xxxx";

  // The built-in default login code, sent to receivers whose announcement
  // says they take it. One setting for the whole process, four decimal digits;
  // the documented default is kDefaultLoginCodeDefault. Never logged.
  static constexpr const char* kDefaultLoginCodeDefault = "8888";
  // Takes a new value; false (and nothing changed) unless it is four decimal digits.
  static bool SetDefaultLoginCode(const std::string& code);
  static std::string GetDefaultLoginCode();
  // Whether a text is the default login code (the sender compares without regard to case).
  static bool IsDefaultLoginCode(const std::string& code);

  HixClient();

  // --- 1. QLErrorHandler's operations; SetLogger in place of its own ---
  void SetLogger(Logger* logger) override;

  // --- 2. connection, login, requests ---
  // path nullptr: standard error. 0 or -6528322.
  virtual int SetLog(const char* path, int32_t threshold, bool append);
  virtual int DeviceDiscover(std::vector<DevAnnounce>& out, const std::atomic<bool>* cancel, bool stopAtFirst,
                             uint16_t firstPort, uint16_t lastPort, int seconds);
  // address: IPv4 in network order.
  virtual int ConnectToDeviceThruIP(uint32_t address, DevAnnounce& out, int seconds);
  virtual int Login(uint32_t address, const std::string& user, const std::string& password);
  virtual int SupervisorLogin(uint32_t address, const std::string& password);
  virtual void SetIgnoreNCC(bool ignore);
  virtual int GetDeviceStatus(uint8_t status[2]);
  virtual int GetValue(const std::string& name, std::string& value, int seconds);
  virtual int ChangeValue(const std::string& name, const std::string& value, int seconds);
  virtual int ForwardMessage(uint32_t id, uint32_t size, const void* data, std::string& reply);
  virtual int ForwardMessage(uint32_t id, const std::string& text, std::string& reply);

  // --- 3. options ---
  virtual int SetAllOptions(GraboWindow window, bool alpha32, int cursorMode, int enlarge, int aspectRatio,
                            bool windowCapture, int capLayer, int format16, bool imageScaler, int maxFrameTime,
                            int maxFps, int jpegQuality, int screen, int imageCoding, int overscanX, int overscanY,
                            int preBufMs, double cursorScale, bool demandScaler, int rotation);
  virtual int SetWindowCapture(GraboWindow window, bool flag);
  virtual int Set32BppAlpha(bool flag);
  virtual int SetCursorMode(int mode);
  virtual int SetEnlargeFactor(int n);
  virtual int SetAspectRatio(int n);
  virtual int SetCapLayer(int flag);
  virtual int Set16BitFormat(int n);
  virtual int SetImageScaler(bool flag);
  virtual int SetMaxFrameTime(int ms);
  virtual int SetMaxFPS(int n);
  virtual int SetJpegQuality(int q);
  virtual int SetScreenCapture(int screen);
  virtual int SetRotation(int n);
  virtual int SetImageCoding(int n);
  virtual int SetDeOverscanOffset(int x, int y);
  virtual int SetPreBufTime(int ms);
  virtual int SetCursorScale(double scale);
  virtual int SetDemandScaler(bool flag);

  // --- 4. feature predicates ---
  virtual bool SupportEnlarge();
  virtual bool SupportFbf10();
  virtual bool SupportPcAudio();
  virtual bool SupportFbf40();
  virtual bool SupportJpeg();
  virtual bool SupportFbf2_08();

  // --- 5. projection ---
  virtual int StartPlayImage(uint8_t split);
  virtual int PlayImageFile(const char* fileName, uint8_t split);
  virtual int PlayImageFile(const wchar_t* fileName, uint8_t split);
  virtual uint8_t GetSplitMode();
  virtual int StopPlayImage();
  virtual int PausePlayImage();
  virtual int RefreshScreenImage();
  virtual int HideScreen();
  virtual int SetCursorPosition(const GraboPoint& point);
  virtual int SetClientDisplay(int width, int height, bool switchOff, bool bits16, bool extended);
  virtual int GetDeviceResolution(int& width, int& height);
  virtual int GetDeviceBitCount();

  // --- 6. media and volume ---
  virtual int FindVideoPort(int tries);
  virtual int GetMaxVolLevel();
  virtual int GetVolLevel();
  virtual int SetVolLevel(int level);
  virtual int MuteUnmuteVolume();
  virtual int GetMuteState();
  // The four encoder values and two flags go to the encoder as they are; with
  // testPort the receiver first tests the encoder's port.
  virtual int StartRuvo(int p1, int p2, int p3, int p4, int flag1, int flag2, bool testPort);
  virtual int StopRuvo();
  // The 256-byte tail of the receiver's capabilities, valid while the facade lives.
  virtual const uint8_t* GetDeviceCapExtra();
  virtual int PlayVideoFile(const char* path, bool findPort, bool transcode);
  virtual int PlayVideoFileW(const wchar_t* path, bool findPort, bool transcode);
  virtual int PlayAudioFile(const char* path, bool findPort);
  virtual int PlayAudioFileW(const wchar_t* path, bool findPort);
  virtual int GetMediaProgress();
  virtual int GetMediaDuration();
  virtual int StopVideoFile();
  virtual int PauseResumeVideoFile();
  virtual int SetVideoFileRepeat(bool flag);
  virtual bool GetVideoFileRepeat();
  virtual int SeekVideoFile(int position);

  // Has the receiver connect to a port the PC listens on: 0 reached, 40 not,
  // 10, 20, 30 when the PC cannot listen on it; a failed request's code.
  int TestPort(uint16_t port);

  // --- 7. ---
  virtual int StopAll();

  // --- 8. status and ending ---
  virtual int GetStatus();
  virtual uint32_t GetFrameCount();
  virtual double GetSentBytes();
  virtual int GetNetworkQuality();
  virtual void Logout();
  virtual bool IsBusy();
  virtual ~HixClient();

  // Logs out and ends both channels with every thread of theirs (close
  // notices, the pre-buffer wait), after which no event reaches this object.
  // The destructor does it too, but only after the subclasses' parts are gone:
  // a subclass that overrides an event calls this first in its own destructor.
  void Shutdown();

  // --- 9. events (the application overrides them and calls these first) ---
  //
  // The receiver's events run on the command channel's dispatcher thread, one
  // at a time in arrival order; the receiver gets each one's acknowledgement
  // only when its handler has returned, and the events behind it wait. There
  // an override may make requests and call the operations (a blocking request
  // only waits there: that thread has no window messages to dispatch), but
  // must not:
  //  - block for long (wait for the user, sleep, join a thread of its own);
  //  - call Login or SupervisorLogin, which would open the command channel
  //    again from its own dispatcher;
  //  - call Shutdown or destroy the facade, which join that very thread;
  //  - touch a window.

  // Dispatcher thread. data[0]: the split the receiver asks for. The default
  // starts the projection, on a connection with an accepted login only.
  virtual void OnStartPlayImage(const uint8_t* data, size_t length);
  // Dispatcher thread. The default stops the projection.
  virtual void OnStopPlayImage(int value);
  // Dispatcher thread. The receiver changed one of its values. Default: nothing.
  virtual void OnChangeValue(const std::string& name, const std::string& value);
  // Dispatcher thread. The receiver's notice code. Default: nothing.
  virtual void OnDeviceNotice(int code);
  // Dispatcher thread. data: the event's byte, the media URL, 4 status bytes.
  // The default plays the media again when repeat is on, else stops serving it.
  virtual void OnStopVideo(const uint8_t* data, size_t length);
  // Dispatcher thread. Default: nothing.
  virtual void OnRelayCommand(const uint8_t* data, size_t length);
  // Dispatcher thread, for each remote key, mouse report and text of the
  // receiver. The defaults lower the receiver's latency (no pre-buffer);
  // replaying the input is QlRdpProvider's.
  virtual void OnKeyboardCommand(const uint8_t* data, size_t length);
  virtual void OnMouseCommand(const uint8_t* data, size_t length);
  virtual void OnStringInput(const uint8_t* data, size_t length);
  // Dispatcher thread. What the override leaves in reply goes back to the
  // receiver with the acknowledgement. Default: nothing.
  virtual void OnForwardMessage(uint32_t id, uint32_t size, const uint8_t* data, std::string& reply);
  // The command channel ended by itself (the receiver closed it, a socket
  // error, the keep-alive's time-out); never after Logout or Shutdown. Runs on
  // a short-lived close-notice thread of its own, with the cause as this
  // object's error. The default logs out and keeps the cause. The override
  // may log in again (from there or by handing over), but must not call
  // Shutdown or destroy the facade: both join this very thread.
  virtual void OnConnectClose();
  // The image channel ended by itself while the command channel stays. Runs on
  // the image channel's close-notice thread, with the cause as this object's
  // error. The default stops the projection. The same must-nots as
  // OnConnectClose.
  virtual void OnSendIBError();

  // --- helpers of the projection ---
  // The frame that holds the capture (window or screen) scaled by the enlarge
  // factor with the overscan offsets, on the receiver's proportions. 0, or a
  // negative code when a size is unusable (never a division by zero).
  int CalcFrameBuffer(GraboWindow window, int screen, int rotation, int offsetX, int offsetY, int& width,
                      int& height);
  // The same arithmetic on given sizes, for callers that know the capture size.
  // 0, or kFrameBufferSizeError when a size is unusable.
  static int FrameForCapture(int captureWidth, int captureHeight, int enlarge, int aspectRatio, int offsetX,
                             int offsetY, int imageWidth, int imageHeight, int& width, int& height);
  // A split value as the start uses it: 1 to 4 stay, anything else is the whole screen.
  static uint8_t NormalizeSplit(uint8_t split);
  // The image format of a start: JPEG or raw from what the receiver lists, whether
  // the encoder loads, the split and the coding setting; 0 when none can be had.
  static int ChooseImageFormat(bool listsJpeg, bool listsRaw, bool encoderLoads, uint8_t split, int imageCoding);
  // GetStatus from its inputs.
  static int StatusFrom(bool commandConnected, int playState, bool screenVideoRunning, int imageStatus);

  int SendSenderId(CmdClient& cmd, plat::net::Socket imageSocket);
  virtual bool ProbePressel();
  bool IsImageFormatSupported(int format);
  int StopTheOthers(int mode);

  // The media steps shared by video and audio files (up to the URL), the
  // receiver's answer to a play request, and the window beside an audio file.
  int PlayFileSteps(const std::wstring& path, bool findPort, bool transcode);
  int PlayResult(int answer, const std::wstring& path, int priorState);
  // A play request's answer: 0 when the receiver plays, else the recorded code
  // (the play state it took for the refused play is undone).
  int PlayRefusal(int answer, int priorState);
  int ProjectWindowBesideSound();
  void SetVideoPort(uint16_t port);

  // What the facade knows (copies).
  DevAnnounce GetDevAnnounce();
  DeviceCap GetDeviceCap();
  // Asks the receiver for its capabilities and keeps them: 0, or the command
  // channel's error (copied).
  int RefreshDeviceCap(DeviceCap& cap);
  // The image channel's ports: the fixed ones and the receiver's announced one.
  std::vector<uint16_t> ImagePorts();
  uint32_t GetConnectedAddress() const { return m_connectedAddress.load(); }
  std::map<uint32_t, DevAnnounce> GetFoundReceivers();

  // Code of a frame-buffer size that cannot be used (a zero or absurd side),
  // raised with "FrameBuffer" and the sizes as arguments.
  static constexpr int kFrameBufferSizeError = HIXERR_INIT_OBJECT;
  // Inputs of the frame arithmetic beyond this are refused as absurd.
  static constexpr int kMaxFrameInput = 1 << 20;

  // Tests: divides every request's time-out of this connection (see CmdClient).
  void SetTimeoutDivisor(int divisor);

 protected:
  friend class CmdClientAdaptor;
  friend class IBClientAdaptor;

  // The activity monitor of the projection; the input layer above hooks in here.
  virtual int RegisterActivity(uint16_t preBufMs);
  virtual void UnregisterActivity();

  // A login, step by step: each returns 0 or the code it recorded.
  int LoginImpl(int mode, uint32_t address, const std::string& user, const std::string& password);
  void LogoutOtherLogin(int mode, uint32_t address, const std::string& user, const std::string& password);
  int OpenCommandChannel(uint32_t address);
  int LoginRefused(int answer, const std::string& user, bool closeOnRefusal);
  int KeepAcceptedLogin(int mode, uint32_t address, const std::string& user, const std::string& password);

  // The start of a projection, step by step: each returns 0 or the code it
  // recorded (StartFormat: the format, or the code).
  int StartPlayImageImpl(uint8_t split);
  int StartFormat(uint8_t split);
  int CheckConferenceBeforeStart(uint8_t split, bool byReceiver);
  // The receiver's conference check before a projection or media start: 0, a
  // failed request's code, or the conference mode's.
  int CheckConference();
  int AskReceiverToStart(uint8_t split);
  // Once the receiver has accepted: on failure the start is undone.
  int FrameBufferForStart(uint8_t split, int format, bool& scaled);
  int PointerFps();
  void ClearForNewSource(uint8_t split);
  int StartProjectionCapture(uint8_t split, int format, bool scaled);

  // What a capture on the image channel starts with; the capture source
  // (window, screen, rotation) is set on the channel beforehand.
  struct ImageChannelStart {
    uint8_t split;
    int format;
    bool scaled;          // the frame buffer was negotiated scaled: the overscan offsets apply
    std::wstring device;  // a still image's file, or empty for the screen
  };
  enum class ImageChannelStep { kStarted, kOpenFailed, kStartFailed };
  // Sets the receiver's 16-bit layout, opens the channel when it is closed
  // (greeting and sender id as the receiver takes them) and starts the
  // capture. On a failure the image channel holds the cause; after a failed
  // start it is closed again.
  ImageChannelStep OpenAndStartImageChannel(const ImageChannelStart& start);

  int ChangeFrameBuffer(GraboWindow window, int screen, int rotation, uint8_t split, int format, bool& scaled);
  int NegotiateFrameBuffer(uint16_t& width, uint16_t& height, uint8_t& depth, uint8_t formatCode);
  // A busy return: code 0 when busy.
  bool BusyReturn();
  // The capture size of a window or screen (the capture library's window-size query).
  virtual int CaptureSize(GraboWindow window, int screen, int rotation, int& width, int& height);

  // Adaptor entry points.
  void ForwardCommandClose();
  void ForwardImageClose();
  void LogoutImpl();

  // What the receiver can do, by its announcement and its capabilities.
  zep::ReceiverFeatures Features();

  // ---- members, in this order ----
  CmdClientAdaptor m_cmdClient;
  IBClientAdaptor m_ibClient;
  uint32_t m_localAddress = 0;  // network order
  uint16_t m_localPort = 0;
  DevAnnounce m_devAnnounce;
  bool m_alpha32 = false;
  GraboWindow m_captureWindow = 0;
  int32_t m_captureScreen = 0;
  int32_t m_rotation = 0;
  VideoScreenStream m_screenVideo;
  VideoFileStream m_fileStream;
  std::wstring m_mediaPath;
  std::string m_mediaUrl;
  std::atomic<bool> m_repeat{false};
  std::atomic<bool> m_searching{false};
  std::atomic<bool> m_startedByReceiver{false};
  std::map<uint32_t, DevAnnounce> m_foundReceivers;
  std::atomic<uint32_t> m_connectedAddress{0};
  DeviceCap m_deviceCap;
  boost::recursive_mutex m_apiLock;
  boost::recursive_mutex m_closeLock;
  Logger m_connectionLog;
  int32_t m_enlargeFactor = 1;
  float m_enlargeFloat = 1.0f;
  int32_t m_aspectRatio = kAspectIndeterminate;
  std::string m_urlText;
  int32_t m_mediaPosition = 0;
  bool m_windowCapture = false;
  std::wstring m_imageFile;
  int32_t m_format16 = 0;
  bool m_imageScaler = true;
  uint8_t m_frameBufferDepth = 0;
  int32_t m_imageCoding = 0;
  int32_t m_overscanX = 0;
  int32_t m_overscanY = 0;
  uint16_t m_preBufTime = 0;
  bool m_demandScaler = false;
  // The screen video's port, so that its stop names the URL that was played.
  uint16_t m_screenVideoPort = 0;

  // Besides the listed ones: the split of the last start that reached the
  // image channel, the screen of the last start, the credentials of the
  // accepted login (to tell a login with other credentials from a repeated
  // one), and whether the destructor runs (the channels' close threads then
  // report nothing).
  std::atomic<uint8_t> m_currentSplit{kSplitFull};
  int32_t m_lastStartScreen = 0;
  int m_loginMode = -1;
  std::string m_loginUser;
  std::string m_loginPassword;
  std::atomic<bool> m_ending{false};
  boost::recursive_mutex m_foundLock;  // the found-receivers map (searches run without the API lock)
  // The announcement and capabilities: written under the API lock, read by the lock-free predicates.
  mutable boost::recursive_mutex m_infoLock;
  std::atomic<int> m_timeoutDivisor{1};
};
