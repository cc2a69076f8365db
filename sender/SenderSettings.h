#pragma once
// The sender's user settings: "Dupleto_Sender.ini", section "Dupleto_Sender",
// in the per-user folder "Norvu_TV_Sender" under the local application-data
// folder. The main window holds one SenderSettings object and forwards its
// LoadSettings, WriteSetting and ReadSetting to it; the members are the
// window's copies of the settings, read once at start.
#include <cstdint>
#include <string>

class Logger;

// Projection resolution, as the main window numbers it.
enum SenderResolutionMode : int32_t {
  RESOLUTION_LARGE = 1,
  RESOLUTION_MIDDLE = 2,
  RESOLUTION_SMALL = 3,
};

// Desktop composition switching, which the settings read applies for
// `EnableASC` on Windows Vista and 7. The main window hands in the one that
// sender::OpenDesktopComposition (DisplayServices.h) gives; without one (the
// library or a function missing) the step is skipped.
class DesktopComposition {
 public:
  virtual ~DesktopComposition() = default;
  // false when the state cannot be queried.
  virtual bool IsCompositionEnabled(bool& enabled) = 0;
  virtual bool EnableComposition(bool enable) = 0;
};

namespace sender {

extern const wchar_t* const kSenderFolderName;     // "Norvu_TV_Sender"
extern const wchar_t* const kSettingsFileName;     // "Dupleto_Sender.ini"
extern const wchar_t* const kSettingsSection;      // "Dupleto_Sender"
constexpr size_t kSettingBufferChars = 1024;

// <local application data>/Norvu_TV_Sender
std::wstring GetSenderUserFolder();

// The decimal value at the start of text, as the C runtime's _wtoi reads it
// (blanks, a sign, digits; 0 without digits; clamped to the int range).
int32_t LeadingInt(const std::wstring& text);

// The level of a `LogLevel` name ("FATAL" .. "DEBUG", any letter case);
// false when the name is none of them.
bool LogLevelFromName(const std::wstring& name, int32_t& level);

// The wizard's overall score from "Speedrig/SR.dat" ("BenchMark", "Overall")
// under the local application-data folder; 3 when it is missing or empty.
int ReadSpeedrigScore();

}  // namespace sender

class SenderSettings {
 public:
  SenderSettings();

  // What the main window hands in before LoadSettings.
  void SetStartFolder(const std::wstring& folder) { m_startFolder = folder; }
  void SetWindowsVersionCode(int32_t code) { m_windowsVersionCode = code; }
  void SetComposition(DesktopComposition* composition) { m_pComposition = composition; }
  // Where warnings go (the application log); may be null.
  void SetLogger(Logger* logger) { m_pLogger = logger; }

  // Prepares the per-user folder and file (copying the start folder's default
  // file on first start) and reads every key. false only when there was no
  // file to read; every member then keeps its initial value.
  bool LoadSettings();
  // Writes one key. Values of the keys in kProtectedSettingKeys are stored
  // protected for the user.
  void WriteSetting(const std::wstring& key, const std::wstring& value);
  void WriteBoolSetting(const std::wstring& key, bool value);  // "true" or "false"
  // One key's value, default "" (protected keys come back unprotected).
  std::wstring ReadSetting(const std::wstring& key);

  std::wstring GetFilterPrefixWord() const { return m_strFilterPrefixWord; }
  // Forgets the Wi-Fi auto-connect's earlier network; returns true.
  bool ResetQlzcState();
  // Keeps the Wi-Fi key that the receiver's AP-client setup handed over,
  // with the receiver's announced name (written first).
  void StoreReceiverWifiKey(const std::wstring& deviceName, const std::string& key);

  const std::wstring& UserFolder() const { return m_userFolder; }
  const std::wstring& SettingsPath() const { return m_settingsPath; }

  // --- The settings (initial values: no file could be read). ---
  bool m_bAutoWifi = false;
  bool m_bAutoPowerManager = true;
  int32_t m_nRebootCountdown = 90;
  int32_t m_nAudioRefreshFreq = 0;   // seconds
  int32_t m_nAudioRefreshSec = 0;    // milliseconds
  bool m_bEnableASC = false;
  std::wstring m_strFilterPrefixWord;
  std::wstring m_strProjectorPrefixWord;
  std::string m_strLogFile;          // 8-bit text
  bool m_bLogAppend = true;
  int32_t m_nLogLevel = 600;         // LOG_INFO
  bool m_bLogging = false;           // LogFile not empty
  int32_t m_nTVExpandWidth = 0;
  int32_t m_nTVExpandHeight = 0;
  int32_t m_nIbQueueSize = 0;
  int32_t m_nJpegQuality = 0;
  bool m_bHighQuality = false;       // the best-quality mark: JpegQuality other than 65
  int32_t m_nPrebuffer = 0;
  int32_t m_nMaxFps = 0;             // 30 once the file is read
  bool m_bWindcheckQuestion = true;
  int32_t m_nResolutionMode = RESOLUTION_MIDDLE;
  bool m_bSpeedyMode = true;
  int32_t m_nCursorSize = 0;
  std::string m_strUpdateServer;     // `UpdateServer`: "host" or "host:port"; empty: no update check

 private:
  std::wstring ReadRaw(const std::wstring& key, const std::wstring& def);
  void ApplyComposition();

  std::wstring m_startFolder;
  std::wstring m_userFolder;
  std::wstring m_settingsPath;
  int32_t m_windowsVersionCode = 0;
  DesktopComposition* m_pComposition = nullptr;
  Logger* m_pLogger = nullptr;
};
