// The access-point layer over a scripted Wi-Fi.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/hopline/Hopline.h"

namespace {

const char* kScript =
    "service 0\n"
    "windows-setting 1\n"
    "current HomeNet\n"
    "ap Intel(R) Wireless-N 7260|Norvu-TV-1234|80|1|6|4|11|\n"
    "ap Intel(R) Wireless-N 7260|Cafe Open|40|0|1|0|6|\n"
    "ap Intel(R) Wireless-N 7260|OldRouter|55|1|4|2|1|wepkey123\n"
    "join OldRouter|0\n"
    "profile Norvu-TV-1234\n";

class HoplineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hopline_logXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    logPath = tmpl;
    ASSERT_TRUE(wifi.LoadText(std::string(kScript) + "log " + logPath + "\n"));
    previous = plat::hopline::SetHoplineBackend(owned);
  }
  void TearDown() override {
    plat::hopline::SetHoplineBackend(previous);
    std::remove(logPath.c_str());
  }
  std::string Log() {
    std::ifstream in(logPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::shared_ptr<plat::hopline::ScriptedHoplineBackend> owned = std::make_shared<plat::hopline::ScriptedHoplineBackend>();
  plat::hopline::ScriptedHoplineBackend& wifi = *owned;
  std::shared_ptr<plat::hopline::HoplineBackend> previous;
  std::string logPath;
  const std::string adapter = "Intel(R) Wireless-N 7260";
};

TEST_F(HoplineTest, ListsTheNetworksInRangeAsWholeRecords) {
  CHopline h;
  EXPECT_EQ(h.GetWZCServiceStatus(), 0);
  EXPECT_EQ(h.GetWZCServiceWindowsSetting(0), 1);
  EXPECT_EQ(h.GetCurrrentHoplineName(), "HomeNet");
  APList list;
  EXPECT_EQ(h.ListAP(list, 1), 3);
  ASSERT_EQ(list.GetCount(), 3);
  SAPInfo info;
  ASSERT_TRUE(list.GetAt(0, info));
  EXPECT_STREQ(info.name, "Norvu-TV-1234");
  EXPECT_STREQ(info.secondName, adapter.c_str());
  EXPECT_EQ(info.signal, 80);
  EXPECT_EQ(info.secured, 1);
  SAPInfo copy;
  std::memcpy(&copy, &info, sizeof info);  // users copy the record whole
  EXPECT_STREQ(copy.name, "Norvu-TV-1234");
  EXPECT_EQ(list[1].secured, 0);
  EXPECT_FALSE(list.GetAt(3, info));
  EXPECT_FALSE(list.GetAt(-1, info));
}

TEST_F(HoplineTest, QueriesTakeTheAdapterAndTheSsidTogether) {
  CHopline h;
  struct Case {
    std::string adapter, ssid;
    int auth, channel, cipher;
    std::string key;
  } cases[] = {
      {adapter, "Norvu-TV-1234", 6, 11, 4, ""},
      {adapter, "OldRouter", 4, 1, 2, "wepkey123"},
      {"Other adapter", "OldRouter", HOPLINE_ERR_NOT_FOUND, HOPLINE_ERR_NOT_FOUND, HOPLINE_ERR_NOT_FOUND, ""},
      {adapter, "Nowhere", HOPLINE_ERR_NOT_FOUND, HOPLINE_ERR_NOT_FOUND, HOPLINE_ERR_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.GetAvailableNetworkAuth(c.adapter, c.ssid), c.auth) << c.ssid;
    EXPECT_EQ(h.GetAvailableNetworkChannel(c.adapter, c.ssid), c.channel) << c.ssid;
    EXPECT_EQ(h.GetAvailableNetworkCipher(c.adapter, c.ssid), c.cipher) << c.ssid;
    EXPECT_EQ(h.GetWEPKey(c.adapter, c.ssid), c.key) << c.ssid;
  }
}

TEST_F(HoplineTest, JoinAndRestoreTheNetworkBefore) {
  {
    CHopline h;
    EXPECT_LT(h.Hopline(adapter, "Norvu-TV-1234", "", 6), 0);  // secured, no key
    EXPECT_EQ(h.Hopline(adapter, "OldRouter", "wepkey123", 4), 0);  // scripted: nothing joined
    EXPECT_LT(h.Hopline(adapter, "Nowhere", "k", 6), 0);
    EXPECT_EQ(h.GetCurrrentHoplineName(), "HomeNet");
    EXPECT_EQ(h.RestoreService(), 0);  // nothing changed, nothing to restore
  }
  CHopline h;
  EXPECT_GT(h.Hopline(adapter, "Norvu-TV-1234", "s3cret-key", 6), 0);
  EXPECT_EQ(h.m_strHoplineName, "Norvu-TV-1234");
  EXPECT_EQ(h.GetCurrrentHoplineName(), "Norvu-TV-1234");
  EXPECT_GT(h.Hopline(adapter, "Cafe Open", "", 1), 0);
  EXPECT_EQ(h.GetCurrrentHoplineName(), "Cafe Open");
  // Back to the network from before the first join.
  EXPECT_GT(h.RestoreService(), 0);
  EXPECT_EQ(h.GetCurrrentHoplineName(), "HomeNet");
  const std::string log = Log();
  EXPECT_NE(log.find("join " + adapter + "|Norvu-TV-1234|key:10|auth:6 -> 1"), std::string::npos) << log;
  EXPECT_NE(log.find("rejoin HomeNet"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the key was written down";
}

TEST_F(HoplineTest, FixedProfileIsRemovedOnlyWithTheFixedKey) {
  CHopline h;
  const std::string& key = plat::hopline::DefaultFixProfileKey();
  EXPECT_EQ(key.size(), 48u);
  EXPECT_EQ(h.DeleteFixProfile("Norvu-TV-1234", key.substr(1)), HOPLINE_ERR_BAD_KEY);
  EXPECT_EQ(h.DeleteFixProfile("Norvu-TV-1234", key), 1);
  EXPECT_EQ(h.DeleteFixProfile("Norvu-TV-1234", key), 0);
}

TEST(HoplineDefault, WithoutAScriptThereIsNoWifiToTouch) {
  unsetenv("HIX_HOPLINE_SCRIPT");
  plat::hopline::SetHoplineBackend(nullptr);
  CHopline h;
  EXPECT_LT(h.GetWZCServiceStatus(), 0);
  EXPECT_LT(h.GetWZCServiceWindowsSetting(0), 0);
  APList list;
  EXPECT_LT(h.ListAP(list, 1), 0);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_LT(h.Hopline("a", "b", "c", 6), 0);
  EXPECT_EQ(h.GetCurrrentHoplineName(), "");
}

TEST(HoplineDefault, TheScriptNamedByTheEnvironmentIsUsed) {
  char tmpl[] = "/tmp/hopline_scriptXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(tmpl) << "current Elsewhere\nap wlan0|Lab|70|0|1|0|3|\n";
  setenv("HIX_HOPLINE_SCRIPT", tmpl, 1);
  plat::hopline::SetHoplineBackend(nullptr);
  CHopline h;
  EXPECT_EQ(h.GetCurrrentHoplineName(), "Elsewhere");
  APList list;
  EXPECT_EQ(h.ListAP(list, 1), 1);
  unsetenv("HIX_HOPLINE_SCRIPT");
  plat::hopline::SetHoplineBackend(nullptr);
  std::remove(tmpl);
}

TEST(HoplineScript, MalformedStatementsAreRefused) {
  const char* bad[] = {"service x\n", "ap only|two\n", "join Net\n", "frobnicate 1\n", "ap a|b|x|0|1|0|3|\n"};
  for (const char* text : bad) {
    std::shared_ptr<plat::hopline::ScriptedHoplineBackend> owned = std::make_shared<plat::hopline::ScriptedHoplineBackend>();
  plat::hopline::ScriptedHoplineBackend& wifi = *owned;
  std::shared_ptr<plat::hopline::HoplineBackend> previous;
    EXPECT_FALSE(wifi.LoadText(text)) << text;
  }
}

}  // namespace
