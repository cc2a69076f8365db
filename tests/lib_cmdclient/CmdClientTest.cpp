// The command client against the emulated receiver: the bytes of every request
// on the wire (parsed strictly by the shared command table), the decoded
// answers, the play-state bookkeeping and the time-out paths.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "CmdClient.h"
#include "TestLog.h"
#include "CmdEvents.h"
#include "CommandReceiver.h"
#include "DiscoveryResponder.h"
#include "platform/win/MessagePump.h"

using hixemu::Num;
using hixemu::Str;
using hixemu::Values;

namespace {

using LogFile = hixtest::TestLog;

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

class CmdClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.SetLogger(log.logger());
    client.SetIpcPort(0);  // never the fixed port outside a namespace
    ASSERT_EQ(0, client.OpenConnect("127.0.0.1", {rx.Port()}, 5));
  }
  void TearDown() override {
    client.CloseConnect();
    EXPECT_TRUE(rx.Violations().empty()) << Join(rx.Violations());
  }
  // Asserts that nothing went out since `before` requests: the next request seen is a marker.
  void ExpectNothingSentSince(size_t before) {
    uint8_t key[4];
    ASSERT_EQ(0, client.GetKey(key));
    auto requests = rx.Requests();
    ASSERT_EQ(before + 1, requests.size());
    EXPECT_EQ(0xB2, requests.back().code);
  }

  hixemu::CommandReceiver rx;
  LogFile log;
  CmdClient client;
};

const std::string kUrl = "http://10.0.0.1:8000/movie.mp4";

// One request: what the client is asked, what must arrive, what the receiver answers,
// what the call returns and which play state it leaves.
struct RequestCase {
  const char* name;
  int stateBefore;
  std::function<int(CmdClient&)> call;
  uint8_t code;
  Values wire;          // the fields that must arrive (others zero)
  Values answer;        // the receiver's answer
  int result;
  int stateAfter;
};

