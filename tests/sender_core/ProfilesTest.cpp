#include <gtest/gtest.h>

#include "../platform_win/TempHome.h"
#include "Logger.h"
#include "Profiles.h"
#include "platform/win/DataProtection.h"
#include "platform/win/Text.h"

using plat::win::ToWide;

namespace {

class Profiles : public ::testing::Test {
 protected:
  std::string File() const { return home.Data() + "/Norvu_TV_Sender/profile.ini"; }
  void WriteFile(const std::string& text) { hixtest::WriteText(File(), text); }
  std::string Start() const { return home.Root() + "/program"; }

  void SetUp() override { home.Folder("program"); }

  static ProfileRecord Record(const wchar_t* name, const wchar_t* ssid, const wchar_t* ip, const wchar_t* user,
                              const wchar_t* code, const wchar_t* key) {
    return ProfileRecord{name, ssid, ip, user, code, key};
  }

  hixtest::TempHome home;
};

void ExpectSame(const ProfileRecord& a, const ProfileRecord& b) {
  EXPECT_EQ(a.ProfileName, b.ProfileName);
  EXPECT_EQ(a.SSID, b.SSID);
  EXPECT_EQ(a.ServerIP, b.ServerIP);
  EXPECT_EQ(a.UserName, b.UserName);
  EXPECT_EQ(a.LoginCode, b.LoginCode);
  EXPECT_EQ(a.WPAKey, b.WPAKey);
}

TEST_F(Profiles, ReadingStopsAtTheFirstGap) {
  WriteFile("[1]\nProfileName=Office\nServerIP=10.0.0.5\n[2]\nProfileName=Home\n[4]\nProfileName=Lost\n");
  ProfileStore store(ToWide(Start()));
  std::vector<ProfileRecord> profiles{Record(L"stale", L"", L"", L"", L"", L"")};
  EXPECT_EQ(store.ReadProfiles(profiles), 2);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].ProfileName, L"Office");
  EXPECT_EQ(profiles[1].ProfileName, L"Home");
  EXPECT_EQ(plat::win::GetCurrentFolder(), Start());

  // Section "4" is dropped at the next write.
  ASSERT_TRUE(store.WriteProfiles(profiles));
  EXPECT_EQ(hixtest::ReadText(File()), "[1]\nProfileName=Office\nServerIP=10.0.0.5\n[2]\nProfileName=Home\n");
  // An empty ProfileName ends the list too.
  WriteFile("[1]\nProfileName=\n[2]\nProfileName=Home\n");
  EXPECT_EQ(store.ReadProfiles(profiles), 0);
}

TEST_F(Profiles, MissingFileReadsAsNoProfiles) {
  ProfileStore store(ToWide(Start()));
  std::vector<ProfileRecord> profiles;
  EXPECT_EQ(store.ReadProfiles(profiles), 0);
  ProfileRecord quick = Record(L"untouched", L"", L"", L"", L"", L"");
  EXPECT_FALSE(store.ReadQuickConnectProfile(quick));
  EXPECT_EQ(quick.ProfileName, L"untouched");
}

TEST_F(Profiles, WritesOnlyTheKeysThatHoldSomething) {
  ProfileStore store(ToWide(Start()));
  std::vector<ProfileRecord> profiles{Record(L"Office", L"", L"10.0.0.5", L"", L"1234", L""),
                                      Record(L"Home", L"HomeNet", L"", L"anna", L"", L"")};
  ASSERT_TRUE(store.WriteProfiles(profiles));
  // LoginCode is never written.
  EXPECT_EQ(hixtest::ReadText(File()),
            "[1]\nProfileName=Office\nServerIP=10.0.0.5\n[2]\nProfileName=Home\nSSID=HomeNet\nUserName=anna\n");
  EXPECT_EQ(hixtest::FileMode(File()), 0600u);
  std::vector<ProfileRecord> back;
  ASSERT_EQ(store.ReadProfiles(back), 2);
  ExpectSame(back[0], Record(L"Office", L"", L"10.0.0.5", L"", L"", L""));
  ExpectSame(back[1], Record(L"Home", L"HomeNet", L"", L"anna", L"", L""));
}

