// The receiver's events and the ends of the channels, as the facade handles
// them by default: the receiver's own start and stop, its refresh, a stop of
// repeated media, a lost command channel (logout), a lost image channel
// (projection stop), and a facade destroyed while a channel is ending.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "EventSide.h"
#include "FacadeFixture.h"
#include "TestNet.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

using facadetest::Addr;
using facadetest::Codes;
using facadetest::MakeReceiver;
using facadetest::TestFacade;
using hixemu::ReceiverEmulator;
using hixemu::ReceiverProfile;

namespace {

using Codes_t = std::vector<uint8_t>;

using hixemu::WaitFor;

// Counts what reaches the application's overrides, after the defaults ran.
class EventFacade : public TestFacade {
 public:
  ~EventFacade() override { Shutdown(); }
  void OnStartPlayImage(const uint8_t* data, size_t length) override {
    HixClient::OnStartPlayImage(data, length);
    starts.fetch_add(1);
  }
  void OnConnectClose() override {
    HixClient::OnConnectClose();
    closes.fetch_add(1);
  }
  void OnSendIBError() override {
    HixClient::OnSendIBError();
    imageErrors.fetch_add(1);
  }
  void SetMediaUrl(const std::string& url) { m_mediaUrl = url; }
  std::atomic<int> starts{0}, closes{0}, imageErrors{0};
};

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("HIX_BIN_DIR");
    plat::win::SetProgramFolder(bin != nullptr ? bin : ".");
    rx = MakeReceiver("127.0.0.1", ReceiverProfile{});
    rx->AcceptLogin("u", "p");
    f = std::make_unique<EventFacade>();
    f->SetCursorMode(0);
    ASSERT_EQ(f->Login(Addr("127.0.0.1"), "u", "p"), 0);
  }
  Codes_t Since(size_t mark) {
    const Codes_t all = rx->RequestCodes();
    return Codes_t(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
  }
  std::string LastAck(uint8_t code) {
    const auto acks = hixemu::FramesWithCode(rx->Command().Peer().Records(), code);
    return acks.empty() ? std::string("none") : acks.back().data;
  }
  bool WaitAck(uint8_t code, int ms = 5000) {
    return hixemu::WaitRecords(
        rx->Command().Peer(),
        [code](const std::vector<hixemu::Record>& rs) { return !hixemu::FramesWithCode(rs, code).empty(); }, ms);
  }
  std::unique_ptr<ReceiverEmulator> rx;
  std::unique_ptr<EventFacade> f;
};

TEST_F(EventTest, ReceiversStartAndStopOfAQuarter) {
  const size_t mark = rx->RequestCodes().size();
  ASSERT_TRUE(rx->SendEvent(0x86, std::string(1, '\x03')));
  ASSERT_TRUE(WaitAck(0x87));
  EXPECT_EQ(LastAck(0x87), std::string(1, '\x03')) << "acknowledged with the split";
  ASSERT_TRUE(WaitFor([&] { return f->starts.load() == 1; }, 5000));
  EXPECT_EQ(f->GetStatus(), 1);
  EXPECT_EQ(f->GetSplitMode(), 3);
  // The receiver asked for it: no conference check, no start request of ours.
  EXPECT_EQ(Since(mark), (Codes_t{0x8E, 0xBA, 0x80, 0xB2})) << Codes(rx->RequestCodes());
  ASSERT_TRUE(rx->Image().WaitBlocks(1, 10000));

  // Its refresh request refreshes (no request goes out).
  const size_t beforeRefresh = rx->RequestCodes().size();
  ASSERT_TRUE(rx->SendEvent(0x70, std::string(15, '\0')));
  ASSERT_TRUE(WaitAck(0x71));
  EXPECT_EQ(rx->RequestCodes().size(), beforeRefresh);

  ASSERT_TRUE(rx->SendEvent(0x88, std::string(1, '\x80')));
  ASSERT_TRUE(WaitAck(0x89));
  EXPECT_EQ(LastAck(0x89), std::string(1, '\x01'));
  ASSERT_TRUE(WaitFor([&] { return f->GetStatus() == 0; }, 5000)) << f->GetStatus();
  EXPECT_TRUE(rx->Image().WaitClosed(0, 5000)) << "the image channel is closed";
}

TEST_F(EventTest, LostCommandChannelLogsOut) {
  rx->Command().Peer().CloseConnections();
  ASSERT_TRUE(WaitFor([&] { return f->closes.load() == 1; }, 5000));
  EXPECT_EQ(f->GetStatus(), 200);
  EXPECT_EQ(f->GetConnectedAddress(), 0u);
  EXPECT_LT(f->GetErrorCode(), 0) << "the channel's cause is kept";
}

