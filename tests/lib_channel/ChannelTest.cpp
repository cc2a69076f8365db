// The framed channel against the receiver emulator on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "FramedPeer.h"
#include "TestLog.h"
#include "ProtocolBase.h"
#include "TestNet.h"
#include "platform/net/Socket.h"
#include "platform/win/MessagePump.h"
#include "platform/win/Text.h"

using hixemu::FramedPeer;
using hixemu::Record;
using hixemu::Send;

namespace {

const std::string kPrefix = hixemu::CommandPrefix();
constexpr uint8_t kPing = 0x80, kPong = 0x81;          // request and its 1-byte answer
constexpr uint8_t kQuery = 0x82, kQueryAnswer = 0x83;  // request and its 4-byte answer
constexpr uint8_t kEventA = 0x86;                      // event, 1 byte
constexpr uint8_t kEventB = 0x88;                      // event, 2 bytes
constexpr int kTimeLimitMs = 300;                      // scaled-down send and receive limit

hixemu::FrameFormat Format() {
  hixemu::FrameFormat f;
  f.prefix = kPrefix;
  f.params[kPing] = hixemu::FixedLength(0);
  f.params[kQuery] = hixemu::FixedLength(0);
  return f;
}

using LogFile = hixtest::TestLog;

struct Event {
  uint8_t code;
  std::string params;
  std::thread::id thread;
};

// A channel of the command channel's framing, with one answer kept the way the
// command client keeps them: its reader writes through a destination pointer.
class TestChannel : public ProtocolBase {
 public:
  TestChannel() {
    SetCmdPrefix(kPrefix.data(), static_cast<int>(kPrefix.size()));
    SetCustCmdPrefix("zepalive");
    m_sock.SetTimeLimitMs(kTimeLimitMs);
    SetParamReader(kPong, [this](std::string& p, bool awaited) {
      const int r = ReadParams(p, 1);
      if (r > 0 && awaited && destination_ != nullptr) *destination_ = p;
      networkThread_ = std::this_thread::get_id();
      return r;
    });
    SetParamReader(kQueryAnswer, [this](std::string& p, bool awaited) {
      const int r = ReadParams(p, 4);
      if (r > 0 && awaited && destination_ != nullptr) *destination_ = p;
      return r;
    });
    SetParamReader(kEventA, FixedSizeReader(1));
    SetParamReader(kEventB, FixedSizeReader(2));
    auto record = [this](uint8_t code) {
      return [this, code](const uint8_t* p, size_t n) {
        std::lock_guard<std::mutex> g(lock_);
        events_.push_back(Event{code, std::string(reinterpret_cast<const char*>(p), n), std::this_thread::get_id()});
        changed_.notify_all();
        return code + 1;
      };
    };
    SetEventHandler(kEventA, record(kEventA));
    SetEventHandler(kEventB, record(kEventB));
  }
  ~TestChannel() override { StopChannel(); }

  int Request(uint8_t request, uint8_t answer, std::string* destination, int timeoutSeconds,
              const wchar_t* name = L"Ping", bool dispatchAll = true) {
    // A request refused for re-entry must not repoint the destination of the
    // request it interrupted.
    if (!IsBusy()) destination_ = destination;
    return RequestCommand(request, answer, name, std::string(), dispatchAll, timeoutSeconds);
  }

  std::function<int(plat::net::Socket)> handshake;
  int Handshake(plat::net::Socket s) override { return handshake ? handshake(s) : 0; }

  void OnConnectClose() override {
    {
      std::lock_guard<std::mutex> g(lock_);
      ++closeNotices_;
      noticeThread_ = std::this_thread::get_id();
    }
    ProtocolBase::OnConnectClose();
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    changed_.notify_all();
  }

