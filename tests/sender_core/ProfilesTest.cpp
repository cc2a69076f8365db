#include <gtest/gtest.h>

#include "../platform_win/TempHome.h"
#include "Logger.h"
#include "Profiles.h"
#include "platform/win/DataProtection.h"
#include "platform/win/Text.h"

using plat::win::ToWide;

namespace {

// A profile by its name and the fields a case sets: Named(L"Office").Ip(L"10.0.0.5").
struct Named : ProfileRecord {
  explicit Named(const wchar_t* name) { ProfileName = name; }
  Named& Ssid(const wchar_t* v) { SSID = v; return *this; }
  Named& Ip(const wchar_t* v) { ServerIP = v; return *this; }
  Named& User(const wchar_t* v) { UserName = v; return *this; }
  Named& Code(const wchar_t* v) { LoginCode = v; return *this; }
  Named& Key(const wchar_t* v) { WPAKey = v; return *this; }
};

class Profiles : public ::testing::Test {
 protected:
  std::string File() const { return home.Data() + "/Norvu_TV_Sender/profile.ini"; }
  void WriteFile(const std::string& text) { hixtest::WriteText(File(), text); }
  std::string Start() const { return home.Root() + "/program"; }

  void SetUp() override { home.Folder("program"); }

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
  std::vector<ProfileRecord> profiles{Named(L"stale")};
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
  ProfileRecord quick = Named(L"untouched");
  EXPECT_FALSE(store.ReadQuickConnectProfile(quick));
  EXPECT_EQ(quick.ProfileName, L"untouched");
}

TEST_F(Profiles, WritesOnlyTheKeysThatHoldSomething) {
  ProfileStore store(ToWide(Start()));
  std::vector<ProfileRecord> profiles{Named(L"Office").Ip(L"10.0.0.5").Code(L"1234"),
                                      Named(L"Home").Ssid(L"HomeNet").User(L"anna")};
  ASSERT_TRUE(store.WriteProfiles(profiles));
  // LoginCode is never written.
  EXPECT_EQ(hixtest::ReadText(File()),
            "[1]\nProfileName=Office\nServerIP=10.0.0.5\n[2]\nProfileName=Home\nSSID=HomeNet\nUserName=anna\n");
  EXPECT_EQ(hixtest::FileMode(File()), 0600u);
  std::vector<ProfileRecord> back;
  ASSERT_EQ(store.ReadProfiles(back), 2);
  ExpectSame(back[0], Named(L"Office").Ip(L"10.0.0.5"));
  ExpectSame(back[1], Named(L"Home").Ssid(L"HomeNet").User(L"anna"));
}

TEST_F(Profiles, ABadRecordLosesNothing) {
  const std::string before = "[1]\nProfileName=Office\n[2]\nProfileName=Home\n[3]\nProfileName=Lab\n";
  WriteFile(before);
  ProfileStore store(ToWide(Start()));
  // The second record has no name: nothing is written, the file stays whole.
  EXPECT_FALSE(store.WriteProfiles({Named(L"New"), Named(L"")}));
  EXPECT_EQ(hixtest::ReadText(File()), before);
  // A value that would break the file's layout is refused the same way.
  EXPECT_FALSE(store.WriteProfiles({Named(L"Evil\n[2]\nProfileName=x")}));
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
  ExpectSame(quick,
             Named(L"Office").Ssid(L"<<Existing Network>>").Ip(L"0.0.0.0").User(L"J\u00fcrgen").Code(L"4711"));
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
  ASSERT_TRUE(
      store.WriteProfiles({Named(L"Office").Ssid(L"OfficeNet").Ip(L"10.0.0.5").User(L"bob").Key(L"wpa-secret-1")}));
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
  ExpectSame(quick,
             Named(L"Box").Ssid(L"Dupleto-42").Ip(L"0.0.0.0").User(L"anna").Code(L"1234").Key(L"ap-client-key"));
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
  store.SaveCurrentProfile(
      Named(L"Office").Ssid(L"<<Existing Network>>").Ip(L"10.0.0.5").User(L"J\u00fcrgen").Code(L"4711").Key(L"k"));
  std::vector<ProfileRecord> profiles;
  ASSERT_EQ(store.ReadProfiles(profiles), 2);
  ExpectSame(profiles[0], Named(L"Office").Ip(L"10.0.0.5").User(L"J\u00fcrgen").Key(L"k"));
  ExpectSame(profiles[1], Named(L"Home").Ssid(L"HomeNet"));
  // A first save makes the folder and the file.
  plat::win::DeleteFile(File());
  ::rmdir((home.Data() + "/Norvu_TV_Sender").c_str());
  store.SaveCurrentProfile(Named(L"Office").Ssid(L"Net").Ip(L"10.0.0.5"));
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
  ASSERT_TRUE(store.WriteProfiles({Named(L"Office").Ip(L"10.0.0.5").Key(L"k1"),
                                   Named(L"Caf\u00e9").Ssid(L"Net 2").Ip(L"10.0.0.6").User(L"anna")}));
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
  ExpectSame(profiles[0], Named(L"Py One").Ip(L"10.1.1.1").Code(L"0000").Key(L"plain"));
  ExpectSame(profiles[1], Named(L"Py Two").User(L"j\u00fcrgen"));
}

}  // namespace
