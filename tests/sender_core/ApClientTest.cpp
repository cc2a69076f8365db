// The receiver's AP-client setup without its page: the reply parser, the key
// rules, the setting message byte for byte, the reply check, what an
// accepted setup stores and removes.
#include <gtest/gtest.h>

#include "../platform_win/TempHome.h"
#include "ApClient.h"
#include "Profiles.h"
#include "SenderSettings.h"
#include "platform/win/Text.h"

using namespace sender;

namespace {

TEST(ApClientCommand, SwitchedOffWithNothingIsTheKnownMessage) {
  const std::string m = BuildApClientCommand("", "", 0, ApClientDescriptiveText("Disable", 0), 0);
  EXPECT_EQ(m, "6563;APCLIENT_ONOFF=0;APCLIENT_ESSID=;APCLIENT_ENCRYPT_MODE=0;APCLIENT_ENCRYPT_KEY=;CHANNEL=0;");
  EXPECT_EQ(m.size() - 5, 89u);
}

TEST(ApClientCommand, ModeCodeAndChannelField) {
  struct Case {
    const char* kind;
    std::string key;
    int on, channel;
    const char* mode;     // behind "APCLIENT_ENCRYPT_MODE="
    const char* channelField;  // the message's end
  } cases[] = {
      {"Disable", "", 1, 6, "0;", "CHANNEL=6;"},
      {"WEP", "abcdefghijklm", 1, 1, "1;", "CHANNEL=1;"},       // 13 ASCII
      {"WEP", "abcde", 1, 0, "2;", "APCLIENT_ENCRYPT_KEY=abcde;"},  // switched on, no channel: no field
      {"WEP", std::string(26, 'a'), 1, 11, "3;", "CHANNEL=11;"},
      {"WEP", std::string(10, 'f'), 0, 11, "4;", "CHANNEL=0;"},    // switched off: channel 0
      {"WEP", "abcdef", 0, 3, "0;", "CHANNEL=0;"},                 // no WEP length: "Disable"
      {"WPA-AES", "12345678", 1, 6, "5;", "CHANNEL=6;"},
      {"WPA-AES", std::string(64, 'a'), 1, 6, "6;", "CHANNEL=6;"},
      {"WPA2-AES", std::string(63, 'x'), 1, 6, "7;", "CHANNEL=6;"},
      {"WPA2-AES", std::string(64, '0'), 1, 6, "8;", "CHANNEL=6;"},
      {"WPA-TKIP", "12345678", 1, 6, "9;", "CHANNEL=6;"},
      {"WPA-TKIP", std::string(64, '0'), 1, 6, "10;", "CHANNEL=6;"},
      {"WPA2-TKIP", "12345678", 1, 6, "11;", "CHANNEL=6;"},
      {"WPA2-TKIP", std::string(64, '0'), 1, 6, "12;", "CHANNEL=6;"},
      // Switched off, a WPA key outside 8 to 64 selects no code: "0;".
      {"WPA2-AES", "1234567", 0, 0, "0;", "CHANNEL=0;"},
  };
  for (const Case& c : cases) {
    const std::string m = BuildApClientCommand(c.key, "Home", c.on, ApClientDescriptiveText(c.kind, c.key.size()),
                                               c.channel);
    EXPECT_NE(m.find("APCLIENT_ENCRYPT_MODE=" + std::string(c.mode) + "APCLIENT_ENCRYPT_KEY="), std::string::npos)
        << c.kind << " " << c.key.size() << ": " << m;
    EXPECT_EQ(m.substr(m.size() - strlen(c.channelField)), c.channelField) << m;
    EXPECT_EQ(m.find("APCLIENT_ONOFF="), m.find(';') + 1);
    EXPECT_NE(m.find(std::string("APCLIENT_ONOFF=") + (c.on ? "1;" : "0;")), std::string::npos);
    // The checksum is the byte sum of the payload.
    unsigned long sum = 0;
    for (size_t i = m.find(';') + 1; i < m.size(); ++i) sum += static_cast<unsigned char>(m[i]);
    EXPECT_EQ(m.substr(0, m.find(';')), std::to_string(sum));
  }
  // Bytes above 127 count as unsigned.
  const std::string ssid = "Caf\xC3\xA9";
  const std::string m = BuildApClientCommand("", ssid, 0, "Disable", 0);
  EXPECT_EQ(m.substr(0, m.find(';')), std::to_string(6563 + 'C' + 'a' + 'f' + 0xC3 + 0xA9));
}

TEST(ApClientCommand, TheChecksOfOkBeforeSending) {
  struct Case {
    bool on;
    std::string ssid, kind, key;
    uint32_t result;
  } cases[] = {
      {true, "Home;Net", "Disable", "", kApSsidWrongFormat},           // ";" (pasted)
      {true, std::string(33, 's'), "Disable", "", kApSsidWrongFormat},  // 33 bytes
      {true, std::string(32, 's'), "Disable", "", 0},
      {true, "Home", "WEP", "abcdef", kApKeyWrongFormat},               // 6 characters
      {true, "Home", "WEP", "abcde", 0},
      {true, "Home", "WEP", "0123456789", 0},
      {true, "Home", "WEP", "012345678g", kApKeyWrongFormat},           // 10: hexadecimal only
      {true, "Home", "WPA-AES", "1234567", kApKeyWrongFormat},          // 7
      {true, "Home", "WPA2-TKIP", "pass word!#%&*+-/=?@_", 0},
      {true, "Home", "WPA2-AES", "pass$word", kApKeyWrongFormat},       // "$" is not allowed
      {true, "Home", "WPA2-AES", std::string(64, 'g'), kApKeyWrongFormat},  // 64, not hexadecimal
      {true, "Home", "WPA2-AES", std::string(64, 'F'), 0},
      {true, "Home", "WPA2-AES", std::string(65, 'F'), kApKeyWrongFormat},
      // Switched off nothing is validated ... except a ";" that would add fields.
      {false, std::string(40, 's'), "WPA2-AES", "1", 0},
      {false, "a;b", "Disable", "", kApSsidWrongFormat},
      {false, "Home", "WPA2-AES", "key;CHANNEL=99", kApKeyWrongFormat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckApClientFields(c.on, c.ssid, c.kind, c.key), c.result) << c.on << " " << c.ssid << " " << c.kind
                                                                         << " " << c.key;
  }
}

TEST(ApClientKeys, RulesByKindAndLength) {
  struct Case {
    size_t length;
    int kind;
    std::string key;
    bool valid;
  } cases[] = {
      {5, 1, "ab cd", true},   {13, 1, "abcdefghijkl!", false}, {10, 1, "0a1B2c3D4e", true},
      {26, 1, std::string(26, 'z'), false}, {8, 1, "12345678", false}, {8, 5, "12345678", true},
      {7, 7, "1234567", false}, {64, 9, std::string(64, 'a'), true}, {64, 11, std::string(63, 'a') + "_", false},
      {63, 11, std::string(62, 'a') + "_", true}, {8, 3, "12345678", false}, {8, 0, "12345678", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateApKey(c.length, c.kind, c.key), c.valid) << c.kind << " " << c.key;
  EXPECT_TRUE(IsValidKeyText(4, "ab$%", 2) == false);
  EXPECT_TRUE(IsValidKeyText(2, "ab$%", 2)) << "only the first length bytes count";
  EXPECT_TRUE(IsValidKeyText(3, "$$$", 0)) << "other kinds allow everything";
}

TEST(ApClientReply, QueryReplyFillsTheState) {
  ApClientState s;
  ParseApClientReply("APCLIENT;SUPPORT=1;ONOFF=0;ESSID=Home Net;MODE=7;KEY=home-key-1;", s);
  EXPECT_TRUE(s.supported);
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.homeSsid, "Home Net");
  EXPECT_EQ(s.encryptionKind, "WPA2-AES");
  EXPECT_EQ(ApEncryptionEntry(s.encryptionKind), 3);
  EXPECT_EQ(s.key, "home-key-1");

  // Code 13 is none of the kinds; a short reply keeps what the last one left, but not the SSID.
  ParseApClientReply("x;=0;=1;;=13;", s);
  EXPECT_FALSE(s.supported);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.homeSsid, "");
  EXPECT_EQ(s.encryptionKind, "Disable");
  EXPECT_EQ(s.key, "home-key-1");
  // An empty reply (no answer, an older receiver) only empties the SSID.
  s.homeSsid = "Kept?";
  ParseApClientReply("", s);
  EXPECT_EQ(s.homeSsid, "");
  EXPECT_TRUE(s.enabled);
  // A last piece without ";" is no field; a field without "=" has an empty value.
  ParseApClientReply("x;1;1;Name;=3;=tail", s);
  EXPECT_TRUE(s.supported);
  EXPECT_EQ(s.homeSsid, "");
  EXPECT_EQ(s.encryptionKind, "WEP");
  EXPECT_EQ(s.key, "home-key-1");
}

