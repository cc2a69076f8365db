// The AP-client messages through the client facade to an emulated receiver
// (fixed command port, in a network namespace of the test's own): the query
// and its reply, the setting message as the receiver receives and checks it,
// acceptance and refusal, the reboot, and a reply longer than the page reads.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "ApClient.h"
#include "HixClient.h"
#include "ReceiverEmulator.h"

using namespace sender;

namespace {

class Connection : public ::testing::Test {
 protected:
  void SetUp() override {
    hixemu::ReceiverEmulator::Options o;
    o.address = "127.0.0.1";
    o.commandPort = 3268;
    rx = std::make_unique<hixemu::ReceiverEmulator>(o);
    rx->AcceptLogin("alice", "3141");
    in_addr a{};
    inet_pton(AF_INET, "127.0.0.1", &a);
    ASSERT_EQ(client.Login(a.s_addr, "alice", "3141"), 0);
  }
  std::string Send(const std::string& text) {
    std::string reply;
    EXPECT_EQ(client.ForwardMessage(kApClientMessageId, text, reply), 0) << text;
    return reply;
  }
  std::unique_ptr<hixemu::ReceiverEmulator> rx;
  HixClient client;
};

TEST_F(Connection, QuerySettingAndReboot) {
  rx->SetApClientQueryReply("APCLIENT;SUPPORT=1;ONOFF=1;ESSID=Home Net;MODE=11;KEY=home-key-123;");
  ApClientState state;
  ParseApClientReply(Send(kApClientQuery), state);
  EXPECT_TRUE(state.supported);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.homeSsid, "Home Net");
  EXPECT_EQ(state.encryptionKind, "WPA2-TKIP");
  EXPECT_EQ(state.key, "home-key-123");

  // Switched off with nothing: the receiver gets the known message, its sum holds.
  const std::string off = BuildApClientCommand("", "", 0, ApClientDescriptiveText("Disable", 0), 0);
  EXPECT_TRUE(CheckApClientReply(Send(off)));
  // Switched on with a picked network's channel.
  const std::string key = "home-key-123";
  const std::string on =
      BuildApClientCommand(key, "Caf\xC3\xA9 Net", 1, ApClientDescriptiveText("WPA2-TKIP", key.size()), 11);
  EXPECT_TRUE(CheckApClientReply(Send(on)));
  const auto settings = rx->ApClientSettings();
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].message,
            "6563;APCLIENT_ONOFF=0;APCLIENT_ESSID=;APCLIENT_ENCRYPT_MODE=0;APCLIENT_ENCRYPT_KEY=;CHANNEL=0;");
  EXPECT_TRUE(settings[0].sumOk);
  EXPECT_TRUE(settings[1].sumOk);
  const std::map<std::string, std::string> want = {{"APCLIENT_ONOFF", "1"},
                                                   {"APCLIENT_ESSID", "Caf\xC3\xA9 Net"},
                                                   {"APCLIENT_ENCRYPT_MODE", "11"},
                                                   {"APCLIENT_ENCRYPT_KEY", "home-key-123"},
                                                   {"CHANNEL", "11"}};
  EXPECT_EQ(settings[1].fields, want);

  Send(kApClientReboot);
  EXPECT_EQ(rx->Reboots(), 1);
}

TEST_F(Connection, RefusedAndMisSummedSettings) {
  rx->SetApClientSettingReply("APCLIENT;RESULT=3;");
  EXPECT_FALSE(CheckApClientReply(Send(BuildApClientCommand("", "", 0, "Disable", 0))));
  rx->SetApClientSettingReply("APCLIENT;RESULT=0;");
  // A message whose sum does not hold is refused by the receiver's own check.
  EXPECT_FALSE(CheckApClientReply(Send("6564;APCLIENT_ONOFF=0;APCLIENT_ESSID=;APCLIENT_ENCRYPT_MODE=0;"
                                       "APCLIENT_ENCRYPT_KEY=;CHANNEL=0;")));
  ASSERT_EQ(rx->ApClientSettings().size(), 2u);
  EXPECT_FALSE(rx->ApClientSettings()[1].sumOk);
  EXPECT_EQ(rx->Reboots(), 0);
}

TEST_F(Connection, AnOverLongQueryReplyIsReadUpToItsLimit) {
  rx->SetApClientQueryReply("APCLIENT;=1;=0;=Home;=7;=" + std::string(3000, 'k') + ";");
  ApClientState state;
  state.key = "before";
  const std::string reply = Send(kApClientQuery);
  EXPECT_EQ(reply.size(), 3026u) << "the library hands over the whole reply";
  ParseApClientReply(reply, state);
  EXPECT_EQ(state.homeSsid, "Home");
  EXPECT_EQ(state.encryptionKind, "WPA2-AES");
  EXPECT_EQ(state.key, "before") << "the key field ends beyond what is read";
}

}  // namespace