TEST_F(EventTest, LostImageChannelStopsTheProjection) {
  ASSERT_EQ(f->StartPlayImage(1), 0) << plat::win::ToNarrow(f->GetErrorString());
  ASSERT_TRUE(rx->Image().WaitBlocks(1, 10000));
  const size_t mark = rx->RequestCodes().size();
  rx->Image().CloseConnections();
  ASSERT_TRUE(WaitFor([&] { return f->imageErrors.load() == 1; }, 5000));
  EXPECT_EQ(f->GetStatus(), 0);
  EXPECT_EQ(Since(mark), (Codes_t{0x88}));
  EXPECT_NE(f->GetStatus(), 200) << "still logged in";
  EXPECT_LT(f->GetErrorCode(), 0) << "the image channel's cause is kept";
}

TEST_F(EventTest, StopOfRepeatedMediaIsAcknowledgedAndPlayedAgain) {
  f->SetMediaUrl("http://127.000.000.001:8000/clip.mp4");
  f->SetVideoFileRepeat(true);
  const std::string url = "http://127.000.000.001:8000/clip.mp4";
  ASSERT_TRUE(rx->SendEvent(0xA2, hixemu::StopVideoParams(0, url, static_cast<uint16_t>(url.size()),
                                                          std::string(4, '\0'))));
  ASSERT_TRUE(WaitAck(0xA3));
  EXPECT_EQ(LastAck(0xA3), std::string(1, '\x02'));
  ASSERT_TRUE(rx->WaitRequest(0xA0, 1, 5000)) << "the media is played again" << Codes(rx->RequestCodes());
  const auto reqs = rx->Command().Requests();
  bool repeated = false;
  for (const auto& q : reqs) {
    if (q.code == 0xA0 && q.parsed.ok && q.parsed.Text("url") == url) repeated = true;
  }
  EXPECT_TRUE(repeated) << Codes(rx->RequestCodes());
  EXPECT_EQ(hixemu::FramesWithCode(rx->Command().Peer().Records(), 0xA3).size(), 1u) << "one acknowledgement";
}

// Remote input asks for the lowest latency: the pre-buffer time goes to 0.
TEST_F(EventTest, RemoteInputDropsThePreBufferTime) {
  f->SetPreBufTime(500);
  ASSERT_EQ(f->StartPlayImage(1), 0) << plat::win::ToNarrow(f->GetErrorString());
  auto preBufTimes = [&] {
    std::vector<uint64_t> out;
    for (const auto& q : rx->Command().Requests()) {
      if (q.code == 0x8E && q.parsed.ok) out.push_back(q.parsed.Num("milliseconds"));
    }
    return out;
  };
  EXPECT_EQ(preBufTimes(), std::vector<uint64_t>{500});
  ASSERT_TRUE(rx->SendEvent(0xF1, std::string(19, '\0')));
  ASSERT_TRUE(rx->WaitRequest(0x8E, 2, 5000));
  EXPECT_EQ(preBufTimes(), (std::vector<uint64_t>{500, 0}));
  ASSERT_TRUE(rx->SendEvent(0xF2, std::string(7, '\0')));
  ASSERT_TRUE(rx->SendEvent(0x9A, std::string(1, '\x01')));
  ASSERT_TRUE(WaitAck(0x9B));
  EXPECT_EQ(preBufTimes().size(), 2u) << "sent only when it changes";
  EXPECT_TRUE(hixemu::FramesWithCode(rx->Command().Peer().Records(), 0xF2 + 1).empty()) << "input is not acknowledged";
}

TEST_F(EventTest, HideScreenAndResolution) {
  rx->Command().Answer(0x9C, {{"result", hixemu::Num(0)}});
  EXPECT_EQ(f->HideScreen(), HIXERR_HIDE_SCREEN);
  rx->Command().Answer(0x9C, {{"result", hixemu::Num(1)}});
  EXPECT_EQ(f->HideScreen(), 0);
  int w = 0, h = 0;
  EXPECT_EQ(f->GetDeviceResolution(w, h), 0);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(f->GetDeviceBitCount(), 32);
}

TEST(EndingTest, DestroyedWhileTheReceiverHangsUp) {
  for (int i = 0; i < 5; ++i) {
    auto rx = MakeReceiver("127.0.0.1", ReceiverProfile{});
    rx->AcceptLogin("u", "p");
    auto f = std::make_unique<EventFacade>();
    ASSERT_EQ(f->Login(Addr("127.0.0.1"), "u", "p"), 0);
    rx->Command().Peer().CloseConnections();
    if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(i));
    f.reset();  // the close thread may be running: it must be over before the members go
  }
}

}  // namespace