TEST(ApClientReply, LongRepliesAreCutOnCharacterBoundaries) {
  ApClientState s;
  std::string e9;  // 40 x "é", 80 bytes
  for (int i = 0; i < 40; ++i) e9 += "\xC3\xA9";
  ParseApClientReply("x;=1;=1;=" + e9 + ";=7;=" + std::string(900, 'k') + ";", s);
  EXPECT_EQ(s.homeSsid.size(), 62u) << "63 bytes would split a character";
  EXPECT_EQ(s.homeSsid, e9.substr(0, 62));
  EXPECT_EQ(s.key, std::string(900, 'k'));
  // Past 1,023 bytes nothing is read: the key field is not closed within them.
  ParseApClientReply("x;=1;=1;=N;=7;=" + std::string(2000, 'q') + ";", s);
  EXPECT_EQ(s.homeSsid, "N");
  EXPECT_EQ(s.key, std::string(900, 'k'));
  ParseApClientReply("x;=1;=1;=N;=7;=" + std::string(1000, 'q') + ";", s);
  EXPECT_EQ(s.key, std::string(1000, 'q'));
  EXPECT_EQ(CutApKey(std::string(1030, 'k')).size(), 1023u);
  EXPECT_EQ(CutApSsid(e9).size(), 62u);
}

