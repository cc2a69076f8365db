#pragma once
// What the PC needs for its sound to be projected. On Windows Vista and 7 (the
// version this platform reports by default) the loudspeakers are muted through
// "Vollink.exe" while the sender runs, and the projection carries the sound.
// On older versions the virtual audio cable is made the default device by
// "Cardpick.exe" and repeated to the real output device by "echolane.exe".
//
// AudioRedirect holds the main window's members that this uses; the main
// window owns one. StartAudioPresentation runs on its own short-lived thread
// (AudioPresentationThread); everything else on the caller's thread. The
// waits are named constants, scaled by SetPauseScale in tests.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class Logger;

namespace sender {

constexpr int kVersionVista = 13;
constexpr int kVersionWindows7 = 14;
inline bool IsVistaOr7(int versionCode) { return versionCode == kVersionVista || versionCode == kVersionWindows7; }

// The registry's place for the companion programs and the repeater's device.
constexpr const wchar_t* kQueltKey = L"SOFTWARE\\QUELT";
constexpr const wchar_t* kEcholaneKey = L"SOFTWARE\\QUELT\\Echolane";

// Waits of the sound programs, in milliseconds.
constexpr int kCardpickStartWaitMs = 1500;
constexpr int kCardpickChangeWaitMs = 4000;
constexpr int kMuteStepWaitMs = 1000;
constexpr int kMuteSecondStepWaitMs = 300;
constexpr int kVollinkStartWaitMs = 2000;
constexpr int kCloseWaitMs = 2000;

// Cardpick's and Faderhub's commands.
constexpr uint64_t kCardpickCableAsDefault = 1032;
constexpr uint64_t kCardpickDefaultsBack = 1033;
constexpr uint64_t kFaderhubClose = 1034;

bool IsXpOrServer2003();
bool FindVirtualAudioDevice();
bool HasVirtualAudioDevice();
void SetEcholaneOutputDevice();
std::wstring GetSoundMapperPlayback();
std::wstring GetSoundMapperRecord();

class AudioRedirect {
 public:
  AudioRedirect(int versionCode, std::wstring programFolder, Logger* log)
      : m_versionCode(versionCode), m_programFolder(std::move(programFolder)), m_log(log) {}

  // Tests: scales every wait.
  void SetPauseScale(double scale) { m_pauseScale = scale; }

  // Both Sound Mapper values begin "Virtual"; kept in the sound-redirected flag.
  bool IsAudioRedirected();
  void StartAudioPresentation();
  void SetLocalVolume();
  void MuteLocalVolume(int flag);
  void CloseEcholane();

  bool AudioStartRunning() const { return m_audioStartRunning.load(); }
  bool SoundRedirected() const { return m_soundRedirected.load(); }
  // The Sound Mapper values found by the last StartAudioPresentation.
  std::wstring StoredPlayback() const;
  std::wstring StoredRecord() const;
  int VersionCode() const { return m_versionCode; }

 private:
  void Pause(int ms) const;
  std::wstring VollinkInFolder() const;
  void RunVollink(const std::wstring& path, const wchar_t* argument) const;

  int m_versionCode;
  std::wstring m_programFolder;
  Logger* m_log;
  double m_pauseScale = 1.0;
  std::atomic<bool> m_audioStartRunning{false};
  std::atomic<bool> m_soundRedirected{false};
  mutable std::mutex m_lock;
  std::wstring m_mapperPlayback, m_mapperRecord;
};

// The thread procedure: runs StartAudioPresentation; 0.
int AudioPresentationThread(AudioRedirect* redirect);

}  // namespace sender