  int OnCustCommand() override {
    char body[4];
    const int r = m_sock.RecvBuffer(body, 4);
    if (r == 4) {
      std::lock_guard<std::mutex> g(lock_);
      customs_.push_back(std::string(body, 4));
      changed_.notify_all();
    }
    return r;
  }
  void OnPeerAlive() override { ++alive_; }
  void HandleRetVal(uint8_t code, int result) override {
    std::lock_guard<std::mutex> g(lock_);
    results_.emplace_back(code, result);
  }
  bool IsPeerAlive() override { return peerAlive.load(); }

  bool WaitEvents(size_t n, int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return events_.size() >= n; });
  }
  bool WaitCustoms(size_t n, int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return customs_.size() >= n; });
  }
  bool WaitClosed(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return closed_; });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
  }
  std::vector<std::pair<uint8_t, int>> Results() {
    std::lock_guard<std::mutex> g(lock_);
    return results_;
  }
  std::vector<std::string> Customs() {
    std::lock_guard<std::mutex> g(lock_);
    return customs_;
  }
  int CloseNotices() {
    std::lock_guard<std::mutex> g(lock_);
    return closeNotices_;
  }
  std::thread::id NoticeThread() {
    std::lock_guard<std::mutex> g(lock_);
    return noticeThread_;
  }
  std::thread::id NetworkThreadId() const { return networkThread_; }
  int AliveCalls() const { return alive_.load(); }
  bool Running() const { return m_running.load(); }
  bool EndFromOwnThread(int code) { return EndConnection(code, L"", L"", __FILE__, __LINE__); }
  void SetTimeLimit(int ms) { m_sock.SetTimeLimitMs(ms); }

  std::atomic<bool> peerAlive{true};

 private:
  std::string* destination_ = nullptr;
  std::atomic<std::thread::id> networkThread_{};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<std::pair<uint8_t, int>> results_;
  std::vector<std::string> customs_;
  int closeNotices_ = 0;
  std::thread::id noticeThread_;
  bool closed_ = false;
  std::atomic<int> alive_{0};
};

// A handshake that wants the greeting "HELLO" from the receiver.
int GreetingHandshake(plat::net::Socket s) {
  char buf[5];
  const long n = plat::net::Receive(s, buf, sizeof buf, plat::net::kPeek | plat::net::kDontWait);
  if (n != 5 || std::string(buf, 5) != "HELLO") return -1;
  plat::net::Receive(s, buf, sizeof buf, plat::net::kDontWait);
  return 0;
}

class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Listening());
    channel.SetLogger(log.logger());
  }
  int Open(std::vector<uint16_t> ports, int timeoutSeconds = 2) {
    return channel.OpenConnect("127.0.0.1", ports, false, timeoutSeconds);
  }
  // Opens to the fixture's peer and waits until the peer has the connection,
  // so that what it pushes goes to this channel.
  void OpenToPeer() {
    ASSERT_EQ(Open({peer.Port()}), 0);
    ASSERT_TRUE(peer.WaitConnection(0, 2000));
  }
  std::string Frame(uint8_t code, const std::string& params) { return peer.Frame(code, params); }

  LogFile log;
  FramedPeer peer{Format()};
  TestChannel channel;
};

}  // namespace

// ------------------------------------------------------------------ connect

TEST_F(Channel, FirstPortThatPassesTheHandshakeWinsAndTheOthersAreClosed) {
  hixemu::RefusingPort refused;
  FramedPeer::Options greets;
  greets.greeting = "HELLO";
  FramedPeer silent(Format()), greeting(Format(), greets);
  channel.handshake = GreetingHandshake;

  ASSERT_EQ(Open({refused.Port(), silent.Port(), greeting.Port()}), 0) << plat::win::ToNarrow(channel.GetErrorString());
  EXPECT_TRUE(channel.IsConnected());
  EXPECT_EQ(log.Count("OpenConnect use port# " + std::to_string(greeting.Port()) + " sock:"), 1);
  EXPECT_TRUE(silent.WaitClosed(0, 2000)) << "the losing socket is closed";
  EXPECT_EQ(greeting.OpenConnections(), 1);

  // The kept socket is the one that works.
  greeting.AnswerOnce(kPing, {Send(greeting.Frame(kPong, "\x07"))});
  std::string answer;
  EXPECT_EQ(channel.Request(kPing, kPong, &answer, 2), 0);
  EXPECT_EQ(answer, "\x07");
}

