#include "AudioRedirect.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Logger.h"
#include "Processes.h"
#include "platform/audio/Audio.h"
#include "platform/win/OsVersion.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "platform/win/WindowMessages.h"

using plat::win::RegistryRoot;
using plat::win::ToNarrow;
using plat::win::ToWide;

// The application log at DEBUG; nothing without one.
#define AUDIO_LOG(...)                                      \
  do {                                                      \
    if (m_log != nullptr) HIX_LOG(m_log, LOG_DEBUG, __VA_ARGS__); \
  } while (0)

namespace sender {

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

void PostByTitle(const wchar_t* title, uint64_t command) {
  if (auto w = plat::win::FindWindow(L"", title)) plat::win::PostMessage(*w, plat::win::WM_COMMAND, command, 0);
}

}  // namespace

bool IsXpOrServer2003() {
  plat::win::OsVersionInfo v;
  return plat::win::GetVersionEx(v) && v.platformId == 2 && v.major == 5 && (v.minor == 1 || v.minor == 2);
}

bool FindVirtualAudioDevice() {
  std::vector<plat::audio::WaveOutDevice> devices;
  if (!plat::audio::GetWaveOutDevices(devices)) return false;
  const std::wstring prefix = IsXpOrServer2003() ? L"Virtual Cable" : L"Line 1 (Virtual Audio Driver)";
  for (const auto& d : devices) {
    if (StartsWith(d.name, prefix)) return true;
  }
  return false;
}

bool HasVirtualAudioDevice() { return FindVirtualAudioDevice(); }

void SetEcholaneOutputDevice() {
  if (!plat::win::RegistryKeyExists(RegistryRoot::CurrentUser, kEcholaneKey)) return;
  std::vector<plat::audio::WaveOutDevice> devices;
  if (!plat::audio::GetWaveOutDevices(devices)) return;
  plat::win::OsVersionInfo v;
  const bool vistaOr7 = plat::win::GetVersionEx(v) && v.platformId == 2 && v.major == 6 && v.minor <= 1;
  for (const auto& d : devices) {
    if ((d.support & (plat::audio::WAVECAPS_PLAYBACKRATE | plat::audio::WAVECAPS_SAMPLEACCURATE)) == 0) continue;
    if (vistaOr7 ? d.name.find(L"Virtual Audio Driver") != std::wstring::npos : StartsWithNoCase(d.name, L"Virtual Cable ")) {
      continue;
    }
    plat::win::RegistrySetString(RegistryRoot::CurrentUser, kEcholaneKey, L"OutputDeviceName", d.name);
    return;
  }
}

std::wstring GetSoundMapperPlayback() { return plat::audio::SoundMapperPlayback(); }
std::wstring GetSoundMapperRecord() { return plat::audio::SoundMapperRecord(); }

void AudioRedirect::Pause(int ms) const {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(ms * m_pauseScale)));
}


std::wstring AudioRedirect::VollinkInFolder() const { return m_programFolder + L"/Vollink.exe"; }

void AudioRedirect::RunVollink(const std::wstring& path, const wchar_t* argument) const { RunProgram(path, argument); }

bool AudioRedirect::IsAudioRedirected() {
  const bool redirected = StartsWith(GetSoundMapperPlayback(), L"Virtual") && StartsWith(GetSoundMapperRecord(), L"Virtual");
  m_soundRedirected = redirected;
  return redirected;
}

std::wstring AudioRedirect::StoredPlayback() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_mapperPlayback;
}

std::wstring AudioRedirect::StoredRecord() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_mapperRecord;
}

