// The facade's media and volume operations.
//
// Only the stops that a projection start and the logout rely on are here in
// full; the playback operations themselves report that they are not
// available in this build of the library.
#include <cstdio>

#include "HixClient.h"

namespace {

constexpr uint8_t kStopStatus[4] = {1, 0, 0, 0};

std::string ScreenVideoUrl(uint32_t ipv4NetworkOrder, uint16_t port) {
  const auto* b = reinterpret_cast<const uint8_t*>(&ipv4NetworkOrder);
  char text[64];
  std::snprintf(text, sizeof text, "mmsh://%03d.%03d.%03d.%03d:%d", b[0], b[1], b[2], b[3], port);
  return text;
}

}  // namespace

int HixClient::StopRuvo() {
  HIX_LOG(GetLogger(), LOG_INFO, "StopRuvo %d", GetStatus());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (GetStatus() != kStatusScreenVideo) {
    m_screenVideo.Stop();
    return HIX_CLEAR_ERROR();
  }
  const int r =
      m_cmdClient.StopVideo(0, ScreenVideoUrl(m_localAddress, GetDevAnnounce().VideoPort()), kStopStatus);
  if (r > 0) {
    if (m_screenVideo.Stop() < 0) {
      CopyError(&m_screenVideo);
      return GetErrorCode();
    }
    return HIX_CLEAR_ERROR();
  }
  m_screenVideo.Stop();
  if (m_cmdClient.GetErrorCode() != 0) {
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  return HIX_SET_ERROR(HIXERR_STOP_VIDEO, L"", L"");
}

int HixClient::StopVideoFile() {
  HIX_LOG(GetLogger(), LOG_INFO, "StopVideoFile %d", GetStatus());
  boost::recursive_mutex::scoped_lock hold(m_apiLock);
  if (BusyReturn()) return 0;
  if (m_mediaPath.empty()) return HIX_CLEAR_ERROR();
  const int state = GetStatus();
  auto release = [this]() {
    m_ibClient.CloseConnect();
    m_searching.store(true);
    m_fileStream.Stop(m_mediaPath);
    m_searching.store(false);
    m_mediaPath.clear();
  };
  if (state == CmdClient::kMediaPlaying || state == CmdClient::kMediaPaused) {
    m_cmdClient.StopVideo(0, m_mediaUrl, kStopStatus);
    const int code = m_cmdClient.GetErrorCode();
    if (code == 0) return HIX_SET_ERROR(HIXERR_STOP_VIDEO, L"", L"");
    release();
    CopyError(&m_cmdClient);
    return GetErrorCode();
  }
  release();
  return HIX_CLEAR_ERROR();
}

int HixClient::SetVideoFileRepeat(bool flag) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetVideoFileRepeat %d", flag ? 1 : 0);
  m_repeat.store(flag);
  return 0;
}

bool HixClient::GetVideoFileRepeat() { return m_repeat.load(); }

#define HIX_MEDIA_UNAVAILABLE(name) HIX_SET_ERROR(HIXERR_INIT_OBJECT, name, L"")

int HixClient::FindVideoPort(int) { return HIX_MEDIA_UNAVAILABLE(L"FindVideoPort"); }
int HixClient::GetMaxVolLevel() { return GetDeviceCap().MaxVolume(); }
int HixClient::GetVolLevel() { return HIX_MEDIA_UNAVAILABLE(L"GetVolLevel"); }
int HixClient::SetVolLevel(int) { return HIX_MEDIA_UNAVAILABLE(L"SetVolLevel"); }
int HixClient::MuteUnmuteVolume() { return HIX_MEDIA_UNAVAILABLE(L"MuteUnmuteVolume"); }
int HixClient::GetMuteState() { return HIX_MEDIA_UNAVAILABLE(L"GetMuteState"); }
int HixClient::StartRuvo(int, int, int, int) { return HIX_MEDIA_UNAVAILABLE(L"StartRuvo"); }
int HixClient::GetDeviceCapExtra() { return GetDeviceCap().extra; }
int HixClient::PlayVideoFile(const char*, bool) { return HIX_MEDIA_UNAVAILABLE(L"PlayVideoFile"); }
int HixClient::PlayVideoFileW(const wchar_t*, bool) { return HIX_MEDIA_UNAVAILABLE(L"PlayVideoFileW"); }
int HixClient::PlayAudioFile(const char*, bool) { return HIX_MEDIA_UNAVAILABLE(L"PlayAudioFile"); }
int HixClient::PlayAudioFileW(const wchar_t*, bool) { return HIX_MEDIA_UNAVAILABLE(L"PlayAudioFileW"); }
int HixClient::GetMediaProgress() { return HIX_MEDIA_UNAVAILABLE(L"GetMediaProgress"); }
int HixClient::GetMediaDuration() { return HIX_MEDIA_UNAVAILABLE(L"GetMediaDuration"); }
int HixClient::PauseResumeVideoFile() { return HIX_MEDIA_UNAVAILABLE(L"PauseResumeVideoFile"); }
int HixClient::SeekVideoFile(int) { return HIX_MEDIA_UNAVAILABLE(L"SeekVideoFile"); }