TEST_F(Channel, ConnectFailuresGiveTheirCodes) {
  hixemu::RefusingPort refusedA, refusedB;
  struct Case {
    const char* what;
    std::vector<uint16_t> ports;
    bool refuseHandshake;
    int timeoutSeconds;
    int code;
    std::string text;
  } cases[] = {
      {"refused ports", {refusedA.Port(), refusedB.Port()}, false, 10, HIXERR_NO_CONNECTION,
       "No TCP connection could be built to IP:127.0.0.1 Port:" + std::to_string(refusedA.Port()) + " " +
           std::to_string(refusedB.Port()) + " "},
      {"empty list", {}, false, 1, HIXERR_EMPTY_PORT_LIST, "It's invliad to specify empty port number vector"},
      {"handshake refused", {refusedA.Port(), peer.Port()}, true, 1, HIXERR_HANDSHAKE_FAILED,
       "It's OK to build connection, but server handshake was failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel.handshake = c.refuseHandshake ? [](plat::net::Socket) { return -1; } : std::function<int(plat::net::Socket)>();
    const int before = hixemu::CountOpenDescriptors();
    const uint64_t start = hixemu::NowMs();
    EXPECT_EQ(Open(c.ports, c.timeoutSeconds), c.code);
    EXPECT_EQ(channel.GetErrorCode(), c.code);
    EXPECT_NE(plat::win::ToNarrow(channel.GetErrorString()).find(c.text), std::string::npos)
        << plat::win::ToNarrow(channel.GetErrorString());
    EXPECT_FALSE(channel.IsConnected());
    if (c.code == HIXERR_NO_CONNECTION) {
      EXPECT_LT(hixemu::NowMs() - start, 5000u) << "nothing is left to wait for once every connect was refused";
    }
    EXPECT_TRUE(peer.WaitAllClosed(2000));
    EXPECT_EQ(hixemu::CountOpenDescriptors(), before) << "every socket of the attempt is closed";
  }
}

TEST_F(Channel, CloseFromAnotherThreadEndsAConnectInProgress) {
  channel.handshake = [](plat::net::Socket) { return -1; };
  std::thread closer([&] {
    peer.WaitConnection(0, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    channel.CloseConnect();
  });
  const uint64_t start = hixemu::NowMs();
  EXPECT_EQ(Open({peer.Port()}, 20), HIXERR_HANDSHAKE_FAILED);
  EXPECT_LT(hixemu::NowMs() - start, 5000u);
  closer.join();
}

TEST_F(Channel, CallsFromInsideTheMessagePumpOfARequestAreRefused) {
  ASSERT_EQ(Open({peer.Port()}), 0);
  peer.AnswerOnce(kPing, {Send(Frame(kPong, "\x01"), 200)});
  std::vector<int> inner;
  std::atomic<bool> seenBusy{false};
  plat::win::SetThreadPumpHook([&](plat::win::PumpFilter filter) {
    EXPECT_EQ(filter, plat::win::PumpFilter::All);
    if (!inner.empty()) return;
    seenBusy = channel.IsBusy();
    std::string ignored;
    inner.push_back(channel.Request(kQuery, kQueryAnswer, &ignored, 1, L"Inner"));
    inner.push_back(channel.OpenConnect("127.0.0.1", {peer.Port()}, false, 1));
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    inner.push_back(channel.InitSocket(fds[0], false));
    close(fds[0]);
    close(fds[1]);
  });
  std::string answer;
  const int result = channel.Request(kPing, kPong, &answer, 2);
  plat::win::SetThreadPumpHook(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(answer, "\x01");
  EXPECT_TRUE(seenBusy);
  EXPECT_EQ(inner, (std::vector<int>{HIXERR_REENTRY, HIXERR_REENTRY, HIXERR_REENTRY}));
  EXPECT_EQ(log.Count("Function reentry is not allowed: ProtocolBase::RequestCommand"), 1);
  EXPECT_EQ(log.Count("Function reentry is not allowed: ProtocolBase::OpenConnect"), 1);
  EXPECT_EQ(log.Count("Function reentry is not allowed: ProtocolBase::InitSocket"), 1);
  EXPECT_FALSE(channel.IsBusy());
  ASSERT_TRUE(peer.WaitFrames(1, 1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(peer.Frames().size(), 1u) << "the refused request sent nothing";
  EXPECT_TRUE(channel.IsConnected()) << "the refused connect left the open channel alone";
}

TEST_F(Channel, ACallFromInsideTheMessagePumpOfAConnectIsRefused) {
  channel.handshake = [](plat::net::Socket) { return -1; };
  int inner = 1;
  bool seenBusy = false;
  plat::win::SetThreadPumpHook([&](plat::win::PumpFilter) {
    if (inner != 1) return;
    seenBusy = channel.IsBusy();
    std::string ignored;
    inner = channel.Request(kPing, kPong, &ignored, 1);
  });
  const int result = Open({peer.Port()}, 1);
  plat::win::SetThreadPumpHook(nullptr);
  EXPECT_EQ(result, HIXERR_HANDSHAKE_FAILED);
  EXPECT_TRUE(seenBusy);
  EXPECT_EQ(inner, HIXERR_REENTRY);
  EXPECT_FALSE(channel.IsBusy());
}

TEST_F(Channel, AWaitCanBeAskedToPumpOnlyTimerAndPaintMessages) {
  OpenToPeer();
  peer.AnswerAlways(kPing, {Send(Frame(kPong, "\x01"), 100)});
  for (bool dispatchAll : {true, false}) {
    SCOPED_TRACE(dispatchAll);
    std::vector<plat::win::PumpFilter> filters;
    plat::win::SetThreadPumpHook([&](plat::win::PumpFilter f) { filters.push_back(f); });
    std::string answer;
    EXPECT_EQ(channel.Request(kPing, kPong, &answer, 2, L"Ping", dispatchAll), 0);
    plat::win::SetThreadPumpHook(nullptr);
    ASSERT_FALSE(filters.empty());
    const auto want = dispatchAll ? plat::win::PumpFilter::All : plat::win::PumpFilter::TimerAndPaint;
    EXPECT_TRUE(std::all_of(filters.begin(), filters.end(), [&](auto f) { return f == want; }));
  }
}

TEST_F(Channel, AdoptsAConnectedSocket) {
  const plat::net::Socket s = plat::net::CreateTcpSocket();
  ASSERT_EQ(plat::net::StartConnect(s, "127.0.0.1", peer.Port()), 0);
  ASSERT_EQ(channel.InitSocket(s, false), 0);
  EXPECT_EQ(channel.GetSocket(), s);
  peer.AnswerOnce(kPing, {Send(Frame(kPong, "\x05"))});
  std::string answer;
  EXPECT_EQ(channel.Request(kPing, kPong, &answer, 2), 0);
  EXPECT_EQ(answer, "\x05");
}

// ------------------------------------------------------------------ requests

TEST_F(Channel, RequestsGetTheirAnswersHoweverTheyArrive) {
  ASSERT_EQ(Open({peer.Port()}), 0);
  struct Case {
    const char* what;
    Send send;
  } cases[] = {
      {"whole", Send(Frame(kPong, "\x11"))},
      {"split byte by byte", Send(Frame(kPong, "\x12"), 0, 3)},
      {"garbage first", Send(Frame(kPong, "\x13"), 0, -1, "xyz")},
      {"late but in time", Send(Frame(kPong, "\x14"), 400)},
      {"behind an event", Send(Frame(kEventA, "\x99") + Frame(kPong, "\x15"))},
  };
  char expected = 0x11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer.AnswerOnce(kPing, {c.send});
    std::string answer;
    EXPECT_EQ(channel.Request(kPing, kPong, &answer, 3), 0);
    EXPECT_EQ(answer, std::string(1, expected++));
    EXPECT_EQ(channel.GetErrorCode(), 0);
  }
  EXPECT_EQ(log.Count("NetworkThread unknown prefix data"), 3) << "one line per dropped byte";
  ASSERT_TRUE(channel.WaitEvents(1, 2000));
  EXPECT_EQ(channel.Events()[0].params, "\x99");
  EXPECT_EQ(log.Count("==> RequestCommand Req:0x80 Ans:0x81 Ping size:0 1 timeout:3 0 sock:"), 5);
}

TEST_F(Channel, AnAnswerAfterTheTimeoutIsSkippedAndNotStoredAnywhere) {
  ASSERT_EQ(Open({peer.Port()}), 0);
  peer.AnswerOnce(kQuery, {Send(Frame(kQueryAnswer, "LATE"), 2000)});
  std::string stale = "none";
  const uint64_t start = hixemu::NowMs();
  EXPECT_EQ(channel.Request(kQuery, kQueryAnswer, &stale, 1, L"Query"), HIXERR_NO_RESPONSE);
  EXPECT_GE(hixemu::NowMs() - start, 1000u);
  EXPECT_NE(plat::win::ToNarrow(channel.GetErrorString())
                .find("Query command failed to receive response packet within 1 seconds."),
            std::string::npos);

  // The late answer arrives while another request waits for a different code:
  // it must neither complete that request nor land in its destination.
  peer.AnswerOnce(kPing, {Send(Frame(kPong, "\x42"), 1600)});
  std::string answer;
  EXPECT_EQ(channel.Request(kPing, kPong, &answer, 5), 0);
  EXPECT_EQ(answer, "\x42");
  EXPECT_EQ(stale, "none");
  EXPECT_EQ(log.Count("got exceptional event 0x83"), 1);
  EXPECT_EQ(log.Count("unknown prefix data"), 0) << "the late answer's bytes were skipped by its known size";
}

TEST_F(Channel, TimeoutZeroOnlySends) {
  ASSERT_EQ(Open({peer.Port()}), 0);
  std::string answer;
  const uint64_t start = hixemu::NowMs();
  EXPECT_EQ(channel.Request(kPing, kPong, &answer, 0), 0);
  EXPECT_LT(hixemu::NowMs() - start, 2000u);
  EXPECT_EQ(log.Count("Ping command will not wait for response due to timeout is set to 0 second."), 1);
  EXPECT_TRUE(peer.WaitFrames(1, 2000));
}

TEST_F(Channel, ARequestWhoseConnectionEndsReturnsTheConnectionError) {
  ASSERT_EQ(Open({peer.Port()}), 0);
  peer.OnRecord([](const Record& r, FramedPeer& p) {
    if (r.kind == Record::kFrame) p.CloseConnections();
  });
  std::string answer;
  const uint64_t start = hixemu::NowMs();
  EXPECT_EQ(channel.Request(kPing, kPong, &answer, 10), HIXERR_GRACEFUL_CLOSE);
  EXPECT_LT(hixemu::NowMs() - start, 3000u);
}

TEST_F(Channel, ASendThatFailsIsReportedAtOnce) {
  // No socket at all: the send fails and the request does not wait.
  std::string answer;
  const uint64_t start = hixemu::NowMs();
  EXPECT_EQ(channel.Request(kPing, kPong, &answer, 10), -EBADF);
  EXPECT_LT(hixemu::NowMs() - start, 5000u);
  EXPECT_EQ(channel.AckCommand(0x87, L"Ack", "\x01"), -1);
}

// ------------------------------------------------------------------ events

TEST_F(Channel, EventsRunInOrderOnTheDispatcherThread) {
  OpenToPeer();
  std::string burst, expected;
  std::vector<std::pair<uint8_t, std::string>> sent;
  for (int i = 0; i < 30; ++i) {
    const uint8_t code = i % 3 == 0 ? kEventB : kEventA;
    const std::string params = code == kEventB ? std::string{char('a' + i), char('A' + i)} : std::string(1, char(i));
    sent.emplace_back(code, params);
    burst += Frame(code, params);
  }
  // Half in one write, the rest byte by byte.
  const size_t half = burst.size() / 2;
  peer.PushBytes(burst.substr(0, half));
  peer.Push(Send(burst.substr(half), 0, 0));
  ASSERT_TRUE(channel.WaitEvents(sent.size(), 5000));
  const auto events = channel.Events();
  ASSERT_EQ(events.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(events[i].code, sent[i].first) << i;
    EXPECT_EQ(events[i].params, sent[i].second) << i;
    EXPECT_EQ(events[i].thread, events[0].thread);
  }
  EXPECT_NE(events[0].thread, std::this_thread::get_id());
  // Each handler's result reaches HandleRetVal, in the same order.
  for (int i = 0; i < 200 && channel.Results().size() < sent.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto results = channel.Results();
  ASSERT_EQ(results.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(results[i], std::make_pair(sent[i].first, sent[i].first + 1));
}

TEST_F(Channel, UnknownCodesAndCustomMessagesKeepTheStreamInStep) {
  OpenToPeer();
  // A code nobody reads: its two parameter bytes are slid over as unknown data.
  peer.PushBytes(Frame(0x55, "qq") + "zepaliveROLL" + Frame(kEventA, "\x01"));
  ASSERT_TRUE(channel.WaitEvents(1, 2000));
  EXPECT_EQ(channel.Events()[0].params, "\x01");
  ASSERT_TRUE(channel.WaitCustoms(1, 2000));
  EXPECT_EQ(channel.Customs()[0], "ROLL");
  EXPECT_EQ(log.Count("got exceptional event 0x55"), 1);
  EXPECT_EQ(log.Count("unknown prefix data 0x71"), 2);
  EXPECT_EQ(channel.AliveCalls(), 3) << "a valid prefix counts as a sign of life";
}

TEST_F(Channel, APrefixCompletedAfterTheReceiveLimitIsMatchedLater) {
  OpenToPeer();
  const std::string frame = Frame(kEventA, "\x07");
  peer.PushBytes(frame.substr(0, 3));
  Send rest(frame.substr(3), kTimeLimitMs + 1000);
  peer.Push(rest);
  ASSERT_TRUE(channel.WaitEvents(1, 5000));
  EXPECT_EQ(channel.Events()[0].params, "\x07");
  EXPECT_GE(log.Count("NetworkThread no enough data to match prefix 3 sock:"), 1);
  EXPECT_TRUE(channel.IsConnected());
  EXPECT_EQ(channel.CloseNotices(), 0);
}

TEST_F(Channel, ParametersStillShortAtTheReceiveLimitEndTheConnection) {
  OpenToPeer();
  // The 2-byte event stops after one byte: the next bytes could not be told
  // apart from the rest of this frame, so the connection ends.
  peer.PushBytes(Frame(kEventB, "x"));
  ASSERT_TRUE(channel.WaitClosed(5000));
  EXPECT_EQ(channel.GetErrorCode(), -ETIMEDOUT);
  EXPECT_EQ(channel.CloseNotices(), 1);
  EXPECT_TRUE(channel.Events().empty());
}

// ------------------------------------------------------------------ close

TEST_F(Channel, APeerThatClosesGivesExactlyOneCloseNotice) {
  ASSERT_EQ(Open({peer.Port()}), 0);
  peer.AnswerOnce(kPing, {Send(Frame(kPong, "\x01"))});
  std::string answer;
  ASSERT_EQ(channel.Request(kPing, kPong, &answer, 2), 0);
  peer.CloseConnections();
  ASSERT_TRUE(channel.WaitClosed(3000));
  EXPECT_EQ(channel.GetErrorCode(), HIXERR_GRACEFUL_CLOSE);
  EXPECT_FALSE(channel.IsConnected());
  const std::thread::id notice = channel.NoticeThread();
  EXPECT_NE(notice, std::this_thread::get_id());
  EXPECT_NE(notice, channel.NetworkThreadId());
  // The channel's threads end after the notice has begun, each in its own time.
  EXPECT_TRUE(hixemu::WaitFor(
      [&] { return log.Count("DispatcherThread end") >= 1 && log.Count("NetworkThread end") >= 1; }, 10000));
  // A second notice, had one been started, would have come by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(channel.CloseNotices(), 1);
  EXPECT_EQ(log.Count("DispatcherThread end"), 1);
  EXPECT_EQ(log.Count("NetworkThread end"), 1);
  EXPECT_EQ(log.Count("ErrorCode=-6528002 -> The connection has been gracefully closed."), 1);
}

TEST_F(Channel, OnlyOneOfTheChannelsThreadsEndsTheConnection) {
  ASSERT_EQ(Open({peer.Port()}), 0);
  // The peer's close and a subclass thread's own end race each other.
  std::atomic<int> wins{0};
  std::thread own([&] { wins += channel.EndFromOwnThread(HIXERR_ALIVE_TIMEOUT) ? 1 : 0; });
  peer.CloseConnections();
  own.join();
  ASSERT_TRUE(channel.WaitClosed(3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(channel.CloseNotices(), 1);
  EXPECT_LE(wins.load(), 1);
}

TEST_F(Channel, APeerTreatedAsDeadIsKickedOut) {
  ASSERT_EQ(Open({peer.Port()}), 0);
  channel.peerAlive = false;
  ASSERT_TRUE(channel.WaitClosed(3000));
  EXPECT_EQ(channel.CloseNotices(), 1);
  EXPECT_EQ(log.Count("Peer is treated as dead. Kick it out."), 1);
  EXPECT_TRUE(peer.WaitAllClosed(2000));
}

TEST_F(Channel, NoDescriptorIsLeaked) {
  hixemu::RefusingPort refused;
  const int before = hixemu::CountOpenDescriptors();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Open({refused.Port(), peer.Port()}), 0);
    peer.AnswerOnce(kPing, {Send(Frame(kPong, "\x01"))});
    std::string answer;
    ASSERT_EQ(channel.Request(kPing, kPong, &answer, 2), 0);
    if (round == 1) {
      peer.CloseConnections();
      ASSERT_TRUE(channel.WaitClosed(3000));
    }
    // Opening again closes the previous connection first.
  }
  ASSERT_EQ(Open({refused.Port()}, 1), HIXERR_NO_CONNECTION);
  channel.CloseConnect();
  ASSERT_TRUE(peer.WaitAllClosed(3000));
  EXPECT_EQ(hixemu::CountOpenDescriptors(), before) << [] {
    std::string all;
    for (const auto& t : hixemu::OpenDescriptorTargets()) all += t + "\n";
    return all;
  }();
}

TEST(ChannelLifetime, DestroyingAChannelThatWasNeverOpenedDoesNotBlock) {
  const uint64_t start = hixemu::NowMs();
  { TestChannel channel; }
  EXPECT_LT(hixemu::NowMs() - start, 2000u);
}

TEST(ChannelLifetime, DestroyingAnOpenChannelJoinsEverything) {
  FramedPeer peer(Format());
  const int before = hixemu::CountOpenDescriptors();
  {
    TestChannel channel;
    ASSERT_EQ(channel.OpenConnect("127.0.0.1", {peer.Port()}, false, 2), 0);
    ASSERT_TRUE(peer.WaitConnection(0, 2000));
    peer.PushBytes(peer.Frame(kEventA, "\x01"));
    ASSERT_TRUE(channel.WaitEvents(1, 2000));
  }
  ASSERT_TRUE(peer.WaitAllClosed(3000));
  EXPECT_EQ(hixemu::CountOpenDescriptors(), before);
}