TEST_F(Profiles, ABadRecordLosesNothing) {
  const std::string before = "[1]\nProfileName=Office\n[2]\nProfileName=Home\n[3]\nProfileName=Lab\n";
  WriteFile(before);
  ProfileStore store(ToWide(Start()));
  // The second record has no name: nothing is written, the file stays whole.
  EXPECT_FALSE(store.WriteProfiles({Record(L"New", L"", L"", L"", L"", L""), Record(L"", L"", L"", L"", L"", L"")}));
  EXPECT_EQ(hixtest::ReadText(File()), before);
  // A value that would break the file's layout is refused the same way.
  EXPECT_FALSE(store.WriteProfiles({Record(L"Evil\n[2]\nProfileName=x", L"", L"", L"", L"", L"")}));
  EXPECT_EQ(hixtest::ReadText(File()), before);
  // An empty list removes the file.
  EXPECT_FALSE(store.WriteProfiles({}));
  EXPECT_FALSE(plat::win::FileExists(File()));
}

TEST_F(Profiles, QuickConnectProfile) {
  WriteFile("[1]\nProfileName=Office\nSSID=<<Existing Network>>\nUserName=J\xC3\xBCrgen\nLoginCode=4711\n");
  ProfileStore store(ToWide(Start()));
  ProfileRecord quick;
  ASSERT_TRUE(store.ReadQuickConnectProfile(quick));
  ExpectSame(quick, Record(L"Office", L"<<Existing Network>>", L"0.0.0.0", L"J\u00fcrgen", L"4711", L""));
  // The profile manager's record of the same section keeps ServerIP empty.
  std::vector<ProfileRecord> profiles;
  ASSERT_EQ(store.ReadProfiles(profiles), 1);
  EXPECT_EQ(profiles[0].ServerIP, L"");
  WriteFile("[1]\nProfileName=Office\nServerIP=\n");
  ASSERT_TRUE(store.ReadQuickConnectProfile(quick));
  EXPECT_EQ(quick.ServerIP, L"0.0.0.0");
  WriteFile("[1]\nSSID=x\n");
  EXPECT_FALSE(store.ReadQuickConnectProfile(quick));
}

TEST_F(Profiles, WpaKeysAreStoredProtected) {
  Logger log;
  const std::string logPath = home.Root() + "/app.log";
  ASSERT_EQ(log.Open(logPath.c_str(), LOG_DEBUG, false), 0);
  ProfileStore store(ToWide(Start()), &log);
  ASSERT_TRUE(store.WriteProfiles({Record(L"Office", L"OfficeNet", L"10.0.0.5", L"bob", L"", L"wpa-secret-1")}));
  std::string file = hixtest::ReadText(File());
  EXPECT_EQ(file.find("wpa-secret"), std::string::npos);
  EXPECT_NE(file.find("WPAKey=hixdp1:"), std::string::npos);
  ProfileRecord quick;
  ASSERT_TRUE(store.ReadQuickConnectProfile(quick));
  EXPECT_EQ(quick.WPAKey, L"wpa-secret-1");

  // Keys written by other tools in plain text still work.
  WriteFile("[1]\nProfileName=Office\nWPAKey=plain-key\n[2]\nProfileName=Home\nWPAKey=hixdp1:AAAA\n");
  std::vector<ProfileRecord> profiles;
  ASSERT_EQ(store.ReadProfiles(profiles), 2);
  EXPECT_EQ(profiles[0].WPAKey, L"plain-key");
  EXPECT_EQ(profiles[1].WPAKey, L"");  // protected but unreadable
  log.Close();
  std::string lines = hixtest::ReadText(logPath);
  EXPECT_NE(lines.find("WPAKey"), std::string::npos);
  EXPECT_EQ(lines.find("hixdp1:AAAA"), std::string::npos);
  EXPECT_EQ(lines.find("plain-key"), std::string::npos);
}

