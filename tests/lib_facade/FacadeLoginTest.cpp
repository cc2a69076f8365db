// Connection and login of the facade against emulated receivers on the fixed
// command port, in a network namespace: the login answers, the default login
// code, supervisor logins, repeated logins with the same and with other
// credentials, a login to another receiver, the requests' result rules, the
// busy rule for calls re-entered from the message pump, and the connection log.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EventSide.h"
#include "FacadeFixture.h"
#include "platform/win/Text.h"
#include "platform/win/MessagePump.h"

using facadetest::Addr;
using facadetest::Codes;
using facadetest::MakeReceiver;
using facadetest::TestFacade;
using hixemu::ReceiverEmulator;
using hixemu::ReceiverProfile;

namespace {

const char* kHost = "127.0.0.1";

struct LoginCase {
  const char* name;
  bool defaultCode;  // the receiver takes the built-in default code
  bool inUse;
  const char* acceptUser;
  const char* acceptPassword;  // "" with defaultCode: the default code
  const char* user;
  const char* password;
  int expected;
  const char* sentPassword;  // what the receiver must have seen
};

class LoginResultTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginResultTest, AnswerAndWire) {
  const LoginCase& c = GetParam();
  ReceiverProfile profile;
  profile.defaultCode = c.defaultCode;
  auto rx = MakeReceiver(kHost, profile);
  ASSERT_TRUE(rx->Command().Peer().Listening());
  const std::string code = HixClient::GetDefaultLoginCode();
  rx->AcceptLogin(c.acceptUser, *c.acceptPassword != '\0' ? c.acceptPassword : code);
  rx->SetInUse(c.inUse);

