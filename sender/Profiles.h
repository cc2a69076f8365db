#pragma once
// Connection profiles: "profile.ini" in the sender's per-user folder, one
// section per profile named "1", "2", ... without gaps. Section "1" is the
// quick-connect profile. `WPAKey` is stored protected for the user.
#include <string>
#include <vector>

class Logger;

struct ProfileRecord {
  std::wstring ProfileName;
  std::wstring SSID;      // empty or kExistingNetwork: stay on the current network
  std::wstring ServerIP;  // dotted IPv4 text
  std::wstring UserName;
  std::wstring LoginCode;
  std::wstring WPAKey;
};

namespace sender {

extern const wchar_t* const kProfileFileName;  // "profile.ini"
extern const wchar_t* const kExistingNetwork;  // "<<Existing Network>>"

}  // namespace sender

// The file operations on "profile.ini". The start folder, when given, is made
// the current folder again by the operations whose callers expect
// to do so (the programs find their companions by bare names there).
class ProfileStore {
 public:
  // The per-user folder of the settings (sender::GetSenderUserFolder()).
  explicit ProfileStore(std::wstring startFolder = std::wstring(), Logger* logger = nullptr);
  ProfileStore(std::wstring userFolder, std::wstring startFolder, Logger* logger);

  const std::wstring& Path() const { return m_path; }

  // Reads section "1" into quick; false (quick untouched) when it has no ProfileName.
  bool ReadQuickConnectProfile(ProfileRecord& quick);
  // Replaces profiles with the sections from "1" on, up to the first without a
  // ProfileName; returns their number.
  int ReadProfiles(std::vector<ProfileRecord>& profiles);
  // Replaces the file with the profiles as sections "1" to "n". A record
  // without a ProfileName (or a value that cannot be stored) makes it return
  // false and leaves the file as it was; an empty list removes the file and
  // returns false.
  bool WriteProfiles(const std::vector<ProfileRecord>& profiles);
  // Writes SSID, ServerIP and WPAKey of section "1", touching nothing else.
  void SaveApClientProfile(const std::string& serverIp, const std::string& ssid, const std::string& key);
  // Removes the file and makes the start folder current again.
  void DeleteProfileFile();
  // The main window's save after a login: section "1" becomes the current
  // profile (LoginCode is never stored); the other profiles are kept.
  void SaveCurrentProfile(const ProfileRecord& current);

 private:
  void EnterStartFolder();
  bool EnsureFolder();

  std::wstring m_folder;
  std::wstring m_path;
  std::wstring m_startFolder;
  Logger* m_pLogger;
};
