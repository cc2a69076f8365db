// The command client's receiver-side half against the emulated receiver: every
// event and its acknowledgement byte for byte, the keep-alive and the alive
// time-out, the pre-buffer wait (and its locks), the IPC service on a free port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "CmdClient.h"
#include "TestLog.h"
#include "CommandReceiver.h"
#include "DiscoveryResponder.h"
#include "EventSide.h"
#include "TestNet.h"

using hixemu::Num;
using hixemu::Str;

namespace {

using LogFile = hixtest::TestLog;

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

using hixemu::WaitFor;

// A client whose event results and hand-overs a test can script and watch.
class EventClient : public CmdClient {
 public:
  ~EventClient() override {
    StopChannel();
    EndPreBufWait();
  }

  void OnConnectClose() override {
    closes.fetch_add(1);
    CmdClient::OnConnectClose();
  }
  int OnStartPlayImage(const uint8_t* p, size_t n) override {
    const int r = CmdClient::OnStartPlayImage(p, n);
    return startResult ? startResult(r) : r;
  }
  int OnStopVideo(uint8_t byte, const std::string& url, const uint8_t status[4]) override {
    {
      std::lock_guard<std::mutex> g(seenLock);
      stopUrl = url;
      stopStatus.assign(reinterpret_cast<const char*>(status), 4);
      stopByte = byte;
    }
    return CmdClient::OnStopVideo(byte, url, status);
  }
  int OnStringInput(const uint8_t* p, size_t n) override {
    {
      std::lock_guard<std::mutex> g(seenLock);
      stringInput.assign(reinterpret_cast<const char*>(p), n);
    }
    return CmdClient::OnStringInput(p, n);
  }
  int OnForwardMessage(uint32_t id, uint32_t size, const uint8_t* data, std::string& reply) override {
    {
      std::lock_guard<std::mutex> g(seenLock);
      forwardId = id;
      forwardData.assign(reinterpret_cast<const char*>(data), size);
    }
    reply = forwardReply;
    return CmdClient::OnForwardMessage(id, size, data, reply);
  }

  // What the test may reach into.
  boost::recursive_mutex& CommandLock() { return m_cmdLock; }
  void StartPreBufWait(int steps, bool remute) { StartWaitPreBufDone(steps, remute); }
  void SetPreBufDone(bool done) { m_preBufDone.store(done); }

  std::atomic<int> closes{0};
  std::function<int(int)> startResult;
  std::string forwardReply;
  std::mutex seenLock;
  std::string stopUrl, stopStatus, stringInput, forwardData;
  uint8_t stopByte = 0;
  uint32_t forwardId = 0;
};

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rx.Peer().OnRecord(alive.Hook());
    client.SetLogger(log.logger());
    client.SetIpcPort(0);  // never the fixed port outside a namespace
    ASSERT_EQ(0, client.OpenConnect("127.0.0.1", {rx.Port()}, 5));
    ASSERT_TRUE(rx.Peer().WaitConnection(0, 3000));
  }
  void TearDown() override {
    client.CloseConnect();
    EXPECT_TRUE(rx.Violations().empty()) << Join(rx.Violations());
    if (HasFailure()) std::fprintf(stderr, "--- client log ---\n%s\n", log.Text().c_str());
  }

  void Push(uint8_t code, const std::string& params) { ASSERT_TRUE(rx.Peer().Push(rx.Peer().Frame(code, params))); }

  // The frames the client sent in reply to `code`, found with a following
  // marker event (notice 0, acknowledged 0x9B 1): events are handled in order,
  // so any reply to `code` is in by the time the marker's acknowledgement is.
  std::vector<hixemu::Record> RepliesTo(uint8_t code, const std::string& params) {
    const size_t before = rx.Peer().Frames().size();
    const size_t markers = code == 0x9A ? 2 : 1;
    auto replies = [&] {
      std::vector<hixemu::Record> out;
      const auto frames = rx.Peer().Frames();
      for (size_t i = before; i < frames.size(); ++i) {
        if (hixemu::IsEventReply(frames[i].code)) out.push_back(frames[i]);
      }
      return out;
    };
    Push(code, params);
    Push(0x9A, std::string(1, '\0'));
    const bool marked = WaitFor(
        [&] {
          const auto r = replies();
          return static_cast<size_t>(std::count_if(r.begin(), r.end(), [](const hixemu::Record& x) {
                   return x.code == 0x9B;
                 })) >= markers;
        },
        5000);
    EXPECT_TRUE(marked) << "no acknowledgement of the marker after event 0x" << std::hex << int(code);
    auto out = replies();
    for (size_t i = out.size(); i-- > 0;) {
      if (out[i].code == 0x9B) {
        out.erase(out.begin() + static_cast<long>(i));
        break;
      }
    }
    return out;
  }

  std::vector<hixemu::CommandReceiver::Request> RequestsWithCode(uint8_t code) {
    std::vector<hixemu::CommandReceiver::Request> out;
    for (const auto& q : rx.Requests()) {
      if (q.code == code) out.push_back(q);
    }
    return out;
  }

  hixemu::CommandReceiver rx;
  hixemu::KeepAliveResponder alive;
  LogFile log;
  EventClient client;
};