TEST_F(CmdClientTest, EveryRequestOnTheWire) {
  DeviceCap cap;
  uint8_t status[2] = {};
  DevAnnounce announce;
  std::string value, reply;
  uint8_t key[4] = {};
  uint16_t w = 1280, h = 720;
  uint8_t depth = 24, format = 4;
  const uint8_t stopStatus[4] = {1, 2, 3, 4};
  hixemu::Announcement ann;
  ann.commandPort = 3268;
  ann.imagePort = 515;
  ann.videoPort = 8000;
  ann.fourth = 7;
  ann.name = "Box";
  ann.text = "firmware 1.2";
  ann.version = 0x011B;
  ann.address = 0x04030201;

  std::string userField = std::string("alice") + std::string(43, '\0');
  std::string loginLiteral = userField + std::string("\x7f\x00\x00\x01", 4) + std::string("12345678", 8);

  const std::vector<RequestCase> cases = {
      {"GetDeviceCap", 0, [&](CmdClient& c) { return c.GetDeviceCap(cap); }, 0x80, {},
       {{"w", Num(1920)}, {"h", Num(1080)}, {"bpp", Num(16)}, {"format", Str("565")}, {"iw", Num(1280)},
        {"ih", Num(720)}, {"iabpp", Num(24)}, {"fbf", Num(0x8F)}, {"abpp", Num(32)}, {"prebufMode", Num(2)},
        {"fbf2", Num(0x04)}, {"fps", Num(30)}, {"maxVol", Num(100)}, {"curVol", Num(40)},
        {"formats", Str("\x04\x02")}, {"extra", Num(9)}, {"records", Str(std::string(20, 'r'))},
        {"tail", Str(std::string(256, 't'))}},
       0, 0},
      {"GetDeviceStatus", 0, [&](CmdClient& c) { return c.GetDeviceStatus(status); }, 0x82, {},
       {{"status", Str("\x05\x06")}}, 0, 0},
      {"Login", 0, [&](CmdClient& c) { return c.Login("alice", "1234567890"); }, 0x84, {}, {{"result", Num(1)}}, 1, 0},
      {"StartPlayImage", 0, [](CmdClient& c) { return c.StartPlayImage(0x80); }, 0x86, {{"split", Num(0x80)}},
       {{"result", Num(1)}}, 1, 1},
      {"StartPlayImage refused", 0, [](CmdClient& c) { return c.StartPlayImage(0x80); }, 0x86, {{"split", Num(0x80)}},
       {{"result", Num(0)}}, 0, 0},
      {"StartPlayAckImage", 0, [](CmdClient& c) { return c.StartPlayAckImage(2); }, 0x8C, {{"split", Num(2)}},
       {{"result", Num(1)}}, 1, 1},
      {"StopPlayImage", 1, [](CmdClient& c) { return c.StopPlayImage(0x80, false); }, 0x88, {{"split", Num(0x80)}},
       {{"result", Num(1)}}, 1, 0},
      {"StopPlayImage forced when idle", 0, [](CmdClient& c) { return c.StopPlayImage(3, true); }, 0x88,
       {{"split", Num(3)}}, {{"result", Num(1)}}, 1, 0},
      {"StopPlayImage refused", 2, [](CmdClient& c) { return c.StopPlayImage(0x80, false); }, 0x88,
       {{"split", Num(0x80)}}, {{"result", Num(0)}}, 0, 2},
      {"CheckNCC", 1, [](CmdClient& c) { return c.CheckNCC(); }, 0x8A, {}, {{"result", Num(255)}}, 255, 1},
      {"SetPreBufTime", 0, [](CmdClient& c) { return c.SetPreBufTime(1000, false); }, 0x8E,
       {{"milliseconds", Num(1000)}}, {{"result", Num(1)}}, 1, 0},
      {"ConnectToDeviceThruIP", 0, [&](CmdClient& c) { return c.ConnectToDeviceThruIP(announce); }, 0x90, {},
       {{"announce", Str(ann.Encode())}}, 0, 0},
      {"PausePlayImage", 1, [](CmdClient& c) { return c.PausePlayImage(1); }, 0x94, {{"split", Num(1)}},
       {{"result", Num(1)}}, 1, 2},
      {"ChangeValue", 0, [](CmdClient& c) { return c.ChangeValue("name", std::string("v\0x", 3), 7); }, 0x96,
       {{"name", Str("name")}, {"value", Str(std::string("v\0x", 3))}}, {{"result", Num(1)}}, 1, 0},
      {"GetValue", 0, [&](CmdClient& c) { return c.GetValue("volume", value, 3); }, 0x98, {{"name", Str("volume")}},
       {{"value", Str("42")}}, 0, 0},
      {"HideScreen", 0, [](CmdClient& c) { return c.HideScreen(0x80); }, 0x9C, {{"value", Num(0x80)}},
       {{"result", Num(1)}}, 1, 0},
      {"TestPort", 0, [](CmdClient& c) { return c.TestPort(8080); }, 0x9E, {}, {{"first", Num(9)}, {"result", Num(2)}},
       2, 0},
      {"PlayVideo", 0, [](CmdClient& c) { return c.PlayVideo(0, 3, kUrl); }, 0xA0,
       {{"byte1", Num(0)}, {"byte2", Num(3)}, {"urlLength", Num(kUrl.size())}, {"url", Str(kUrl)}},
       {{"result", Num(2)}}, 2, 3},
      {"StopVideo", 3, [&](CmdClient& c) { return c.StopVideo(5, kUrl, stopStatus); }, 0xA2,
       {{"byte", Num(5)}, {"url", Str(kUrl)}, {"status", Str("\x01\x02\x03\x04")}}, {{"result", Num(1)}}, 1, 0},
      {"StopVideo refused", 4, [&](CmdClient& c) { return c.StopVideo(0, kUrl, stopStatus); }, 0xA2,
       {{"byte", Num(0)}, {"url", Str(kUrl)}, {"status", Str("\x01\x02\x03\x04")}}, {{"result", Num(0)}}, 0, 4},
      {"PauseVideo", 3, [](CmdClient& c) { return c.PauseVideo(1, kUrl); }, 0xA4, {{"byte", Num(1)}, {"url", Str(kUrl)}},
       {{"result", Num(1)}}, 1, 4},
      {"PauseVideo resumes", 4, [](CmdClient& c) { return c.PauseVideo(1, kUrl); }, 0xA4,
       {{"byte", Num(1)}, {"url", Str(kUrl)}}, {{"result", Num(1)}}, 1, 3},
      {"SetVideoVol", 3, [](CmdClient& c) { return c.SetVideoVol(50); }, 0xA8, {{"volume", Num(50)}},
       {{"result", Num(1)}}, 1, 3},
      {"SeekVideo", 3, [](CmdClient& c) { return c.SeekVideo(0, 0x01020304, "u"); }, 0xAA, {}, {{"result", Num(1)}}, 1,
       3},
      {"GetVideoPos", 3, [](CmdClient& c) { return c.GetVideoPos(); }, 0xAC, {}, {{"position", Num(123456)}}, 123456,
       3},
      {"GetVideoPos negative", 3, [](CmdClient& c) { return c.GetVideoPos(); }, 0xAC, {},
       {{"position", Num(0xFFFFFFFF)}}, HIXERR_VIDEO_POSITION, 3},
      {"PlayAudio", 0, [](CmdClient& c) { return c.PlayAudio(kUrl, 0, true); }, 0xAE,
       {{"value", Num(0)}, {"url", Str(kUrl)}, {"flag", Num(1)}}, {{"result", Num(1)}}, 1, 3},
      {"SupervisorLogin", 0, [](CmdClient& c) { return c.SupervisorLogin("a-long-supervisor-secret"); }, 0xB0,
       {{"password", Str("a-long-supervisor-se")}}, {{"result", Num(1)}}, 1, 0},
      {"GetKey", 0, [&](CmdClient& c) { return c.GetKey(key); }, 0xB2, {}, {{"key", Str("\x0A\x0B\x0C\x0D")}}, 0, 0},
      {"ClearScreen", 1, [](CmdClient& c) { return c.ClearScreen(2, 4); }, 0xB6, {{"split", Num(2)}},
       {{"result", Num(1)}}, 1, 1},
      {"GetVideoDuration", 3, [](CmdClient& c) { return c.GetVideoDuration(); }, 0xB8, {}, {{"duration", Num(5000)}},
       5000, 3},
      {"GetVideoDuration negative", 3, [](CmdClient& c) { return c.GetVideoDuration(); }, 0xB8, {},
       {{"duration", Num(0x80000000)}}, HIXERR_VIDEO_DURATION, 3},
      {"SetFrameBuffer", 1, [&](CmdClient& c) { return c.SetFrameBuffer(w, h, depth, format, true); }, 0xBA,
       {{"width", Num(1280)}, {"height", Num(720)}, {"depth", Num(24)}, {"format", Num(4)}, {"flags", Num(1)}},
       {{"width", Num(1024)}, {"height", Num(768)}, {"depth", Num(16)}, {"format", Num(2)}, {"flags", Num(0)}}, 0, 1},
      {"ForwardMessage", 0, [&](CmdClient& c) { return c.ForwardMessage(7, std::string("hello"), reply); }, 0xC0,
       {{"id", Num(7)}, {"data", Str("hello")}}, {{"reply", Str("abc")}}, 0, 0},
  };

  // Requests whose time-out the caller chooses or that follows the alive time-out.
  const std::map<std::string, int> timeouts = {{"ChangeValue", 7}, {"GetValue", 3}, {"PlayAudio", 15}, {"ClearScreen", 4}};
  // Exact bytes written out by hand, independent of the table.
  const std::map<std::string, std::string> literals = {
      {"Login", loginLiteral},
      {"TestPort", std::string("\xA0\x1F\x90", 3)},
      {"SeekVideo", std::string("\x00\x04\x03\x02\x01\x00\x00\x00\x00\x01\x00u", 12)},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string literal = literals.count(c.name) ? literals.at(c.name) : std::string();
    const hixemu::CommandEntry* entry = hixemu::FindRequest(c.code);
    ASSERT_NE(nullptr, entry);
    client.SetPlayState(c.stateBefore);
    rx.AnswerOnce(c.code, c.answer);
    const size_t before = rx.Requests().size();
    const int timeout = entry->timeoutSeconds > 0 ? entry->timeoutSeconds : timeouts.at(c.name);
    char line[160];
    std::snprintf(line, sizeof line, "Req:0x%02X Ans:0x%02X %s size:", c.code, c.code + 1, entry->operation);
    const int linesBefore = log.Count(line);
    const std::string timeoutText = " 1 timeout:" + std::to_string(timeout) + " ";
    const int timeoutLinesBefore = log.Count(timeoutText);

    EXPECT_EQ(c.result, c.call(client));
    EXPECT_EQ(c.result, client.GetErrorCode());
    EXPECT_EQ(c.stateAfter, client.GetPlayState());

    auto requests = rx.Requests();
    ASSERT_EQ(before + 1, requests.size());
    const auto& got = requests.back();
    EXPECT_EQ(c.code, got.code);
    EXPECT_TRUE(got.parsed.ok) << got.parsed.error;
    const std::string expected = literal.empty() ? hixemu::BuildLayout(entry->requestLayout, c.wire) : literal;
    EXPECT_EQ(Hex(expected), Hex(got.params));
    // The time-out shows in the channel's request line.
    EXPECT_EQ(linesBefore + 1, log.Count(line));
    EXPECT_EQ(timeoutLinesBefore + 1, log.Count(timeoutText));
  }

  // Decoded answers.
  EXPECT_EQ(1920, cap.Width());
  EXPECT_EQ(1080, cap.Height());
  EXPECT_EQ(16, cap.Bpp());
  EXPECT_EQ("565", cap.PixelFormat());
  EXPECT_EQ(1280, cap.ImageWidth());
  EXPECT_EQ(720, cap.ImageHeight());
  EXPECT_EQ(24, cap.ImageBpp());
  EXPECT_EQ(0x8F, cap.Fbf());
  EXPECT_EQ(32, cap.Abpp());
  EXPECT_EQ(2, cap.PreBufMode());
  EXPECT_EQ(0x04, cap.Fbf2());
  EXPECT_EQ(30, cap.Fps());
  EXPECT_EQ(100, cap.MaxVolume());
  EXPECT_EQ(40, cap.CurVolume());
  EXPECT_EQ((std::vector<uint8_t>{4, 2}), cap.formats);
  EXPECT_EQ(9, cap.extra);
  ASSERT_EQ(1u, cap.records.size());
  EXPECT_EQ('r', cap.records[0][19]);
  EXPECT_EQ('t', cap.tail[255]);
  EXPECT_EQ(0x8F, client.GetFeatureFlags());
  EXPECT_EQ(0x04, client.GetFeatureFlags2());
  EXPECT_EQ(5, status[0]);
  EXPECT_EQ(6, status[1]);
  EXPECT_EQ(3268, announce.CommandPort());
  EXPECT_EQ(8000, announce.VideoPort());
  EXPECT_EQ(7, announce.FourthValue());
  EXPECT_EQ(htonl(INADDR_LOOPBACK), announce.Address());
  EXPECT_EQ(0x011B, client.GetProtocolVersion());
  EXPECT_EQ(1000, client.GetPreBufTime());  // kept for receivers of 0x11B on
  EXPECT_EQ(std::string("42") + std::string(30, '\0'), value);
  EXPECT_EQ(std::string("\x0A\x0B\x0C\x0D"), std::string(reinterpret_cast<char*>(key), 4));
  EXPECT_EQ(1024, w);
  EXPECT_EQ(768, h);
  EXPECT_EQ(16, depth);
  EXPECT_EQ(2, format);
  EXPECT_EQ("abc", reply);

  // Lines as the log reader expects them; the passwords never appear.
  EXPECT_EQ(1, log.Count("Login alice xxxx"));
  EXPECT_EQ(1, log.Count("SupervisorLogin xxxx"));
  EXPECT_EQ(0, log.Count("1234567"));
  EXPECT_EQ(0, log.Count("supervisor-secret"));
  EXPECT_EQ(1, log.Count("ChangeValue 6E616D65" + std::string(56, '0') + " 760078" + std::string(58, '0')));
  EXPECT_EQ(1, log.Count("DevAnnounce firmware 1.2 3268 515 8000 7"));
  EXPECT_EQ(1, log.Count("RecvDeviceCapParam w:1920 h:1080 bpp:16 abpp:32 iw:1280 ih:720 iabpp:24 fbf:0x8F "
                         "fbf2:0x04 max_vol:100 cur_vol:40 fps:30"));
  EXPECT_EQ(1, log.Count("StartPlayImage RET 0x00"));
  EXPECT_EQ(1, log.Count("GetVideoPos VPOS_RET 123456"));
  EXPECT_EQ(1, log.Count("SetFrameBuffer recv 1024 768 16 2"));
  EXPECT_EQ(1, log.Count("RecvForwardMessageReplyParam size:3"));
}

