#include "SenderSettings.h"

#include <climits>
#include <optional>
#include <cwctype>

#include "Logger.h"
#include "StoredSecret.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Profile.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

using plat::win::ToNarrow;
using plat::win::ToWide;

namespace sender {

const wchar_t* const kSenderFolderName = L"Norvu_TV_Sender";
const wchar_t* const kSettingsFileName = L"Dupleto_Sender.ini";
const wchar_t* const kSettingsSection = L"Dupleto_Sender";

namespace {

// Settings keys whose values are kept protected for the user.
const wchar_t* const kProtectedSettingKeys[] = {L"WifiKeyByTeskCipher"};

bool IsProtectedKey(const std::wstring& key) {
  for (const wchar_t* name : kProtectedSettingKeys) {
    if (plat::win::ProfileNamesEqual(ToNarrow(key), ToNarrow(name))) return true;
  }
  return false;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  return plat::win::ProfileNamesEqual(ToNarrow(a), ToNarrow(b));
}

}  // namespace

std::wstring GetSenderUserFolder() {
  return ToWide(plat::win::JoinPath(plat::win::GetLocalAppDataFolder(), ToNarrow(kSenderFolderName)));
}

int32_t LeadingInt(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > static_cast<int64_t>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

bool LogLevelFromName(const std::wstring& name, int32_t& level) {
  static const struct {
    const wchar_t* name;
    int32_t level;
  } kLevels[] = {{L"FATAL", 0},     {L"ALERT", 100}, {L"CRIT", 200}, {L"ERROR", 300},
                 {L"WARN", 400},    {L"NOTICE", 500}, {L"INFO", 600}, {L"DEBUG", 700}};
  for (const auto& entry : kLevels) {
    if (EqualsNoCase(name, entry.name)) {
      level = entry.level;
      return true;
    }
  }
  return false;
}

int ReadSpeedrigScore() {
  std::string path = plat::win::JoinPath(plat::win::JoinPath(plat::win::GetLocalAppDataFolder(), "Speedrig"), "SR.dat");
  std::wstring value = plat::win::GetPrivateProfileString(L"BenchMark", L"Overall", L"", ToWide(path), kSettingBufferChars);
  if (value.empty()) return 3;
  return LeadingInt(value);
}

}  // namespace sender

SenderSettings::SenderSettings() {
  m_userFolder = sender::GetSenderUserFolder();
  m_settingsPath = ToWide(plat::win::JoinPath(ToNarrow(m_userFolder), ToNarrow(sender::kSettingsFileName)));
}

std::wstring SenderSettings::ReadRaw(const std::wstring& key, const std::wstring& def) {
  return plat::win::GetPrivateProfileString(sender::kSettingsSection, key, def, m_settingsPath,
                                            sender::kSettingBufferChars);
}

namespace {

// How one key's text becomes its member.
using ApplySetting = void (*)(SenderSettings& settings, const std::wstring& text);

template <bool SenderSettings::*Member>
void AsBool(SenderSettings& settings, const std::wstring& text) {
  settings.*Member = text == L"true";
}

// "key=" keeps what was held.
template <int32_t SenderSettings::*Member>
void AsInt(SenderSettings& settings, const std::wstring& text) {
  if (!text.empty()) settings.*Member = sender::LeadingInt(text);
}

template <std::wstring SenderSettings::*Member>
void AsTextWhenSet(SenderSettings& settings, const std::wstring& text) {
  if (!text.empty()) settings.*Member = text;
}

void AsLogFile(SenderSettings& settings, const std::wstring& text) { settings.m_strLogFile = ToNarrow(text); }

void AsUpdateServer(SenderSettings& settings, const std::wstring& text) { settings.m_strUpdateServer = ToNarrow(text); }

void AsLogAppend(SenderSettings& settings, const std::wstring& text) {
  settings.m_bLogAppend = sender::EqualsNoCase(text, L"true");
}

// A name that is no level keeps the level.
void AsLogLevel(SenderSettings& settings, const std::wstring& text) {
  sender::LogLevelFromName(text, settings.m_nLogLevel);
}

void AsResolutionMode(SenderSettings& settings, const std::wstring& text) {
  if (text == L"Middle") {
    settings.m_nResolutionMode = RESOLUTION_MIDDLE;
  } else if (text == L"Large") {
    settings.m_nResolutionMode = RESOLUTION_LARGE;
  } else {
    settings.m_nResolutionMode = RESOLUTION_SMALL;
  }
}

struct SettingKey {
  const wchar_t* name;
  const wchar_t* defaultText;  // what a missing key reads as
  ApplySetting apply;
};

// Every key LoadSettings reads, with the text a missing key reads as.
const SettingKey kSettingKeys[] = {
    {L"AutoWifi", L"true", AsBool<&SenderSettings::m_bAutoWifi>},
    {L"AutoPowerManager", L"true", AsBool<&SenderSettings::m_bAutoPowerManager>},
    {L"RebootCountdown", L"90", AsInt<&SenderSettings::m_nRebootCountdown>},
    {L"AudioRefreshFreq", L"360", AsInt<&SenderSettings::m_nAudioRefreshFreq>},
    {L"AudioRefreshSec", L"500", AsInt<&SenderSettings::m_nAudioRefreshSec>},
    {L"EnableASC", L"true", AsBool<&SenderSettings::m_bEnableASC>},
    {L"FilterPrefixWord", L"", AsTextWhenSet<&SenderSettings::m_strFilterPrefixWord>},
    {L"ProjectorPrefixWord", L"", AsTextWhenSet<&SenderSettings::m_strProjectorPrefixWord>},
    {L"LogFile", L"", AsLogFile},
    {L"UpdateServer", L"", AsUpdateServer},  // none: no update check
    {L"LogAppend", L"true", AsLogAppend},
    {L"LogLevel", L"INFO", AsLogLevel},
    {L"TVExpandWidth", L"0", AsInt<&SenderSettings::m_nTVExpandWidth>},
    {L"TVExpandHeight", L"0", AsInt<&SenderSettings::m_nTVExpandHeight>},
    {L"IbQueueSize", L"0", AsInt<&SenderSettings::m_nIbQueueSize>},
    {L"JpegQuality", L"65", AsInt<&SenderSettings::m_nJpegQuality>},
    {L"Prebuffer", L"1000", AsInt<&SenderSettings::m_nPrebuffer>},
    {L"WindcheckQuestion", L"false", AsBool<&SenderSettings::m_bWindcheckQuestion>},
    {L"ResolutionMode", L"Middle", AsResolutionMode},
    {L"SpeedyMode", L"true", AsBool<&SenderSettings::m_bSpeedyMode>},
    {L"CursorSize", L"2", AsInt<&SenderSettings::m_nCursorSize>},
};

}  // namespace

bool SenderSettings::LoadSettings() {
  // The folder and path follow the environment of the moment, as the shell's would.
  m_userFolder = sender::GetSenderUserFolder();
  const std::string folder = ToNarrow(m_userFolder);
  const std::string path = plat::win::JoinPath(folder, ToNarrow(sender::kSettingsFileName));
  m_settingsPath = ToWide(path);
  if (!plat::win::FolderExists(folder)) plat::win::CreateFolderWithParents(folder);

  if (!plat::win::FileExists(path)) {
    const std::string defaults = plat::win::JoinPath(ToNarrow(m_startFolder), ToNarrow(sender::kSettingsFileName));
    if (m_startFolder.empty() || !plat::win::FileExists(defaults)) return false;
    plat::win::CopyFileNoOverwrite(defaults, path);
  }

  // One read of the file for every key; a file that cannot be read gives every default.
  const std::optional<plat::win::IniDocument> doc = plat::win::LoadIniFile(path);
  const std::string section = ToNarrow(sender::kSettingsSection);
  for (const SettingKey& key : kSettingKeys) {
    std::optional<std::string> value;
    if (doc) value = doc->Get(section, ToNarrow(key.name));
    std::wstring text = value ? ToWide(*value) : std::wstring(key.defaultText);
    if (text.size() > sender::kSettingBufferChars - 1) text.resize(sender::kSettingBufferChars - 1);
    key.apply(*this, text);
  }

  ApplyComposition();
  m_bLogging = !m_strLogFile.empty();
  m_bHighQuality = m_nJpegQuality != 65;
  m_nMaxFps = 30;
  return true;
}

// Desktop composition follows `EnableASC`, on Windows Vista (13) and 7 (14) only.
void SenderSettings::ApplyComposition() {
  if (m_windowsVersionCode != 13 && m_windowsVersionCode != 14) return;
  if (m_pComposition == nullptr) return;
  bool enabled = false;
  if (!m_pComposition->IsCompositionEnabled(enabled)) return;
  if (m_bEnableASC && !enabled) {
    m_pComposition->EnableComposition(true);
  } else if (!m_bEnableASC && enabled) {
    m_pComposition->EnableComposition(false);
  }
}

void SenderSettings::WriteSetting(const std::wstring& key, const std::wstring& value) {
  std::wstring stored = sender::IsProtectedKey(key) ? sender::ProtectSecret(value, m_pLogger, ToNarrow(key).c_str()) : value;
  plat::win::WritePrivateProfileString(sender::kSettingsSection, key, stored, m_settingsPath);
}

void SenderSettings::WriteBoolSetting(const std::wstring& key, bool value) {
  WriteSetting(key, value ? L"true" : L"false");
}

std::wstring SenderSettings::ReadSetting(const std::wstring& key) {
  std::wstring value = ReadRaw(key, L"");
  if (sender::IsProtectedKey(key)) return sender::UnprotectSecret(value, m_pLogger, ToNarrow(key).c_str());
  return value;
}

bool SenderSettings::ResetQlzcState() {
  WriteSetting(L"SelectAPName", L"");
  WriteSetting(L"isQLZCFlag", L"0");
  WriteSetting(L"oldAPName", L"");
  WriteSetting(L"oldNTName", L"");
  WriteSetting(L"isRestore", L"0");
  return true;
}

void SenderSettings::StoreReceiverWifiKey(const std::wstring& deviceName, const std::string& key) {
  WriteSetting(L"DeviceNameByTeskCipher", deviceName);
  WriteSetting(L"WifiKeyByTeskCipher", ToWide(key));
}