  TestFacade f;
  facadetest::TempLog log;
  ASSERT_EQ(f.SetLog(log.Path(), LOG_DEBUG, false), 0);
  EXPECT_EQ(f.Login(Addr(kHost), c.user, c.password), c.expected);
  const auto logins = rx->Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].user, c.user);
  EXPECT_EQ(logins[0].password, *c.sentPassword != '\0' ? c.sentPassword : code);
  if (c.expected == 0) {
    EXPECT_NE(f.GetStatus(), 200);
    EXPECT_EQ(f.GetConnectedAddress(), Addr(kHost));
    EXPECT_EQ(rx->RequestCodes(), (std::vector<uint8_t>{0x90, 0x84, 0x80})) << Codes(rx->RequestCodes());
  } else {
    EXPECT_EQ(f.GetStatus(), 200) << "a failed login closes the connection it built";
    EXPECT_EQ(f.GetConnectedAddress(), 0u);
    EXPECT_TRUE(rx->Command().Peer().WaitAllClosed(2000));
    const std::wstring text = f.GetErrorString();
    EXPECT_NE(text.find(plat::win::ToWide(c.user)), std::wstring::npos) << plat::win::ToNarrow(text);
    EXPECT_EQ(text.find(plat::win::ToWide(c.password)), std::wstring::npos) << "no password in the error text";
  }
  // Neither the caller's password nor the default code reaches the log.
  // A code is digits: it counts only where it stands alone, not inside a longer number
  // such as the emulator's random image port.
  const std::string t = log.Text();
  EXPECT_FALSE(facadetest::HoldsCode(t, c.password)) << t;
  EXPECT_FALSE(facadetest::HoldsCode(t, code)) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginResultTest,
    ::testing::Values(
        LoginCase{"Accepted", false, false, "alice", "3141", "alice", "3141", 0, "3141"},
        LoginCase{"Refused", false, false, "alice", "3141", "alice", "2718", HIXERR_LOGIN_REJECTED, "2718"},
        LoginCase{"InUse", false, true, "alice", "3141", "alice", "3141", HIXERR_ALREADY_LOGGED_IN, "3141"},
        LoginCase{"DefaultCodeReplacesTheCallers", true, false, "bob", "", "bob", "9999", 0, ""},
        LoginCase{"DefaultCodeRefused", true, false, "carol", "", "bob", "5555", HIXERR_LOGIN_REJECTED, ""}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST(LoginTest, SupervisorLogsInWithTheDefaultCodeAfterItsPassword) {
  auto rx = MakeReceiver(kHost, ReceiverProfile{});
  rx->SetSupervisorPassword("s3cret-super");
  rx->AcceptLogin("supervisor", HixClient::GetDefaultLoginCode());
  TestFacade f;
  EXPECT_EQ(f.SupervisorLogin(Addr(kHost), "wrong"), HIXERR_LOGIN_REJECTED);
  EXPECT_EQ(f.GetStatus(), 200);
  EXPECT_EQ(f.SupervisorLogin(Addr(kHost), "s3cret-super"), 0);
  const auto logins = rx->Logins();
  ASSERT_EQ(logins.size(), 3u);
  EXPECT_TRUE(logins[0].supervisor);
  EXPECT_TRUE(logins[1].supervisor);
  EXPECT_EQ(logins[1].password, "s3cret-super");
  EXPECT_FALSE(logins[2].supervisor);
  EXPECT_EQ(logins[2].user, "supervisor");
  EXPECT_EQ(logins[2].password, HixClient::GetDefaultLoginCode());
}

TEST(LoginTest, SameCredentialsAgainSendNothingOtherCredentialsAreChecked) {
  auto rx = MakeReceiver(kHost, ReceiverProfile{});
  rx->AcceptLogin("alice", "1111");
  TestFacade f;
  ASSERT_EQ(f.Login(Addr(kHost), "alice", "1111"), 0);
  const size_t before = rx->RequestCodes().size();
  EXPECT_EQ(f.Login(Addr(kHost), "alice", "1111"), 0);
  EXPECT_EQ(rx->RequestCodes().size(), before) << "a repeated login sends no request";

  // Another user on the same receiver is not let through on alice's login.
  EXPECT_EQ(f.Login(Addr(kHost), "mallory", "1111"), HIXERR_LOGIN_REJECTED);
  EXPECT_EQ(f.GetStatus(), 200);
  EXPECT_EQ(f.Login(Addr(kHost), "alice", "2222"), HIXERR_LOGIN_REJECTED);
  const auto logins = rx->Logins();
  ASSERT_EQ(logins.size(), 3u);
  EXPECT_EQ(logins[1].user, "mallory");
  EXPECT_EQ(logins[2].password, "2222");
  EXPECT_EQ(f.Login(Addr(kHost), "alice", "1111"), 0);
}

TEST(LoginTest, AnotherReceiverLogsOutFirst) {
  auto rx1 = MakeReceiver("127.0.0.1", ReceiverProfile{});
  auto rx2 = MakeReceiver("127.0.0.2", ReceiverProfile{});
  rx1->AcceptLogin("u", "1");
  rx2->AcceptLogin("u", "2");
  TestFacade f;
  ASSERT_EQ(f.Login(Addr("127.0.0.1"), "u", "1"), 0);
  ASSERT_EQ(f.Login(Addr("127.0.0.2"), "u", "2"), 0);
  EXPECT_TRUE(rx1->Command().Peer().WaitAllClosed(2000)) << "the first receiver's channel is closed";
  EXPECT_EQ(f.GetConnectedAddress(), Addr("127.0.0.2"));
}

TEST(LoginTest, NoReceiverGivesTheChannelsError) {
  TestFacade f;
  const int r = f.Login(Addr("127.0.0.3"), "u", "p");
  EXPECT_LT(r, 0);
  EXPECT_EQ(f.GetErrorCode(), r);
  EXPECT_EQ(f.GetStatus(), 200);
}

TEST(RequestTest, ResultRules) {
  ReceiverProfile old;
  old.version = 0x11E;
  auto rx = MakeReceiver(kHost, old);
  rx->AcceptLogin("u", "p");
  TestFacade f;
  ASSERT_EQ(f.Login(Addr(kHost), "u", "p"), 0);

  std::string reply;
  EXPECT_EQ(f.ForwardMessage(7, std::string("12;$REBOOT;"), reply), HIXERR_RECEIVER_TOO_OLD);
  EXPECT_NE(f.GetErrorString().find(L"ForwardMessage"), std::wstring::npos);

  rx->Command().Answer(0x96, {{"result", hixemu::Num(0)}});
  EXPECT_EQ(f.ChangeValue("name", "value", 2), HIXERR_CHANGE_VALUE);
  rx->Command().Answer(0x96, {{"result", hixemu::Num(1)}});
  EXPECT_EQ(f.ChangeValue("name", "value", 2), 1);

  rx->Command().Answer(0x82, {{"status", hixemu::Str("\x05\x06")}});
  uint8_t status[2] = {};
  EXPECT_EQ(f.GetDeviceStatus(status), 0);
  EXPECT_EQ(status[0], 5);
  EXPECT_EQ(status[1], 6);

  EXPECT_GE(f.GetNetworkQuality(), 0);
  f.SetPreBufTime(500);
  EXPECT_EQ(f.GetNetworkQuality(), HIXERR_PREBUF_QUALITY) << "no quality figure with pre-buffering before 0x121";

  DevAnnounce a;
  EXPECT_EQ(f.ConnectToDeviceThruIP(Addr(kHost), a, 2), 0) << "over the open channel";
  EXPECT_EQ(a.ProtocolVersion(), 0x11E);
  EXPECT_EQ(rx->Command().Peer().Connections(), 1);
}

TEST(RequestTest, ConnectToDeviceThruIPWithATemporaryChannel) {
  ReceiverProfile p;
  p.name = "Living Room";
  p.defaultCode = true;
  auto rx = MakeReceiver(kHost, p);
  TestFacade f;
  DevAnnounce a;
  ASSERT_EQ(f.ConnectToDeviceThruIP(Addr(kHost), a, 2), 0);
  EXPECT_EQ(a.Name(), "Living Room");
  EXPECT_TRUE(a.TakesDefaultCode());
  EXPECT_TRUE(rx->Command().Peer().WaitAllClosed(2000)) << "the temporary channel is closed again";
  EXPECT_EQ(f.GetStatus(), 200);

  rx->Command().Silent(0x90);
  EXPECT_EQ(f.ConnectToDeviceThruIP(Addr(kHost), a, 2), HIXERR_NO_RESPONSE) << "the request's error survives the close";
}

// A window-message pump that calls the facade again while a request waits:
// every such call is a harmless no-op with code 0.
TEST(ReentryTest, CallsFromThePumpDoNothing) {
  auto rx = MakeReceiver(kHost, ReceiverProfile{});
  rx->AcceptLogin("u", "p");
  TestFacade f;
  ASSERT_EQ(f.Login(Addr(kHost), "u", "p"), 0);
  rx->Command().Answer(0x82, {{"status", hixemu::Str("\x01\x02")}}, 400);

  std::atomic<int> calls{0};
  std::vector<int> results;
  std::vector<int> codes;
  bool busySeen = false;
  plat::win::SetThreadPumpHook([&](plat::win::PumpFilter) {
    if (calls.fetch_add(1) != 0) return;
    busySeen = f.IsBusy();
    results.push_back(f.Login(Addr("127.0.0.2"), "other", "x"));
    results.push_back(f.StartPlayImage(0x80));
    results.push_back(f.StopPlayImage());
    results.push_back(f.StopAll());
    uint8_t s[2];
    results.push_back(f.GetDeviceStatus(s));
    codes.push_back(f.GetErrorCode());
    f.Logout();
  });
  const size_t before = rx->RequestCodes().size();
  uint8_t status[2] = {};
  const int r = f.GetDeviceStatus(status);
  plat::win::SetThreadPumpHook(nullptr);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(status[1], 2);
  ASSERT_GT(calls.load(), 0) << "the pump ran during the wait";
  EXPECT_TRUE(busySeen);
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(codes, std::vector<int>{0});
  EXPECT_EQ(rx->RequestCodes().size(), before + 1) << Codes(rx->RequestCodes());
  EXPECT_EQ(f.GetConnectedAddress(), Addr(kHost)) << "the re-entered logout did nothing";
  EXPECT_NE(f.GetStatus(), 200);
}

TEST(LogTest, ConnectionLogHasBannersAndNoPassword) {
  auto rx = MakeReceiver(kHost, ReceiverProfile{});
  rx->AcceptLogin("logger", "P4ssw0rd");
  facadetest::TempLog log;
  {
    TestFacade f;
    ASSERT_EQ(f.SetLog(log.Path(), LOG_DEBUG, false), 0);
    ASSERT_EQ(f.Login(Addr(kHost), "logger", "P4ssw0rd"), 0);
    EXPECT_EQ(f.Login(Addr(kHost), "logger", "Wr0ngPass"), HIXERR_LOGIN_REJECTED);
  }
  const std::string t = log.Text();
  EXPECT_NE(t.find("======== Begin HixClient Log ========"), std::string::npos) << t;
  EXPECT_NE(t.find("LoginImpl 0 127.0.0.1 logger"), std::string::npos) << t;
  EXPECT_NE(t.find("Device Protocol Version 0x01 0x21"), std::string::npos) << t;
  EXPECT_NE(t.find("xxxx"), std::string::npos) << "the rejected login's error shows the mask";
  EXPECT_EQ(t.find("P4ssw0rd"), std::string::npos);
  EXPECT_EQ(t.find("Wr0ngPass"), std::string::npos);
  const size_t end = t.find("======== End HixClient Log ========");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(t.find("LoginImpl", end), std::string::npos) << "the end banner is the last word";
}

// The receiver's start event on a connection without an accepted login is
// refused and starts nothing.
TEST(EventTest, StartEventWithoutLoginStartsNothing) {
  auto rx = MakeReceiver(kHost, ReceiverProfile{});
  rx->AcceptLogin("u", "p");
  rx->Command().Silent(0x80);  // the capabilities never come: the channel stays, the login fails
  TestFacade f;
  EXPECT_EQ(f.Login(Addr(kHost), "u", "p"), HIXERR_NO_RESPONSE);
  ASSERT_NE(f.GetStatus(), 200);
  ASSERT_EQ(f.GetConnectedAddress(), 0u);
  const size_t before = rx->RequestCodes().size();
  ASSERT_TRUE(rx->SendEvent(0x86, std::string(1, '\x80')));
  ASSERT_TRUE(hixemu::WaitRecords(rx->Command().Peer(),
                                  [](const std::vector<hixemu::Record>& rs) {
                                    return !hixemu::FramesWithCode(rs, 0x87).empty();
                                  },
                                  3000));
  const auto acks = hixemu::FramesWithCode(rx->Command().Peer().Records(), 0x87);
  EXPECT_EQ(acks.back().data, std::string(1, '\0')) << "refused";
  EXPECT_EQ(rx->RequestCodes().size(), before) << Codes(rx->RequestCodes());
}

}  // namespace
