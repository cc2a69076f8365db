// The facade's media operations: serving a local file or the screen as video
// to the receiver, and controlling the playback, volume and repeat.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "HixClient.h"
#include "MediaPorts.h"
#include "PumpMessages.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"

namespace {

// Sets a flag for the time of a blocking step, so that IsBusy is true meanwhile.
class Searching {
 public:
  explicit Searching(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
  ~Searching() { m_flag = false; }

 private:
  std::atomic<bool>& m_flag;
};

// The receiver's port-test answer: any non-zero byte means it connected.
bool ReceiverReachedPort(int answer) { return answer != 0; }

constexpr uint8_t kStopStatus[4] = {1, 0, 0, 0};
constexpr int kPaintPumpSteps = 150;
constexpr int kPaintPumpStepMs = 30;
constexpr int kBusyWaitSteps = 1000;
constexpr int kBusyWaitStepMs = 30;

bool Readable(const std::wstring& path) {
  std::ifstream in(plat::win::ToNarrow(path), std::ios::binary);
  return in.good();
}

}  // namespace

void HixClient::SetVideoPort(uint16_t port) {
  boost::recursive_mutex::scoped_lock info(m_infoLock);
  std::memcpy(m_devAnnounce.bytes + DevAnnounce::kVideoPortOffset, &port, sizeof port);
}

int HixClient::TestPort(uint16_t port) {
  MediaPort::TestListener listener;
  const int opened = listener.Open(port);
  switch (opened) {
    case MediaPort::kNoSocket:
      HIX_LOG(GetLogger(), LOG_WARN, "TestPort init socket failed");
      return HIX_SET_ERROR(opened, L"", L"");
    case MediaPort::kBindFailed:
      HIX_LOG(GetLogger(), LOG_NOTICE, "TestPort bind port %hu error", port);
      return HIX_SET_ERROR(opened, L"", L"");
    case MediaPort::kListenFailed:
      HIX_LOG(GetLogger(), LOG_WARN, "TestPort listen port %hu error", port);
      return HIX_SET_ERROR(opened, L"", L"");
    default:
      break;
  }
  const int answer = m_cmdClient.TestPort(port);
  if (answer < 0) {
    CopyError(&m_cmdClient);
    return answer;
  }
  if (!ReceiverReachedPort(answer)) {
    HIX_LOG(GetLogger(), LOG_INFO, "TestPort %hu failed", port);
    return HIX_SET_ERROR(MediaPort::kUnreachable, L"", L"");
  }
  HIX_LOG(GetLogger(), LOG_INFO, "TestPort %hu success", port);
  return HIX_SET_ERROR(MediaPort::kReachable, L"", L"");
}

int HixClient::FindVideoPort(int tries) {
  HIX_LOG(GetLogger(), LOG_INFO, "FindVideoPort %d", tries);
  uint16_t found = 0;
  // Found once for the whole process; every connection takes it over.
  if (MediaPort::Found(&found)) {
    SetVideoPort(found);
    return HIX_CLEAR_ERROR();
  }
  std::srand(static_cast<unsigned>(plat::win::MonotonicMs()));
  const int rc = MediaPort::Walk(
      GetDevAnnounce().VideoPort(), tries, [this](uint16_t port) { return TestPort(port); }, MediaPort::RandomStep,
      &found);
  if (rc < 0) return rc;
  if (rc > 0) return HIX_SET_ERROR(HIXERR_NO_VIDEO_PORT, L"", L"");
  SetVideoPort(found);
  MediaPort::SetFound(found);
  return HIX_CLEAR_ERROR();
}

int HixClient::PlayFileSteps(const std::wstring& path, bool findPort, bool transcode) {
  if (GetStatus() == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  if (!Readable(path)) return HIX_SET_ERROR(HIXERR_FILE_MISSING, path, L"");
  const int conference = CheckConference();
  if (conference < 0) return conference;
  StopTheOthers(3);
  if (findPort) {
    const int rc = FindVideoPort(3);
    if (rc < 0) return rc;
  }
  int rc = m_fileStream.Initialize(GetDevAnnounce().VideoPort(), transcode);
  if (rc < 0) {
    CopyError(&m_fileStream);
    return rc;
  }
  std::string urlPath;
  {
    Searching searching(m_searching);
    rc = m_fileStream.Start(path, urlPath);
  }
  if (rc < 0) {
    CopyError(&m_fileStream);
    return rc;
  }
  const std::string url = MediaUrl::File(m_localAddress, GetDevAnnounce().VideoPort(), urlPath);
  m_urlText = url;
  if (!MediaUrl::Fits(url)) {
    // A cut URL would name another file: nothing is asked of the receiver.
    m_fileStream.Stop(path);
    return HIX_SET_ERROR(CmdClient::kUrlTooLong, plat::win::ToWide(url), L"");
  }
  m_mediaUrl = url;
  return 0;
}

int HixClient::PlayResult(int answer, const std::wstring& path, int priorState) {
  // Only a receiver that plays the file still needs it served.
  if (answer != 1) m_fileStream.Stop(path);
  const int refused = PlayRefusal(answer, priorState);
  if (refused < 0) return refused;
  m_mediaPath = path;
  m_mediaPosition = 0;
  return HIX_CLEAR_ERROR();
}

int HixClient::PlayRefusal(int answer, int priorState) {
  // A receiver that refused plays nothing of ours, whatever its answer byte.
  if (answer > 1 && m_cmdClient.GetPlayState() == CmdClient::kMediaPlaying) m_cmdClient.SetPlayState(priorState);
  if (answer < 0) {
    CopyError(&m_cmdClient);
    return answer;
  }
  if (answer == 2) return HIX_SET_ERROR(HIXERR_DEVICE_BUSY, L"", L"");
  if (answer != 1) return HIX_SET_ERROR(HIXERR_PLAY_VIDEO, L"", L"");
  return 0;
}

int HixClient::PlayVideoFileW(const wchar_t* path, bool findPort, bool transcode) {
  const std::wstring file = path ? path : L"";
  HIX_LOG(GetLogger(), LOG_INFO, "PlayVideoFileW %s %d %d", plat::win::ToNarrow(file).c_str(), findPort, IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  int rc = PlayFileSteps(file, findPort, transcode);
  if (rc < 0) return rc;
  const int prior = m_cmdClient.GetPlayState();
  return PlayResult(m_cmdClient.PlayVideo(0, 3, m_mediaUrl), file, prior);
}

int HixClient::PlayVideoFile(const char* path, bool findPort, bool transcode) {
  return PlayVideoFileW(plat::win::ToWide(path ? path : "").c_str(), findPort, transcode);
}

int HixClient::PlayAudioFile(const char* path, bool findPort) {
  return PlayAudioFileW(plat::win::ToWide(path ? path : "").c_str(), findPort);
}

int HixClient::StopVideoFile() {
  HIX_LOG(GetLogger(), LOG_INFO, "StopVideoFile %d", IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (m_mediaPath.empty()) return HIX_CLEAR_ERROR();
  const int state = GetStatus();
  if (state == 3 || state == 4) {
    m_cmdClient.StopVideo(0, m_mediaUrl, kStopStatus);
    const int code = m_cmdClient.GetErrorCode();
    if (code == 0) return HIX_SET_ERROR(HIXERR_STOP_VIDEO, L"", L"");
    m_ibClient.CloseConnect();
    {
      Searching searching(m_searching);
      m_fileStream.Stop(m_mediaPath);
    }
    m_mediaPath.clear();
    CopyError(&m_cmdClient);
    return code;
  }
  m_ibClient.CloseConnect();
  m_fileStream.Stop(m_mediaPath);
  m_mediaPath.clear();
  return HIX_CLEAR_ERROR();
}

int HixClient::PauseResumeVideoFile() {
  const int status = GetStatus();
  HIX_LOG(GetLogger(), LOG_INFO, "PauseResumeVideoFile %d", status);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (status == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  if (status != 3 && status != 4) return HIX_CLEAR_ERROR();
  const int answer = m_cmdClient.PauseVideo(0, m_mediaUrl);
  if (answer < 0) {
    CopyError(&m_cmdClient);
    return answer;
  }
  if (answer == 0) return HIX_SET_ERROR(HIXERR_PAUSE_VIDEO, L"", L"");
  return HIX_CLEAR_ERROR();
}

int HixClient::SeekVideoFile(int position) {
  HIX_LOG(GetLogger(), LOG_INFO, "SeekVideoFile %d", position);
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  const int status = GetStatus();
  if (status == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  if (status != 3) return HIX_CLEAR_ERROR();
  m_mediaPosition = position;
  const int answer = m_cmdClient.SeekVideo(0, static_cast<uint32_t>(position), m_mediaUrl);
  if (answer < 0) {
    CopyError(&m_cmdClient);
    return answer;
  }
  if (answer == 0) return HIX_SET_ERROR(HIXERR_SEEK_VIDEO, L"", L"");
  return HIX_CLEAR_ERROR();
}

int HixClient::GetMediaProgress() {
  HIX_LOG(GetLogger(), LOG_INFO, "GetMediaProgress %d", IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (IsBusy()) return m_mediaPosition;
  const int status = GetStatus();
  if (status != 3 && status != 4) return 0;
  const int position = m_cmdClient.GetVideoPos();
  if (position < 0) {
    CopyError(&m_cmdClient);
    return position;
  }
  m_mediaPosition = position;
  return HIX_SET_ERROR(position, L"", L"");
}

int HixClient::GetMediaDuration() {
  HIX_LOG(GetLogger(), LOG_INFO, "GetMediaDuration %d", IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  const int status = GetStatus();
  if ((status != 3 && status != 4) || !m_cmdClient.HasFbf04()) return 0;
  const int duration = m_cmdClient.GetVideoDuration();
  if (duration < 0) {
    CopyError(&m_cmdClient);
    return duration;
  }
  return HIX_SET_ERROR(duration, L"", L"");
}

int HixClient::SetVideoFileRepeat(bool flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetVideoFileRepeat %d", flag);
  m_repeat = flag;
  return 0;
}

bool HixClient::GetVideoFileRepeat() { return m_repeat.load(); }

int HixClient::StartRuvo(int p1, int p2, int p3, int p4, int flag1, int flag2, bool testPort) {
  HIX_LOG(GetLogger(), LOG_INFO, "StartRuvo %d %d %d %d %d %d %d %d", p1, p2, p3, p4, flag1, flag2, testPort,
          IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (GetStatus() == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  const int conference = CheckConference();
  if (conference < 0) return conference;
  StopTheOthers(0);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  uint16_t port = 0;
  int rc = MediaPort::ScreenVideoPort(
      testPort, [this](uint16_t p) { return TestPort(p); }, [] { return std::rand(); }, &port);
  if (rc < 0) return rc;
  {
    Searching searching(m_searching);
    rc = m_screenVideo.Start(p1, p2, p3, p4, port, flag1, flag2);
  }
  if (rc < 0) {
    CopyError(&m_screenVideo);
    return rc;
  }
  for (int i = 0; i < kPaintPumpSteps; ++i) {
    {
      Searching searching(m_searching);
      PumpPaintMessages();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPaintPumpStepMs));
  }
  StopPlayImage();
  const std::string url = MediaUrl::ScreenVideo(m_localAddress, port);
  m_urlText = url;
  m_screenVideoPort = port;
  const int prior = m_cmdClient.GetPlayState();
  const int answer = m_cmdClient.PlayVideo(SupportJpeg() ? 0x40 : 0, 3, url);
  // Only a receiver that plays the stream still needs the encoder.
  if (answer != 1) m_screenVideo.Stop();
  const int refused = PlayRefusal(answer, prior);
  if (refused < 0) return refused;
  return HIX_CLEAR_ERROR();
}

int HixClient::StopRuvo() {
  HIX_LOG(GetLogger(), LOG_INFO, "StopRuvo %d", IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (GetStatus() != kStatusScreenVideo) {
    m_screenVideo.Stop();
    return HIX_CLEAR_ERROR();
  }
  // The stop names the URL that was played: the encoder's port, not the video port.
  const std::string url = MediaUrl::ScreenVideo(m_localAddress, m_screenVideoPort);
  const int answer = m_cmdClient.StopVideo(0, url, kStopStatus);
  if (answer > 0) {
    const int rc = m_screenVideo.Stop();
    if (rc < 0) {
      CopyError(&m_screenVideo);
      return rc;
    }
    return HIX_CLEAR_ERROR();
  }
  m_screenVideo.Stop();
  const int code = m_cmdClient.GetErrorCode();
  if (code != 0) {
    CopyError(&m_cmdClient);
    return code;
  }
  return HIX_SET_ERROR(HIXERR_STOP_VIDEO, L"", L"");
}

int HixClient::GetMaxVolLevel() { return HIX_SET_ERROR(GetDeviceCap().MaxVolume(), L"", L""); }

int HixClient::GetVolLevel() {
  HIX_LOG(GetLogger(), LOG_INFO, "GetVolLevel %d", IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (IsBusy()) return GetDeviceCap().CurVolume();
  if (GetStatus() == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  DeviceCap cap;
  const int rc = RefreshDeviceCap(cap);
  if (rc < 0) return rc;
  return HIX_SET_ERROR(cap.CurVolume(), L"", L"");
}

int HixClient::SetVolLevel(int level) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetVolLevel %d %d", level, IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  const int status = GetStatus();
  if (status == kStatusDisconnected) return HIX_SET_ERROR(HIXERR_DISCONNECTED, L"", L"");
  if (status != 3 && status != 4 && status != kStatusScreenVideo) return HIX_CLEAR_ERROR();
  const DeviceCap cap = GetDeviceCap();
  const int max = cap.MaxVolume();
  if (level < 0) level = 0;
  if (level > max) level = max;
  if (level == cap.CurVolume()) return HIX_CLEAR_ERROR();
  const int answer = m_cmdClient.SetVideoVol(static_cast<uint8_t>(level));
  if (answer < 0) {
    CopyError(&m_cmdClient);
    return answer;
  }
  if (answer == 0) return HIX_SET_ERROR(HIXERR_VIDEO_VOLUME, L"", L"");
  {
    boost::recursive_mutex::scoped_lock info(m_infoLock);
    m_deviceCap.fixed[38] = static_cast<uint8_t>(level);
  }
  return HIX_CLEAR_ERROR();
}

int HixClient::MuteUnmuteVolume() {
  HIX_LOG(GetLogger(), LOG_INFO, "MuteUnmuteVolume %d", IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (IsBusy()) return GetMuteState();
  m_cmdClient.MuteUnmuteVolume();
  CopyError(&m_cmdClient);
  return m_cmdClient.GetErrorCode();
}

int HixClient::GetMuteState() { return HIX_SET_ERROR(m_cmdClient.GetMuteState(), L"", L""); }

const uint8_t* HixClient::GetDeviceCapExtra() { return m_deviceCap.tail.data(); }

int HixClient::PlayAudioFileW(const wchar_t* path, bool findPort) {
  const std::wstring file = path ? path : L"";
  HIX_LOG(GetLogger(), LOG_INFO, "PlayAudioFileW %s %d %d", plat::win::ToNarrow(file).c_str(), findPort, IsBusy());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  int rc = PlayFileSteps(file, findPort, false);
  if (rc < 0) return rc;
  const bool window = m_captureWindow != 0;
  const zep::ReceiverFeatures features = Features();
  const int prior = m_cmdClient.GetPlayState();
  const int answer = features.TakesAudioRequest() ? m_cmdClient.PlayAudio(m_mediaUrl, 0, window)
                                                  : m_cmdClient.PlayVideo(0, 3, m_mediaUrl);
  rc = PlayResult(answer, file, prior);
  if (rc < 0 || !window || !features.ShowsWindowBesideSound()) return rc;
  return ProjectWindowBesideSound();
}

// The capture window is projected as a raw picture while the receiver plays
// the sound; when that fails the sound plays on without a picture.
int HixClient::ProjectWindowBesideSound() {
  for (int i = 0; i < kBusyWaitSteps && m_cmdClient.IsBusy(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyWaitStepMs));
  bool scaled = false;
  const int rc = ChangeFrameBuffer(m_captureWindow, 0, 0, kSplitFull, kFormatRaw, scaled);
  if (rc < 0) return rc;
  m_ibClient.Stop(true);
  m_ibClient.CloseConnect();
  m_cmdClient.ClearScreen(kSplitFull, 5);
  m_ibClient.SetWindowCapture(m_captureWindow, m_windowCapture);
  OpenAndStartImageChannel(ImageChannelStart{kSplitFull, kFormatRaw, scaled, L""});
  return HIX_CLEAR_ERROR();
}