TEST(ApClientReply, SettingReplyRule) {
  const std::pair<const char*, bool> cases[] = {
      {"APCLIENT;RESULT=0;", true},  {"APCLIENT;0;", true},          // no "=": empty, reads 0
      {"APCLIENT;RESULT=;", true},   {"APCLIENT;RESULT=ok;", true},  // no leading digits: 0
      {"APCLIENT;RESULT=3;", false}, {"APCLIENT;RESULT=0", false},   // not closed by ";"
      {"", false},                   {"APCLIENT;", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckApClientReply(c.first), c.second) << c.first;
}

TEST(ApClientPick, EntriesAndTheEmptyDescription) {
  const struct {
    bool secured;
    int auth, cipher, entry;
  } cases[] = {{false, 7, 4, 0}, {true, 1, 0x101, 1}, {true, 4, 2, 4}, {true, 4, 4, 2},
               {true, 7, 2, 5},  {true, 7, 4, 3},     {true, 9, 4, 0}};
  for (const auto& c : cases) EXPECT_EQ(ApEncryptionEntryForNetwork(c.secured, c.auth, c.cipher), c.entry);
  std::vector<SAPInfo> shown(2);
  SAPInfo out{};
  EXPECT_FALSE(PickedAccessPoint(shown, -1, out)) << "OK without a row picks nothing";
  EXPECT_FALSE(PickedAccessPoint(shown, 2, out));
  EXPECT_TRUE(PickedAccessPoint(shown, 1, out));
  ApDescription empty;
  EXPECT_EQ(empty.ssid, "");
  EXPECT_EQ(empty.secured, 0);
  EXPECT_EQ(empty.auth, -1);
  EXPECT_EQ(empty.channel, -1);
}

TEST(ApClientFinish, AcceptedSetupStoresTheKeyProtectedAndTheProfilesGo) {
  hixtest::TempHome home;
  hixtest::WriteText(home.Data() + "/Norvu_TV_Sender/Dupleto_Sender.ini", "[Dupleto_Sender]\n");
  SenderSettings settings;
  ASSERT_TRUE(settings.LoadSettings());
  ProfileStore profiles;
  EXPECT_EQ(SaveAcceptedApClientSetup(profiles, settings, "Norvu-TV-1234", true, "home-key-123"), "home-key-123");
  const std::string file = hixtest::ReadText(plat::win::ToNarrow(profiles.Path()));
  EXPECT_NE(file.find("SSID=Norvu-TV-1234"), std::string::npos) << file;
  EXPECT_NE(file.find("WPAKey=hixdp1:"), std::string::npos) << file;
  EXPECT_EQ(file.find("home-key-123"), std::string::npos) << "stored protected";
  EXPECT_EQ(plat::win::ToNarrow(settings.ReadSetting(L"WifiKeyByTeskCipher")), "home-key-123");
  EXPECT_EQ(plat::win::ToNarrow(settings.ReadSetting(L"DeviceNameByTeskCipher")), "Norvu-TV-1234");
  EXPECT_EQ(hixtest::ReadText(plat::win::ToNarrow(settings.SettingsPath())).find("home-key-123"), std::string::npos);
  // Switched off the key is dropped.
  EXPECT_EQ(SaveAcceptedApClientSetup(profiles, settings, "Norvu-TV-1234", false, "home-key-123"), "");
  EXPECT_EQ(plat::win::ToNarrow(settings.ReadSetting(L"WifiKeyByTeskCipher")), "");
  FinishApClientSetupFiles(profiles);
  EXPECT_FALSE(plat::win::FileExists(plat::win::ToNarrow(profiles.Path())));

  const std::wstring text = ApClientFinishMessage();
  EXPECT_EQ(text.find(L"%s"), std::wstring::npos);
  size_t count = 0;
  for (size_t at = text.find(L"Norvu TV Sender-Dupleto"); at != std::wstring::npos;
       at = text.find(L"Norvu TV Sender-Dupleto", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u);
}

}  // namespace