const std::string kUrl = "http://10.0.0.1:8000/movie.mp4";

std::string Bytes(size_t n, char fill) { return std::string(n, fill); }

// ---------------------------------------------------------------- events and acknowledgements

TEST_F(EventsTest, EveryEventAndItsAcknowledgementByteForByte) {
  struct Case {
    const char* name;
    int stateBefore;
    uint8_t code;
    std::string params;
    int ack;  // -1: none
    std::string ackData;
    int stateAfter;
  };
  const std::string one("\x01", 1);
  const std::vector<Case> cases = {
      {"start", 0, 0x86, "\x80", 0x87, "\x80", 1},
      {"pause while projecting", 1, 0x94, "\x05", 0x95, "\x05", 2},
      {"stop while paused", 2, 0x88, std::string(1, '\0'), 0x89, one, 0},
      {"stop while projecting", 1, 0x88, std::string(1, '\0'), 0x89, one, 0},
      {"stop during media", 3, 0x88, std::string(1, '\0'), 0x89, one, 3},
      {"pause during media", 3, 0x94, "\x07", 0x95, "\x07", 3},
      {"change value", 1, 0x96, hixemu::ChangeValueParams("volume", "7"), 0x97, one, 1},
      {"notice", 0, 0x9A, "\x11", 0x9B, one, 0},
      {"media stop while paused", 4, 0xA2, hixemu::StopVideoParams(0, kUrl, kUrl.size(), "\x01\0\0\0"), 0xA3, one,
       0},
      {"media stop while playing", 3, 0xA2, hixemu::StopVideoParams(2, kUrl, kUrl.size(), "\x01\x02\x03\x04"), 0xA3,
       one, 0},
      {"media stop while projecting", 1, 0xA2, hixemu::StopVideoParams(0, "", 0, std::string(4, '\0')), 0xA3, one, 1},
      {"relay", 0, 0xF0, Bytes(7, '\x01'), -1, "", 0},
      {"keyboard", 0, 0xF1, Bytes(19, '\x02'), -1, "", 0},
      {"mouse", 0, 0xF2, Bytes(7, '\x03'), -1, "", 0},
      {"string input", 0, 0xF5, hixemu::StringInputParams(1, std::string("h\0i\0", 4)), -1, "", 0},
      {"string input without text", 0, 0xF5, hixemu::StringInputParams(1, ""), -1, "", 0},
      {"forwarded, empty", 0, 0xC0, hixemu::ForwardMessageParams(5, ""), 0xC1, std::string(16, '\0'), 0},
      {"forwarded, with data", 0, 0xC0, hixemu::ForwardMessageParams(6, "abc"), 0xC1, std::string(16, '\0'), 0},
      {"refresh", 0, 0x70, Bytes(15, '\x09'), 0x71, one + std::string(14, '\0'), 0},
      // After a refresh every other acknowledgement keeps its own size.
      {"start after refresh", 0, 0x86, "\x02", 0x87, "\x02", 1},
      {"stop after refresh", 1, 0x88, std::string(1, '\0'), 0x89, one, 0},
      {"second refresh", 0, 0x70, Bytes(15, '\0'), 0x71, one + std::string(14, '\0'), 0},
  };
  for (const Case& c : cases) {
    client.SetPlayState(c.stateBefore);
    const auto replies = RepliesTo(c.code, c.params);
    if (c.ack < 0) {
      EXPECT_TRUE(replies.empty()) << c.name;
    } else {
      EXPECT_EQ(1u, replies.size()) << c.name;
      if (replies.size() == 1) {
        EXPECT_EQ(c.ack, replies[0].code) << c.name;
        EXPECT_EQ(c.ackData, replies[0].data) << c.name;
      }
    }
    EXPECT_EQ(c.stateAfter, client.GetPlayState()) << c.name;
  }
  // Wrong sizes would have left bytes the receiver cannot frame.
  EXPECT_TRUE(hixemu::Garbage(rx.Peer().Records()).empty());
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(EventsTest, TheHandlersResultDecidesTheAcknowledgement) {
  struct Case {
    int result;
    int acked;  // -1: none
  } cases[] = {{-1, -1}, {300, -1}, {256, -1}, {0, 0}, {255, 255}, {0x42, 0x42}};
  for (const Case& c : cases) {
    client.startResult = [&c](int) { return c.result; };
    const auto replies = RepliesTo(0x86, "\x80");
    if (c.acked < 0) {
      EXPECT_TRUE(replies.empty()) << c.result;
    } else {
      ASSERT_EQ(1u, replies.size()) << c.result;
      EXPECT_EQ(std::string(1, static_cast<char>(c.acked)), replies[0].data) << c.result;
    }
  }
}

TEST_F(EventsTest, ForwardedMessageReplyCarriesTheHandlersBytes) {
  client.forwardReply = "pong!";
  const auto replies = RepliesTo(0xC0, hixemu::ForwardMessageParams(0x01020304, std::string("p\0ng", 4)));
  ASSERT_EQ(1u, replies.size());
  EXPECT_EQ(0xC1, replies[0].code);
  EXPECT_EQ(hixemu::ForwardReplyParams("pong!"), replies[0].data);
  std::lock_guard<std::mutex> g(client.seenLock);
  EXPECT_EQ(0x01020304u, client.forwardId);
  EXPECT_EQ(std::string("p\0ng", 4), client.forwardData);
}

TEST_F(EventsTest, MediaStopUrlIsCutToItsArea) {
  struct Case {
    uint16_t declared;
    size_t taken;
  } cases[] = {{5, 5}, {256, 256}, {300, 256}, {0xFFFF, 256}};
  const std::string area(256, 'u');
  for (const Case& c : cases) {
    client.SetPlayState(3);
    const auto replies = RepliesTo(0xA2, hixemu::StopVideoParams(7, area, c.declared, "\x01\x02\x03\x04"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ("\x01", replies[0].data);
    std::lock_guard<std::mutex> g(client.seenLock);
    EXPECT_EQ(area.substr(0, c.taken), client.stopUrl) << c.declared;
    EXPECT_EQ("\x01\x02\x03\x04", client.stopStatus);
    EXPECT_EQ(7, client.stopByte);
  }
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(EventsTest, StringInputHeaderArrivesInHostOrder) {
  RepliesTo(0xF5, hixemu::StringInputParams(0x0102, std::string("h\0i\0", 4)));
  std::lock_guard<std::mutex> g(client.seenLock);
  ASSERT_EQ(20u, client.stringInput.size());
  uint16_t first = 0, length = 0;
  std::memcpy(&first, client.stringInput.data(), 2);
  std::memcpy(&length, client.stringInput.data() + 2, 2);
  EXPECT_EQ(0x0102, first);
  EXPECT_EQ(4, length);
  EXPECT_EQ(std::string("h\0i\0", 4), client.stringInput.substr(16));
}

TEST_F(EventsTest, ChangeValueIsLoggedAsHexadecimal) {
  RepliesTo(0x96, hixemu::ChangeValueParams("ab", "\xff"));
  EXPECT_EQ(1, log.Count("OnChangeValue 6162" + std::string(60, '0') + " FF" + std::string(62, '0')));
}

TEST_F(EventsTest, OversizedForwardedMessageEndsTheLinkOnce) {
  std::string header = hixemu::ForwardMessageParams(1, "");
  header[4] = '\x00';
  header[5] = '\x20';  // 2 MiB announced, nothing follows
  Push(0xC0, header);
  ASSERT_TRUE(WaitFor([&] { return client.closes.load() == 1 && !client.IsConnected(); }, 5000));
  EXPECT_EQ(HIXERR_OUT_OF_MEMORY, client.GetErrorCode());
  ASSERT_TRUE(WaitFor([&] { return log.Count("Command socket disconnected!") == 1; }, 2000));
  EXPECT_EQ(1, client.closes.load());
}

// ---------------------------------------------------------------- keep-alive

TEST_F(EventsTest, WrongAliveAnswerIsLoggedAndIgnored) {
  ASSERT_TRUE(rx.Peer().PushBytes("zepaliveRULL"));
  EXPECT_TRUE(WaitFor([&] { return log.Count("OnCustCommand not ROLL") == 1; }, 3000));
  EXPECT_EQ(1u, RepliesTo(0x86, "\x80").size());
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(EventsTest, AliveAnswerSplitOverSeveralWritesIsAssembled) {
  ASSERT_TRUE(rx.Peer().Push(hixemu::Send("zepaliveROLL", 0, 20)));
  EXPECT_TRUE(WaitFor([&] { return log.Count("<== Got ROLL") == 1; }, 3000));
  EXPECT_EQ(0, log.Count("OnCustCommand not ROLL"));
  EXPECT_EQ(1u, RepliesTo(0x86, "\x80").size());
}

class KeepAliveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rx.Peer().OnRecord(alive.Hook());
    client.SetLogger(log.logger());
  }
  void TearDown() override { client.CloseConnect(); }
  hixemu::CommandReceiver rx;
  hixemu::KeepAliveResponder alive;
  LogFile log;
  EventClient client;
};

TEST_F(KeepAliveTest, SilentReceiverIsDroppedSoonAfterTheAliveTimeout) {
  alive.SetAnswering(false);
  // Well over one pass (0.9 s): the first pass sends its keep-alive inside the
  // time-out also when a loaded machine stretches the pass's sleeps.
  constexpr uint64_t kTimeoutS = 2;
  client.SetAliveTimeout(int(kTimeoutS));
  const uint64_t start = hixemu::NowMs();
  ASSERT_EQ(0, client.OpenConnect("127.0.0.1", {rx.Port()}, 5));
  ASSERT_TRUE(WaitFor([&] { return client.closes.load() > 0; }, 15000));
  const uint64_t elapsed = hixemu::NowMs() - start;
  EXPECT_GE(elapsed, kTimeoutS * 1000);
  // About one pass after the time-out, with room for a loaded machine.
  EXPECT_LT(elapsed, kTimeoutS * 1000 + 4000);
  ASSERT_TRUE(WaitFor([&] { return !client.IsConnected(); }, 5000));
  EXPECT_EQ(HIXERR_ALIVE_TIMEOUT, client.GetErrorCode());
  ASSERT_TRUE(WaitFor([&] { return log.Count("Command socket disconnected!") == 1; }, 5000));
  EXPECT_EQ(1, client.closes.load());
  // The receiver has read all that came before the close: the keep-alive did
  // go out; it was just not answered.
  EXPECT_TRUE(rx.Peer().WaitClosed(0, 5000));
  EXPECT_GE(alive.Seen(), 1);
}

TEST_F(KeepAliveTest, AnsweringReceiverOutlivesTheTimeout) {
  client.SetAliveTimeout(5);
  const uint64_t start = hixemu::NowMs();
  ASSERT_EQ(0, client.OpenConnect("127.0.0.1", {rx.Port()}, 5));
  // Past the time-out: only the answers to the keep-alives keep the link.
  ASSERT_TRUE(WaitFor([&] { return hixemu::NowMs() - start >= 6500; }, 10000));
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(0, client.closes.load());
  std::vector<uint64_t> sent;
  for (const auto& r : rx.Peer().Records()) {
    if (hixemu::IsKeepAlive(r)) sent.push_back(r.atMs);
  }
  ASSERT_GE(sent.size(), 2u);
  EXPECT_LT(sent[0] - start, 2500u);  // the first leaves at the first pass
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 2900u) << i;
}

// ---------------------------------------------------------------- pre-buffer wait

TEST_F(EventsTest, NoticeB6EndsThePreBufferWait) {
  ASSERT_EQ(1, client.PlayVideo(0, 3, kUrl));
  EXPECT_TRUE(client.IsBusy());
  EXPECT_EQ(3, client.GetPlayState());
  const auto replies = RepliesTo(0x9A, "\xB6");
  ASSERT_EQ(1u, replies.size());
  EXPECT_EQ("\x01", replies[0].data);
  EXPECT_TRUE(WaitFor([&] { return !client.IsBusy(); }, 1000));
  EXPECT_TRUE(RequestsWithCode(0xA8).empty());  // not muted: nothing to mute again
}

TEST_F(EventsTest, RequestsDuringTheWaitLeaveItBusy) {
  ASSERT_EQ(1, client.PlayVideo(0, 3, kUrl));
  ASSERT_TRUE(client.IsBusy());
  // A request sets and clears the channel's own busy flag around its wait; the
  // pre-buffer wait's stays.
  EXPECT_GE(client.GetVideoPos(), 0);
  EXPECT_TRUE(client.IsBusy());
  RepliesTo(0x9A, "\xB6");
  EXPECT_TRUE(WaitFor([&] { return !client.IsBusy(); }, 1000));
}

TEST_F(EventsTest, MutedMediaIsMutedAgainAfterPreBuffering) {
  ASSERT_EQ(0, client.MuteUnmuteVolume());  // no media: only the flag
  ASSERT_EQ(1, client.PlayVideo(0, 3, kUrl));
  RepliesTo(0x9A, "\xB6");
  ASSERT_TRUE(WaitFor([&] { return RequestsWithCode(0xA8).size() == 1; }, 3000));
  EXPECT_EQ("\xFF", RequestsWithCode(0xA8)[0].params);
  EXPECT_TRUE(WaitFor([&] { return log.Count("| PreBufDone") == 1; }, 3000));
  EXPECT_EQ(0, client.GetMuteState());
}

TEST_F(EventsTest, MediaStopEventEndsThePreBufferWait) {
  ASSERT_EQ(1, client.PlayVideo(0, 3, kUrl));
  ASSERT_TRUE(client.IsBusy());
  const auto replies = RepliesTo(0xA2, hixemu::StopVideoParams(0, kUrl, kUrl.size(), "\x01\0\0\0"));
  ASSERT_EQ(1u, replies.size());
  EXPECT_EQ(0xA3, replies[0].code);
  EXPECT_FALSE(client.IsBusy());  // the stop event joins the wait thread before it is acknowledged
  EXPECT_EQ(0, client.GetPlayState());
}

// Fails by hanging: give up loudly instead of blocking the whole run.
template <typename F>
void WithinOrAbort(int ms, const char* what, F f) {
  auto done = std::async(std::launch::async, f);
  if (done.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: %s\n", what);
    std::_Exit(3);
  }
  done.get();
}

TEST_F(EventsTest, MediaStartUnderTheCommandLockEndsAWaitThatWantsToReMute) {
  ASSERT_EQ(0, client.MuteUnmuteVolume());
  ASSERT_EQ(1, client.PlayVideo(0, 3, kUrl));
  ASSERT_TRUE(client.IsBusy());
  {
    // As a media request does: it holds the command lock ...
    boost::recursive_mutex::scoped_lock held(client.CommandLock());
    // ... while the receiver finishes pre-buffering: the wait thread ends its
    // wait and wants the lock for its re-mute ...
    Push(0x9A, "\xB6");
    ASSERT_TRUE(WaitFor([&] { return !client.IsBusy(); }, 3000));
    // ... and the request's answer starts the next wait, which ends the old one.
    client.SetPreBufDone(false);
    client.SetPlayState(3);
    WithinOrAbort(5000, "media start joining a re-muting wait thread", [&] { client.StartPreBufWait(200, true); });
    EXPECT_TRUE(client.IsBusy());
  }
  Push(0x9A, "\xB6");
  ASSERT_TRUE(WaitFor([&] { return log.Count("| PreBufDone") == 2; }, 3000));
  // The ended wait left the re-mute to the new one: the sound is toggled once.
  ASSERT_TRUE(WaitFor([&] { return RequestsWithCode(0xA8).size() == 1; }, 3000));
  EXPECT_EQ(0, client.GetMuteState());
}

TEST_F(EventsTest, MediaStopEventEndsAWaitThatWouldReMute) {
  ASSERT_EQ(0, client.MuteUnmuteVolume());
  ASSERT_EQ(1, client.PlayVideo(0, 3, kUrl));
  ASSERT_TRUE(client.IsBusy());
  // The stop event takes the command lock and ends the wait thread, whose
  // re-mute step wants the same lock.
  std::vector<hixemu::Record> replies;
  WithinOrAbort(8000, "media stop event and re-mute", [&] {
    replies = RepliesTo(0xA2, hixemu::StopVideoParams(0, kUrl, kUrl.size(), "\x01\0\0\0"));
  });
  ASSERT_EQ(1u, replies.size());
  EXPECT_EQ(0xA3, replies[0].code);
  EXPECT_EQ(0, client.GetPlayState());
  EXPECT_TRUE(WaitFor([&] { return log.Count("| PreBufDone") == 1; }, 3000));
  // No media is left to mute: the request is not sent and the flag stays.
  EXPECT_TRUE(RequestsWithCode(0xA8).empty());
  EXPECT_EQ(0, client.GetMuteState());
}

TEST_F(EventsTest, ReconnectWhileAnEventWaitsForTheCommandLock) {
  WithinOrAbort(10000, "reconnect joining a dispatcher that waits for the command lock", [&] {
    // A request holds the command lock; an event's handler waits for it ...
    boost::recursive_mutex::scoped_lock held(client.CommandLock());
    Push(0x86, "\x80");
    ASSERT_TRUE(WaitFor([&] { return log.Count("OnStartPlayImage 0x80") == 1; }, 3000));
    // ... and the same thread opens the connection again, which joins the
    // dispatcher thread that runs that handler.
    EXPECT_EQ(0, client.OpenConnect("127.0.0.1", {rx.Port()}, 5));
  });
  EXPECT_EQ(0, client.GetPlayState());  // the old connection's event changed nothing
  EXPECT_TRUE(client.IsConnected());
  ASSERT_TRUE(rx.Peer().WaitConnection(1, 3000));
  EXPECT_EQ(1u, RepliesTo(0x86, "\x80").size());
}

// ---------------------------------------------------------------- local IPC on a free port

using hixemu::ReadLoopbackUntilEnd;

TEST_F(EventsTest, AcceptedLoginStartsOneIpcListener) {
  EXPECT_EQ(0, client.GetIpcPort());
  ASSERT_EQ(1, client.Login("alice", "secret"));
  const uint16_t port = client.GetIpcPort();
  ASSERT_NE(0, port);
  bool end = false;
  EXPECT_EQ(std::string("\x7f\x00\x00\x01", 4), ReadLoopbackUntilEnd(port, &end));
  EXPECT_TRUE(end);
  ASSERT_EQ(1, client.Login("alice", "secret"));
  EXPECT_EQ(port, client.GetIpcPort());
  EXPECT_EQ(0, client.GetErrorCode() < 0 ? client.GetErrorCode() : 0);
  EXPECT_EQ(1, log.Count("IpcThread begin"));
  client.CloseConnect();
  EXPECT_EQ(0, client.GetIpcPort());
  EXPECT_EQ(1, log.Count("IpcThread end"));
}

TEST_F(EventsTest, RefusedLoginStartsNoIpcListener) {
  rx.AnswerOnce(0x84, {{"result", Num(0)}});
  ASSERT_EQ(0, client.Login("alice", "wrong"));
  EXPECT_EQ(0, client.GetIpcPort());
}

// ---------------------------------------------------------------- predicates over the receiver's records

TEST_F(EventsTest, PredicatesFollowTheAnnouncedVersionAndTheCapabilityFlags) {
  struct Case {
    uint16_t version;
    uint8_t fbf;
    bool fbf01, fbf04, fbf08;
    int window;  // pre-buffer time 1000 ms
  } cases[] = {
      {0x116, 0x00, true, true, false, 0},
      {0x11B, 0x08, false, false, true, 100},
      {0x121, 0x05, true, true, false, 14},
  };
  for (const Case& c : cases) {
    hixemu::Announcement ann;
    ann.version = c.version;
    rx.AnswerOnce(0x90, {{"announce", Str(ann.Encode())}});
    DevAnnounce record;
    ASSERT_EQ(0, client.ConnectToDeviceThruIP(record));
    rx.AnswerOnce(0x80, {{"fbf", Num(c.fbf)}});
    DeviceCap cap;
    ASSERT_EQ(0, client.GetDeviceCap(cap));
    client.SetPreBufTime(1000, true);
    EXPECT_EQ(c.fbf01, client.HasFbf01()) << std::hex << c.version;
    EXPECT_EQ(c.fbf04, client.HasFbf04()) << std::hex << c.version;
    EXPECT_EQ(c.fbf08, client.HasFbf08()) << std::hex << c.version;
    EXPECT_EQ(c.window, client.GetPreBufWindow()) << std::hex << c.version;
  }
}

}  // namespace