TEST_F(Profiles, ApClientSaveEditsSectionOneInPlace) {
  WriteFile("[1]\nProfileName=Box\nUserName=anna\nLoginCode=1234\n[2]\nProfileName=Other\n");
  ProfileStore store(ToWide(Start()));
  store.SaveApClientProfile("", "Dupleto-42", "ap-client-key");
  ProfileRecord quick;
  ASSERT_TRUE(store.ReadQuickConnectProfile(quick));
  ExpectSame(quick, Record(L"Box", L"Dupleto-42", L"0.0.0.0", L"anna", L"1234", L"ap-client-key"));
  std::vector<ProfileRecord> profiles;
  EXPECT_EQ(store.ReadProfiles(profiles), 2);
  // Switched off: the key is emptied.
  store.SaveApClientProfile("192.168.1.20", "Dupleto-42", "");
  ASSERT_TRUE(store.ReadQuickConnectProfile(quick));
  EXPECT_EQ(quick.WPAKey, L"");
  EXPECT_EQ(quick.ServerIP, L"192.168.1.20");
}

TEST_F(Profiles, SavingTheCurrentProfileKeepsTheOthers) {
  WriteFile("[1]\nProfileName=Old\nServerIP=10.0.0.1\nLoginCode=9999\n[2]\nProfileName=Home\nSSID=HomeNet\n");
  ProfileStore store(ToWide(Start()));
  store.SaveCurrentProfile(Record(L"Office", L"<<Existing Network>>", L"10.0.0.5", L"J\u00fcrgen", L"4711", L"k"));
  std::vector<ProfileRecord> profiles;
  ASSERT_EQ(store.ReadProfiles(profiles), 2);
  ExpectSame(profiles[0], Record(L"Office", L"", L"10.0.0.5", L"J\u00fcrgen", L"", L"k"));
  ExpectSame(profiles[1], Record(L"Home", L"HomeNet", L"", L"", L"", L""));
  // A first save makes the folder and the file.
  plat::win::DeleteFile(File());
  ::rmdir((home.Data() + "/Norvu_TV_Sender").c_str());
  store.SaveCurrentProfile(Record(L"Office", L"Net", L"10.0.0.5", L"", L"", L""));
  EXPECT_EQ(hixtest::ReadText(File()), "[1]\nProfileName=Office\nSSID=Net\nServerIP=10.0.0.5\nUserName=\n");
}

TEST_F(Profiles, DeletingTheFileReturnsToTheStartFolder) {
  WriteFile("[1]\nProfileName=Box\n");
  ProfileStore store(ToWide(Start()));
  ASSERT_TRUE(plat::win::SetCurrentFolder(home.Root()));
  store.DeleteProfileFile();
  EXPECT_FALSE(plat::win::FileExists(File()));
  EXPECT_EQ(plat::win::GetCurrentFolder(), Start());
}

TEST_F(Profiles, AgreesWithConfigparser) {
  ProfileStore store(ToWide(Start()));
  ASSERT_TRUE(store.WriteProfiles({Record(L"Office", L"", L"10.0.0.5", L"", L"", L"k1"),
                                   Record(L"Caf\u00e9", L"Net 2", L"10.0.0.6", L"anna", L"", L"")}));
  const char* check = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
with open(sys.argv[1], encoding='utf-8') as f: c.read_file(f)
ok = (c.sections() == ['1', '2'] and list(c['1'].keys()) == ['ProfileName', 'ServerIP', 'WPAKey']
      and c['1']['WPAKey'].startswith('hixdp1:') and c['2']['ProfileName'] == 'Caf\u00e9'
      and c['2']['SSID'] == 'Net 2' and 'LoginCode' not in c['2'])
# Python then writes a list of its own.
w = configparser.ConfigParser(interpolation=None)
w.optionxform = str
w['1'] = {'ProfileName': 'Py One', 'ServerIP': '10.1.1.1', 'LoginCode': '0000', 'WPAKey': 'plain'}
w['2'] = {'ProfileName': 'Py Two', 'UserName': 'j\u00fcrgen'}
with open(sys.argv[1], 'w', encoding='utf-8') as f: w.write(f)
sys.exit(0 if ok else 3)
)";
  ASSERT_EQ(hixtest::RunPython(check, {File()}), 0) << hixtest::ReadText(File());
  std::vector<ProfileRecord> profiles;
  ASSERT_EQ(store.ReadProfiles(profiles), 2);
  ExpectSame(profiles[0], Record(L"Py One", L"", L"10.1.1.1", L"", L"0000", L"plain"));
  ExpectSame(profiles[1], Record(L"Py Two", L"", L"", L"j\u00fcrgen", L"", L""));
}

}  // namespace