TEST_F(CmdClientTest, DeviceCapWithoutFormatsOrRecordsIsThreeHundredBytes) {
  const Values bare = {{"w", Num(800)}, {"tail", Str(std::string(256, 'z'))}};
  ASSERT_EQ(hixemu::CommandPrefix().size() + 1 + 300, rx.AnswerFrame(0x80, bare).size());
  rx.Answer(0x80, bare);
  DeviceCap cap;
  ASSERT_EQ(0, client.GetDeviceCap(cap));
  EXPECT_EQ(800, cap.Width());
  EXPECT_TRUE(cap.formats.empty());
  EXPECT_TRUE(cap.records.empty());
  EXPECT_EQ('z', cap.tail[0]);
  // A record count of 128 and more is read as a count, not as a negative number.
  rx.Answer(0x80, {{"records", Str(std::string(20 * 200, 'q'))}, {"tail", Str(std::string(256, 'y'))}});
  ASSERT_EQ(0, client.GetDeviceCap(cap));
  EXPECT_EQ(200u, cap.records.size());
  EXPECT_EQ('y', cap.tail[255]);
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(CmdClientTest, RefusedFrameBufferLeavesTheValues) {
  rx.Answer(0xBA, {{"width", Num(640)}, {"height", Num(480)}, {"depth", Num(8)}, {"format", Num(9)}, {"flags", Num(3)}});
  uint16_t w = 1920, h = 1080;
  uint8_t depth = 24, format = 4;
  EXPECT_EQ(3, client.SetFrameBuffer(w, h, depth, format, false));
  EXPECT_EQ(3, client.GetErrorCode());
  EXPECT_EQ(1920, w);
  EXPECT_EQ(1080, h);
  EXPECT_EQ(24, depth);
  EXPECT_EQ(4, format);
  EXPECT_EQ(0u, rx.Requests().back().parsed.Num("flags"));
  EXPECT_EQ(0, log.Count("SetFrameBuffer recv"));
}

TEST_F(CmdClientTest, GuardedRequestsSendNothing) {
  struct Case {
    const char* name;
    int state;
    std::function<int(CmdClient&)> call;
    int result;
  };
  const uint8_t s[4] = {0, 0, 0, 0};
  client.SetIgnoreNCC(true);
  const std::vector<Case> cases = {
      {"StopPlayImage idle", 0, [](CmdClient& c) { return c.StopPlayImage(0x80, false); }, 1},
      {"StopPlayImage in media", 3, [](CmdClient& c) { return c.StopPlayImage(0x80, false); }, 1},
      {"StopVideo idle", 0, [&](CmdClient& c) { return c.StopVideo(0, kUrl, s); }, 1},
      {"StopVideo projecting", 1, [&](CmdClient& c) { return c.StopVideo(0, kUrl, s); }, 1},
      {"PauseVideo projecting", 2, [](CmdClient& c) { return c.PauseVideo(0, kUrl); }, 1},
      {"CheckNCC ignored", 1, [](CmdClient& c) { return c.CheckNCC(); }, 1},
      {"MuteUnmuteVolume without media", 1, [](CmdClient& c) { return c.MuteUnmuteVolume(); }, 0},
      {"MuteUnmuteVolume again", 0, [](CmdClient& c) { return c.MuteUnmuteVolume(); }, 1},
      {"PlayVideo URL too long", 0, [](CmdClient& c) { return c.PlayVideo(0, 3, std::string(256, 'u')); },
       CmdClient::kUrlTooLong},
      {"PlayAudio URL too long", 0, [](CmdClient& c) { return c.PlayAudio(std::string(257, 'u'), 0, false); },
       CmdClient::kUrlTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.SetPlayState(c.state);
    const size_t before = rx.Requests().size();
    EXPECT_EQ(c.result, c.call(client));
    EXPECT_EQ(c.result, client.GetErrorCode());
    EXPECT_EQ(c.state, client.GetPlayState());
    ExpectNothingSentSince(before);
  }
  // The same value twice: only the first goes out; forced, it goes again.
  const size_t before = rx.Requests().size();
  EXPECT_EQ(1, client.SetPreBufTime(1500, false));
  EXPECT_EQ(0, client.SetPreBufTime(1500, false));
  EXPECT_EQ(1, client.SetPreBufTime(1500, true));
  auto requests = rx.Requests();
  ASSERT_EQ(before + 2, requests.size());
  EXPECT_EQ(0x8E, requests[before].code);
  EXPECT_EQ(0x8E, requests[before + 1].code);
  // Below 0x11B the time is not kept.
  EXPECT_EQ(0, client.GetPreBufTime());
}

TEST_F(CmdClientTest, UrlsThatJustFitAreSentWhole) {
  const std::string video(255, 'v'), audio(256, 'a');
  ASSERT_EQ(1, client.PlayVideo(0, 3, video));
  auto q = rx.Requests().back();
  EXPECT_EQ(255u, q.parsed.Num("urlLength"));
  EXPECT_EQ(video, q.parsed.Text("url"));
  ASSERT_EQ(1, client.PlayAudio(audio, 0, false));
  q = rx.Requests().back();
  EXPECT_EQ(audio, q.parsed.Bytes("url"));
}

TEST_F(CmdClientTest, LoginCutsNamesAndPasswords) {
  struct Case {
    std::string user, password, userField, passwordField;
  };
  const std::string e = "\xC3\xA9";  // a two-byte character
  const std::vector<Case> cases = {
      {std::string(48, 'n'), "12345678", std::string(48, 'n'), "12345678"},
      {std::string(50, 'n'), "123456789", std::string(48, 'n'), "12345678"},
      {std::string(47, 'n') + e, "", std::string(47, 'n'), ""},
      {std::string(46, 'n') + e, "1", std::string(46, 'n') + e, "1"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(1, client.Login(c.user, c.password));
    auto q = rx.Requests().back();
    EXPECT_EQ(c.userField, q.parsed.Text("user"));
    EXPECT_EQ(c.passwordField, q.parsed.Text("password"));
  }
  EXPECT_EQ(0, log.Count("12345678"));
}

TEST_F(CmdClientTest, MuteFollowsTheReceiver) {
  client.SetPlayState(3);
  // Muting during media toggles the receiver's mute with volume 0xFF.
  EXPECT_EQ(0, client.MuteUnmuteVolume());
  EXPECT_EQ(0, client.GetMuteState());
  EXPECT_EQ(0xFF, rx.Requests().back().parsed.Num("volume"));
  // A volume while muted unmutes first.
  EXPECT_EQ(1, client.SetVideoVol(30));
  auto requests = rx.Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(0xFF, requests[requests.size() - 2].parsed.Num("volume"));
  EXPECT_EQ(30u, requests.back().parsed.Num("volume"));
  EXPECT_EQ(1, client.GetMuteState());
  // The receiver refusing the toggle leaves the flag as it was.
  rx.AnswerOnce(0xA8, {{"result", Num(0)}});
  EXPECT_EQ(HIXERR_VIDEO_VOLUME, client.MuteUnmuteVolume());
  EXPECT_EQ(1, client.GetMuteState());
}

TEST_F(CmdClientTest, RepeatMediaReplaysTheLastKind) {
  ASSERT_EQ(1, client.PlayAudio("a.mp3", 0, true));
  ASSERT_EQ(1, client.RepeatMedia("b.mp3"));
  auto q = rx.Requests().back();
  EXPECT_EQ(0xAE, q.code);
  EXPECT_EQ("b.mp3", q.parsed.Text("url"));
  EXPECT_EQ(1u, q.parsed.Num("flag"));
  ASSERT_EQ(1, client.PlayVideo(0, 3, "c.mp4"));
  ASSERT_EQ(1, client.RepeatMedia("d.mp4"));
  q = rx.Requests().back();
  EXPECT_EQ(0xA0, q.code);
  EXPECT_EQ(0u, q.parsed.Num("byte1"));
  EXPECT_EQ(3u, q.parsed.Num("byte2"));
  EXPECT_EQ("d.mp4", q.parsed.Text("url"));
}

TEST_F(CmdClientTest, PlayAudioTimeoutNeverReachesZero) {
  for (int alive : {20, 6, 5, 3}) {
    client.SetAliveTimeout(alive);
    EXPECT_EQ(std::max(1, alive - 5), client.PlayAudioTimeoutSeconds());
  }
  client.SetAliveTimeout(5);
  ASSERT_EQ(1, client.PlayAudio("a.mp3", 0, false));
  EXPECT_EQ(1, log.Count("PlayAudio size:292 1 timeout:1 "));
}

TEST_F(CmdClientTest, ForwardMessageReplyAboveTheCapEndsTheConnection) {
  std::string header(16, '\0');
  const uint32_t huge = zep::kMaxForwardMessageBytes + 1;
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((huge >> (24 - 8 * i)) & 0xFF);
  rx.AnswerRaw(0xC0, header);
  std::string reply = "untouched";
  EXPECT_EQ(HIXERR_OUT_OF_MEMORY, client.ForwardMessage(1, std::string("x"), reply));
  EXPECT_EQ("untouched", reply);
  for (int i = 0; i < 100 && client.IsConnected(); ++i) usleep(20000);
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(CmdClientTest, RequestsFromTwoThreadsEachGetTheirOwnAnswer) {
  rx.Answer(0xAC, {{"position", Num(111)}});
  rx.Answer(0xB8, {{"duration", Num(222)}});
  int wrongPositions = 0, wrongDurations = 0;
  std::thread other([&] {
    for (int i = 0; i < 40; ++i) wrongDurations += client.GetVideoDuration() != 222;
  });
  for (int i = 0; i < 40; ++i) wrongPositions += client.GetVideoPos() != 111;
  other.join();
  EXPECT_EQ(0, wrongPositions);
  EXPECT_EQ(0, wrongDurations);
}

// Time-outs, scaled down to one second.
class CmdClientTimeoutTest : public CmdClientTest {
 protected:
  void SetUp() override {
    CmdClientTest::SetUp();
    client.SetTimeoutDivisor(100);
  }
};

TEST_F(CmdClientTimeoutTest, NoAnswerUndoesOrKeepsTheTentativeState) {
  struct Case {
    const char* name;
    uint8_t code;
    int state;
    std::function<int(CmdClient&)> call;
    int stateAfter;
  };
  const uint8_t s[4] = {0, 0, 0, 0};
  const std::vector<Case> cases = {
      {"StartPlayImage", 0x86, 0, [](CmdClient& c) { return c.StartPlayImage(0x80); }, 0},
      {"StopPlayImage keeps idle", 0x88, 1, [](CmdClient& c) { return c.StopPlayImage(0x80, false); }, 0},
      {"StopVideo keeps idle", 0xA2, 4, [&](CmdClient& c) { return c.StopVideo(0, kUrl, s); }, 0},
      {"PauseVideo", 0xA4, 3, [](CmdClient& c) { return c.PauseVideo(0, kUrl); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rx.Silent(c.code);
    client.SetPlayState(c.state);
    EXPECT_EQ(HIXERR_NO_RESPONSE, c.call(client));
    EXPECT_EQ(c.stateAfter, client.GetPlayState());
    EXPECT_NE(std::wstring::npos, client.GetErrorString().find(L"within 1 seconds"));
  }
}

TEST_F(CmdClientTimeoutTest, MediaStartWithoutAnswerIsStopped) {
  for (uint8_t code : {0xA0, 0xAE}) {
    SCOPED_TRACE(code);
    rx.Silent(code);
    client.SetPlayState(1);
    const size_t before = rx.Requests().size();
    const int result = code == 0xA0 ? client.PlayVideo(0, 3, kUrl) : client.PlayAudio(kUrl, 0, false);
    EXPECT_EQ(HIXERR_NO_RESPONSE, result);
    EXPECT_EQ(HIXERR_NO_RESPONSE, client.GetErrorCode());
    // The first error's text, not the stop's.
    EXPECT_NE(std::wstring::npos, client.GetErrorString().find(code == 0xA0 ? L"PlayVideo" : L"PlayAudio"));
    EXPECT_EQ(1, client.GetPlayState());
    auto requests = rx.Requests();
    ASSERT_EQ(before + 2, requests.size());
    const auto& stop = requests.back();
    EXPECT_EQ(0xA2, stop.code);
    EXPECT_EQ(0u, stop.parsed.Num("byte"));
    EXPECT_EQ(kUrl, stop.parsed.Bytes("url"));
    EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), stop.parsed.Bytes("status"));
  }
}

TEST_F(CmdClientTimeoutTest, RequestFromAWaitingRequestsMessagesIsRefused) {
  int inner = 1;
  int pumps = 0;
  plat::win::SetThreadPumpHook([&](plat::win::PumpFilter) {
    if (pumps++ == 0) inner = client.GetVideoPos();
  });
  rx.AnswerOnce(0x86, {{"result", Num(1)}}, 200);
  EXPECT_EQ(1, client.StartPlayImage(0x80));
  plat::win::SetThreadPumpHook(nullptr);
  EXPECT_EQ(HIXERR_REENTRY, inner);
  EXPECT_EQ(1, client.GetPlayState());
  // Only the outer request went out.
  auto requests = rx.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(0x86, requests[0].code);
}

TEST_F(CmdClientTimeoutTest, LateAnswerDoesNotLandInTheNextRequest) {
  rx.AnswerOnce(0xAC, {{"position", Num(5)}}, 1500);
  EXPECT_EQ(HIXERR_NO_RESPONSE, client.GetVideoPos());
  // The late position arrives while the key request waits: it is skipped, not taken for the key.
  client.SetTimeoutDivisor(5);  // 2 s for the key, well past its answer
  rx.AnswerOnce(0xB2, {{"key", Str("KEY!")}}, 900);
  uint8_t key[4] = {};
  ASSERT_EQ(0, client.GetKey(key));
  EXPECT_EQ("KEY!", std::string(reinterpret_cast<char*>(key), 4));
  EXPECT_EQ(1, log.Count("got exceptional event 0xAD"));
  EXPECT_TRUE(client.IsConnected());
}

TEST(CmdClientClosed, LoginWithoutAConnectionSendsNothing) {
  CmdClient client;
  const int result = client.Login("alice", "1234");
  EXPECT_LT(result, 0);
  EXPECT_EQ(result, client.GetErrorCode());
}

TEST(CmdClientDiscover, NoPortGivesTheRangeError) {
  CmdClient client;
  std::vector<DevAnnounce> out;
  EXPECT_EQ(HIXERR_NO_BROADCAST_SOCKET, client.DeviceDiscover(out, nullptr, false, 2000, 1999, 1));
  EXPECT_NE(std::wstring::npos, client.GetErrorString().find(L"[2000, 1999]"));
}

}  // namespace
