#include "Profiles.h"

#include "Logger.h"
#include "SenderSettings.h"
#include "StoredSecret.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Profile.h"
#include "platform/win/Text.h"

using plat::win::IniDocument;
using plat::win::ToNarrow;
using plat::win::ToWide;

namespace sender {

const wchar_t* const kProfileFileName = L"profile.ini";
const wchar_t* const kExistingNetwork = L"<<Existing Network>>";

}  // namespace sender

namespace {

const char* const kWpaKeyName = "WPAKey";

std::wstring SectionName(size_t n) { return std::to_wstring(n); }

// How a profile is written: the list as the user edited it, or the current
// profile after a login, which never stores the stay-on-this-network marker
// and always writes UserName (an empty one too).
enum class ProfileWrite { kListed, kCurrent };

// Adds one profile as a section of doc; false when a value cannot be stored.
bool PutProfile(IniDocument& doc, size_t n, const ProfileRecord& record, ProfileWrite how, Logger* logger) {
  const std::string section = ToNarrow(SectionName(n));
  auto put = [&](const char* key, const std::wstring& value) { return doc.Set(section, key, ToNarrow(value)); };
  const bool current = how == ProfileWrite::kCurrent;
  bool ok = record.ProfileName.empty() || put("ProfileName", record.ProfileName);
  bool ssidStored = !record.SSID.empty() && !(current && record.SSID == sender::kExistingNetwork);
  if (ok && ssidStored) ok = put("SSID", record.SSID);
  if (ok && !record.ServerIP.empty()) ok = put("ServerIP", record.ServerIP);
  if (ok && (current || !record.UserName.empty())) ok = put("UserName", record.UserName);
  if (ok && !record.WPAKey.empty()) ok = put(kWpaKeyName, sender::ProtectSecret(record.WPAKey, logger, kWpaKeyName));
  return ok;
}

}  // namespace

ProfileStore::ProfileStore(std::wstring startFolder, Logger* logger)
    : ProfileStore(sender::GetSenderUserFolder(), std::move(startFolder), logger) {}

ProfileStore::ProfileStore(std::wstring userFolder, std::wstring startFolder, Logger* logger)
    : m_folder(std::move(userFolder)), m_startFolder(std::move(startFolder)), m_pLogger(logger) {
  m_path = ToWide(plat::win::JoinPath(ToNarrow(m_folder), ToNarrow(sender::kProfileFileName)));
}

void ProfileStore::EnterStartFolder() {
  if (!m_startFolder.empty()) plat::win::SetCurrentFolder(ToNarrow(m_startFolder));
}

bool ProfileStore::EnsureFolder() { return plat::win::CreateFolderWithParents(ToNarrow(m_folder)); }

bool ProfileStore::ReadQuickConnectProfile(ProfileRecord& quick) {
  EnterStartFolder();
  auto doc = plat::win::LoadIniFile(ToNarrow(m_path));
  if (!doc) return false;
  auto read = [&](const char* key, size_t limit = sender::kSettingBufferChars) {
    std::wstring value = ToWide(doc->Get("1", key).value_or(std::string()));
    if (value.size() > limit - 1) value.resize(limit - 1);
    return value;
  };
  std::wstring name = read("ProfileName");
  if (name.empty()) return false;
  quick.ProfileName = name;
  quick.SSID = read("SSID");
  quick.ServerIP = read("ServerIP");
  if (quick.ServerIP.empty()) quick.ServerIP = L"0.0.0.0";
  // UserName is UTF-8 on this path; the narrow text of this platform is UTF-8 already.
  quick.UserName = ToWide(plat::win::GetPrivateProfileStringA("1", "UserName", "", ToNarrow(m_path),
                                                              sender::kSettingBufferChars));
  quick.LoginCode = read("LoginCode");
  quick.WPAKey = sender::UnprotectSecret(read(kWpaKeyName), m_pLogger, kWpaKeyName);
  return true;
}

int ProfileStore::ReadProfiles(std::vector<ProfileRecord>& profiles) {
  EnterStartFolder();
  profiles.clear();
  auto doc = plat::win::LoadIniFile(ToNarrow(m_path));
  if (!doc) return 0;
  for (size_t n = 1;; ++n) {
    const std::string section = ToNarrow(SectionName(n));
    auto read = [&](const char* key) {
      std::wstring value = ToWide(doc->Get(section, key).value_or(std::string()));
      if (value.size() > sender::kSettingBufferChars - 1) value.resize(sender::kSettingBufferChars - 1);
      return value;
    };
    ProfileRecord record;
    record.ProfileName = read("ProfileName");
    if (record.ProfileName.empty()) break;
    record.SSID = read("SSID");
    record.ServerIP = read("ServerIP");
    record.UserName = read("UserName");
    record.LoginCode = read("LoginCode");
    record.WPAKey = sender::UnprotectSecret(read(kWpaKeyName), m_pLogger, kWpaKeyName);
    profiles.push_back(std::move(record));
  }
  return static_cast<int>(profiles.size());
}

bool ProfileStore::WriteProfiles(const std::vector<ProfileRecord>& profiles) {
  EnsureFolder();
  EnterStartFolder();
  const std::string path = ToNarrow(m_path);
  if (profiles.empty()) {
    plat::win::DeleteIniFile(path);
    return false;
  }
  // The whole list is checked and built first; the file is replaced only when
  // every record can be stored, so a bad record never costs the others.
  IniDocument doc;
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (profiles[i].ProfileName.empty()) return false;
    if (!PutProfile(doc, i + 1, profiles[i], ProfileWrite::kListed, m_pLogger)) return false;
  }
  return plat::win::SaveIniFile(path, doc);
}

void ProfileStore::SaveApClientProfile(const std::string& serverIp, const std::string& ssid, const std::string& key) {
  EnsureFolder();
  const std::wstring stored = sender::ProtectSecret(ToWide(key), m_pLogger, kWpaKeyName);
  plat::win::UpdateIniFile(ToNarrow(m_path), [&](IniDocument& doc) {
    return doc.Set("1", "SSID", ssid) && doc.Set("1", "ServerIP", serverIp) &&
           doc.Set("1", kWpaKeyName, ToNarrow(stored));
  });
}

void ProfileStore::DeleteProfileFile() {
  plat::win::DeleteIniFile(ToNarrow(m_path));
  EnterStartFolder();
}

void ProfileStore::SaveCurrentProfile(const ProfileRecord& current) {
  if (!EnsureFolder()) return;
  plat::win::UpdateIniFile(ToNarrow(m_path), [&](IniDocument& doc) {
    // Section "1" is written anew and first; every other section is kept.
    IniDocument fresh;
    if (!PutProfile(fresh, 1, current, ProfileWrite::kCurrent, m_pLogger)) return false;
    for (const std::string& section : doc.SectionNames()) {
      if (plat::win::ProfileNamesEqual(section, "1")) continue;
      for (const std::string& key : doc.KeyNames(section)) {
        fresh.Set(section, key, doc.Get(section, key).value_or(std::string()));
      }
    }
    doc = std::move(fresh);
    return true;
  });
}