void AudioRedirect::StartAudioPresentation() {
  m_audioStartRunning = true;
  {
    const std::wstring playback = GetSoundMapperPlayback();
    const std::wstring record = GetSoundMapperRecord();
    std::lock_guard<std::mutex> hold(m_lock);
    m_mapperPlayback = playback;
    m_mapperRecord = record;
  }
  if (IsProcessRunning(L"Cardpick.exe")) {
    AUDIO_LOG("%s", "\tCardpick is running");
  } else {
    AUDIO_LOG("%s", "\tAudio device change start");
    SetEcholaneOutputDevice();
    AUDIO_LOG("%s", "\tCardpick Start");
    // The sender's own name, as the maker's program expects it.
    const auto image = plat::win::GetProcessImagePath(::getpid());
    const std::wstring self = ToWide(image ? plat::win::BaseName(*image) : std::string("Norvu"));
    RunProgram(m_programFolder + L"/Cardpick.exe", self + L".exe");
    Pause(kCardpickStartWaitMs);
    if (plat::win::FindWindow(L"", L"Cardpick")) {
      AUDIO_LOG("%s", "\tSend message to Cardpick to change device");
      PostByTitle(L"Cardpick", kCardpickCableAsDefault);
      Pause(kCardpickChangeWaitMs);
      AUDIO_LOG("%s", "\tCardpick changed complete");
    }
    if (plat::win::RegistryKeyExists(RegistryRoot::CurrentUser, kQueltKey)) {
      const std::wstring echolane =
          plat::win::RegistryGetString(RegistryRoot::CurrentUser, kQueltKey, L"echolane").value_or(L"");
      AUDIO_LOG("\t%s", ToNarrow(echolane).c_str());
      const std::wstring vollink =
          plat::win::RegistryGetString(RegistryRoot::CurrentUser, kQueltKey, L"Vollink").value_or(L"");
      AUDIO_LOG("\t%s", ToNarrow(vollink).c_str());
      if (IsVistaOr7(m_versionCode)) {
        for (int i = 0; i < 3; ++i) {
          RunVollink(vollink, L"Mute");
          Pause(kMuteStepWaitMs);
        }
        AUDIO_LOG("%s", "\tMute complete");
      }
      RunVollink(vollink, L"");
      Pause(kVollinkStartWaitMs);
      AUDIO_LOG("%s", "\tVollink start");
      RunProgram(echolane, L"");
      AUDIO_LOG("%s", "\tEcholane start");
    }
  }
  m_audioStartRunning = false;
  AUDIO_LOG("%s", "\tStart audio presentation");
}

void AudioRedirect::SetLocalVolume() {
  AUDIO_LOG("%s", "\\SetVolume");
  if (!IsVistaOr7(m_versionCode)) return;
  AUDIO_LOG("\tVollink file name:%s", ToNarrow(VollinkInFolder()).c_str());
  RunVollink(VollinkInFolder(), L"Volume");
  AUDIO_LOG("%s", "\tVolume complete");
}

void AudioRedirect::MuteLocalVolume(int flag) {
  AUDIO_LOG("%s", "\tMuteLocalVolumed");
  if (!IsVistaOr7(m_versionCode)) return;
  AUDIO_LOG("\tVollink file name:%s, Mute:%d", ToNarrow(VollinkInFolder()).c_str(), flag);
  const wchar_t* argument = flag == 1 ? L"Mute" : L"UnMute";
  RunVollink(VollinkInFolder(), argument);
  Pause(kMuteStepWaitMs);
  RunVollink(VollinkInFolder(), argument);
  Pause(kMuteSecondStepWaitMs);
  RunVollink(VollinkInFolder(), argument);
  AUDIO_LOG("%s", "\tMute complete");
}

void AudioRedirect::CloseEcholane() {
  AUDIO_LOG("%s", "CloseEcholane");
  std::wstring echolanePath;
  const pid_t echolane = FindProcessIdByPath(L"echolane.exe", echolanePath);
  if (IsVistaOr7(m_versionCode)) {
    std::wstring vollinkPath;
    const pid_t vollink = FindProcessIdByPath(L"Vollink.exe", vollinkPath);
    if (vollink != 0) {
      plat::win::ProcessHandle h = OpenProcessForTerminate(vollink);
      if (h) h.Terminate();
    }
    Pause(kCloseWaitMs);
    if (vollink != 0) {
      for (int i = 0; i < 3; ++i) {
        RunVollink(vollinkPath, L"UnMute");
        Pause(kMuteStepWaitMs);
      }
    }
  } else {
    PostByTitle(L"Faderhub", kFaderhubClose);
  }
  PostByTitle(L"Cardpick", kCardpickDefaultsBack);
  if (echolane != 0) {
    plat::win::ProcessHandle h = OpenProcessForTerminate(echolane);
    if (h) h.Terminate();
  }
}

int AudioPresentationThread(AudioRedirect* redirect) {
  redirect->StartAudioPresentation();
  return 0;
}

}  // namespace sender
