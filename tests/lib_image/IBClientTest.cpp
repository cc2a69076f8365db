// The image channel against the receiver emulator: pictures arrive intact,
// acknowledgements pace the sender, failures end cleanly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "ExternalTools.h"
#include "FakeEngine.h"
#include "IBClient.h"
#include "ImagePeer.h"
#include "PictureCompare.h"
#include "platform/win/Module.h"

using hixemu::ImagePeer;
using hixtest::Psnr;
using hixtest::ToRgb;
using imagetest::FakeEngine;
using imagetest::FakePool;

namespace {

constexpr int W = 320, H = 240;

// Gradients with hard-edged boxes, written as B G R X.
void Paint(uint8_t* p, int w, int h, int seed = 0) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p + (size_t(y) * w + x) * 4;
      q[0] = uint8_t(x * 255 / w + seed);
      q[1] = uint8_t(y * 255 / h);
      q[2] = uint8_t(((x / 40 + y / 40) % 2) ? 220 : 30);
      q[3] = 0;
    }
}

uint64_t NowMs() { return hixemu::ImageNowMs(); }

// Records that the channel ended by itself, as the facade's adaptor is told.
class TestChannel : public IBClient {
 public:
  ~TestChannel() override { EndChannel(); }
  std::atomic<bool> closed{false};
  void OnConnectClose() override {
    IBClient::OnConnectClose();
    closed = true;
  }
};

class ChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::win::SetProgramFolder(imagetest::BinDir());
    fp.log->windowW = W;
    fp.log->windowH = H;
  }
  void Connect(TestChannel& ch, ImagePeer& p, bool handshake = true) {
    ch.SetPool(&fp.pool);
    ch.SetHandshake(handshake);
    uint32_t lo = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(ch.OpenConnect(&lo, {p.Port()}), 0);
  }
  ImagePeer::Options PeerOptions(int w = W, int h = H) {
    ImagePeer::Options o;
    o.canvasWidth = w;
    o.canvasHeight = h;
    return o;
  }

  FakePool fp;  // outlives the channels
};

}  // namespace

TEST_F(ChannelTest, JpegPictureArrivesAndSettledAreasComeBackAtFullQuality) {
  ImagePeer peer(PeerOptions());
  TestChannel ch;
  uint32_t clock = 5000;
  ch.SetClock([&] { return clock; });
  Connect(ch, peer);
  ASSERT_EQ(ch.Start(W, H, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0), 0);
  auto e = fp.Last();
  ASSERT_TRUE(e);
  std::vector<uint8_t> frame(size_t(W) * H * 4);
  Paint(frame.data(), W, H);
  e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, frame.data(), frame.size()); }, {{0, 0, W - 1, H - 1}});
  ASSERT_TRUE(peer.WaitBlocks(1, 10000));
  auto b = peer.Blocks()[0];
  EXPECT_EQ(b.serial, 1u);
  EXPECT_EQ(b.coding, 4);
  EXPECT_EQ(b.bitsPerPixel, 32);
  EXPECT_EQ(b.split, 0x80);
  EXPECT_EQ(b.et, 77u);
  EXPECT_EQ(b.fsn, 1);
  EXPECT_EQ(b.ftot, 1);
  EXPECT_EQ(b.rawSize, uint32_t(W * H * 4));
  EXPECT_TRUE(b.decoded);
  EXPECT_NEAR(b.jpegQuality, 85, 2);
  EXPECT_GT(Psnr(peer.Canvas(), ToRgb(frame)), 30.0);
  EXPECT_EQ(ch.GetFrameCount(), 1u);
  // The count grows once the send has returned, which may come after the
  // peer has read the whole block.
  peer.WaitFor([&] { return ch.GetSentBytes() >= double(b.messageLength); }, 10000);
  EXPECT_DOUBLE_EQ(ch.GetSentBytes(), double(b.messageLength));

  // 1.2 s later a small change: the whole picture has settled except that
  // change, and comes again at quality 100 without the change's rows.
  clock += 1200;
  e->Frame([](uint8_t* p, int w, int) { std::memset(p, 0xFF, size_t(w) * 4); }, {{0, 0, 15, 15}});
  ASSERT_TRUE(peer.WaitBlocks(3, 10000));
  auto blocks = peer.Blocks();
  EXPECT_EQ(blocks[1].x2, 15);
  EXPECT_EQ(blocks[1].jpegQuality, 100);  // small block
  EXPECT_EQ(blocks[2].x1, 0);
  EXPECT_EQ(blocks[2].y1, 16);
  EXPECT_EQ(blocks[2].x2, W - 1);
  EXPECT_EQ(blocks[2].y2, H - 1);
  EXPECT_EQ(blocks[2].jpegQuality, 100);
  EXPECT_EQ(blocks[2].et, 0u);
  EXPECT_TRUE(peer.Faults().empty()) << peer.Faults()[0];
  ch.Stop(false);
  EXPECT_EQ(ch.GetFrameCount(), 0u);
}

TEST_F(ChannelTest, RawPictureArrivesExactlyAlsoInStrips) {
  struct Case {
    int maxFrameBuffer;
    size_t blocks;
  };
  for (Case c : {Case{IBClient::kDefaultMaxFrameBuffer, 1}, Case{120000, 3}}) {
    SCOPED_TRACE(c.maxFrameBuffer);
    ImagePeer peer(PeerOptions());
    TestChannel ch;
    Connect(ch, peer, false);
    ch.SetMaxFrameBuffer(c.maxFrameBuffer);
    ASSERT_EQ(ch.Start(W, H, 32, 0x80, IBClient::kFormatRaw, 0, 1.0f, 1, 0, 0), 0);
    auto e = fp.Last();
    std::vector<uint8_t> frame(size_t(W) * H * 4);
    Paint(frame.data(), W, H, 9);
    e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, frame.data(), frame.size()); }, {{0, 0, W - 1, H - 1}});
    ASSERT_TRUE(peer.WaitBlocks(c.blocks, 10000));
    ASSERT_TRUE(peer.WaitFor([&] { return peer.Canvas() == ToRgb(frame); }, 5000));
    auto blocks = peer.Blocks();
    ASSERT_EQ(blocks.size(), c.blocks);
    int rows = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].coding, 2);
      EXPECT_EQ(blocks[i].y1, rows);
      EXPECT_EQ(blocks[i].et, i == 0 ? 77u : 0u);
      EXPECT_LE(blocks[i].rawSize, uint32_t(ch.FrameBufferShare()));
      rows = blocks[i].y2 + 1;
    }
    EXPECT_EQ(rows, H);
    EXPECT_TRUE(peer.Faults().empty());
  }
}

TEST_F(ChannelTest, HandshakeWantsExactlyTheGreeting) {
  struct Case {
    bool on;
    std::string first, second;
    int r1, r2;
  };
  const std::string greeting("zepib\0\0\x10\0\0\0\0", 12);
  const Case cases[] = {
      {false, "", "", 0, 0},
      {true, greeting, "", 0, 0},
      {true, greeting.substr(0, 5), greeting.substr(5), -1, 0},  // arrives in pieces
      {true, std::string("zepib\0\0\x10\0\0\0\x01", 12), "", -1, -1},
      {true, "", "", -1, -1},  // nothing yet
  };
  for (const Case& c : cases) {
    TestChannel ch;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ch.SetHandshake(c.on);
    if (!c.first.empty()) {
      ASSERT_EQ(write(sv[1], c.first.data(), c.first.size()), ssize_t(c.first.size()));
    }
    EXPECT_EQ(ch.Handshake(sv[0]), c.r1);
    if (!c.second.empty()) {
      ASSERT_EQ(write(sv[1], c.second.data(), c.second.size()), ssize_t(c.second.size()));
    }
    EXPECT_EQ(ch.Handshake(sv[0]), c.r2);
    close(sv[0]);
    close(sv[1]);
  }
}

namespace {

// Pushes one-block frames from a thread of its own (the engine's thread blocks
// while the channel waits) and notes each block's arrival.
struct Pacer {
  static std::vector<uint64_t> Gaps(const std::vector<hixemu::ImageBlockRecord>& blocks) {
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < blocks.size(); ++i) gaps.push_back(blocks[i].atMs - blocks[i - 1].atMs);
    return gaps;
  }
};

void PushFrames(FakeEngine& e, int n) {
  for (int i = 0; i < n; ++i)
    e.Frame([i](uint8_t* p, int, int) { p[0] = uint8_t(i); }, {{0, 0, 127, 127}});
}

}  // namespace

TEST_F(ChannelTest, AcknowledgementWindowPacesTheSender) {
  // With the receiver silent after acknowledging block 1, the sender goes on
  // until serial 1 + window - 1 < serial and then waits (1.25 s at most) after
  // each frame. Window 0 never waits.
  for (int window : {0, 1, 4, 16}) {
    SCOPED_TRACE(window);
    ImagePeer peer(PeerOptions());
    peer.SetAckMode(ImagePeer::AckMode::kNever);
    TestChannel ch;
    Connect(ch, peer);
    ch.SetAckWindow(window);
    ASSERT_EQ(ch.Start(W, H, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0), 0);
    auto e = fp.Last();
    PushFrames(*e, 1);
    ASSERT_TRUE(peer.WaitBlocks(1, 10000));
    ASSERT_TRUE(peer.SendAck(1));
    ASSERT_TRUE(peer.WaitFor([&] { return ch.LastAcknowledgedSerial() == 1; }, 10000));
    const int frames = window + 2;
    std::thread pusher([&] { PushFrames(*e, frames); });
    ASSERT_TRUE(peer.WaitBlocks(size_t(frames) + 1, 20000));
    pusher.join();
    auto gaps = Pacer::Gaps(peer.Blocks());
    size_t firstLong = gaps.size();
    for (size_t i = 0; i < gaps.size(); ++i)
      if (gaps[i] >= 1000) {
        firstLong = i;
        break;
      }
    if (window == 0) {
      EXPECT_EQ(firstLong, gaps.size()) << "waited with window 0";
    } else {
      // gaps[i] lies between serials i + 1 and i + 2: the first wait follows
      // serial window + 1.
      ASSERT_LT(firstLong, gaps.size()) << "never waited";
      EXPECT_EQ(firstLong + 1, size_t(window + 1));
    }
    ch.Stop(false);
  }
}

TEST_F(ChannelTest, NoWaitBeforeTheFirstAcknowledgementAndBeyondLastSentIsClamped) {
  {
    // The greeting (serial 0) does not open the wait.
    ImagePeer peer(PeerOptions());
    peer.SetAckMode(ImagePeer::AckMode::kNever);
    TestChannel ch;
    Connect(ch, peer);
    ASSERT_EQ(ch.Start(W, H, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0), 0);
    const uint64_t t0 = NowMs();
    PushFrames(*fp.Last(), 8);
    ASSERT_TRUE(peer.WaitBlocks(8, 20000));
    for (uint64_t g : Pacer::Gaps(peer.Blocks())) EXPECT_LT(g, 1000u);
    EXPECT_LT(NowMs() - t0, 8u * 1250u);
  }
  {
    // An acknowledgement of serial 1000 after block 1 counts as serial 1: the
    // window of 4 still closes after serial 5.
    ImagePeer peer(PeerOptions());
    peer.SetAckMode(ImagePeer::AckMode::kNever);
    TestChannel ch;
    Connect(ch, peer);
    ASSERT_EQ(ch.Start(W, H, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0), 0);
    auto e = fp.Last();
    PushFrames(*e, 1);
    ASSERT_TRUE(peer.WaitBlocks(1, 10000));
    ASSERT_TRUE(peer.SendAck(1000));
    ASSERT_TRUE(peer.WaitFor([&] { return ch.LastAcknowledgedSerial() != 0; }, 10000));
    EXPECT_EQ(ch.LastAcknowledgedSerial(), 1u);
    std::thread pusher([&] { PushFrames(*e, 7); });
    ASSERT_TRUE(peer.WaitBlocks(8, 20000));
    pusher.join();
    bool waited = false;
    for (uint64_t g : Pacer::Gaps(peer.Blocks())) waited = waited || g >= 1000;
    EXPECT_TRUE(waited);
    ch.Stop(false);
  }
}

TEST_F(ChannelTest, SilentReceiverStallsOnlyItsOwnChannel) {
  ImagePeer good(PeerOptions()), silent(PeerOptions());
  silent.SetAckMode(ImagePeer::AckMode::kNever);
  TestChannel a, b;
  Connect(a, good);
  Connect(b, silent);
  // Different output sizes: separate engines, each with its own thread.
  ASSERT_EQ(a.Start(W, H, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0), 0);
  auto ea = fp.Last();
  ASSERT_EQ(b.Start(W / 2, H / 2, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0), 0);
  auto eb = fp.Last();
  ASSERT_NE(ea, eb);
  PushFrames(*eb, 1);
  ASSERT_TRUE(silent.WaitBlocks(1, 10000));
  silent.SendAck(1);
  ASSERT_TRUE(silent.WaitFor([&] { return b.LastAcknowledgedSerial() == 1; }, 10000));
  std::thread stalled([&] { PushFrames(*eb, 12); });
  const uint64_t t0 = NowMs();
  PushFrames(*ea, 12);
  ASSERT_TRUE(good.WaitBlocks(12, 20000));
  const uint64_t spent = NowMs() - t0;
  EXPECT_LT(silent.BlockCount(), 12u);
  // a's twelve frames never waited for b's acknowledgements (b waits 1.25 s
  // per frame from its sixth block on).
  EXPECT_LT(spent, 6000u);
  b.Stop(false);  // ends b's waits; the pusher's frames then go nowhere
  stalled.join();
  a.Stop(false);
}

TEST_F(ChannelTest, DisconnectMidFrameEndsCleanly) {
  for (int format : {IBClient::kFormatJpeg, IBClient::kFormatRaw}) {
    SCOPED_TRACE(format);
    ImagePeer peer(PeerOptions());
    peer.CloseAfterBlocks(2);
    TestChannel ch;
    Connect(ch, peer);
    ASSERT_EQ(ch.Start(W, H, 32, 0x80, format, 0, 1.0f, 1, 0, 0), 0);
    auto e = fp.Last();
    std::vector<std::array<int, 4>> quarters = {
        {0, 0, 159, 119}, {160, 0, 319, 119}, {0, 120, 159, 239}, {160, 120, 319, 239}};
    std::thread pusher([&] {
      for (int i = 0; i < 3; ++i) e->Frame([i](uint8_t* p, int, int) { p[0] = uint8_t(i); }, quarters);
    });
    ASSERT_TRUE(peer.WaitClosed(0, 10000));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ch.closed && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ch.closed);
    pusher.join();
    EXPECT_EQ(ch.GetStatus(), 200);
    EXPECT_EQ(fp.pool.GetState(&ch), CAPTURE_STOPPED);
  }
}

TEST_F(ChannelTest, StopAbortsASendThatIsRetrying) {
  // A receiver that accepts but never reads: the sender's buffers fill and its
  // send keeps retrying.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  TestChannel ch;
  ch.SetPool(&fp.pool);
  uint32_t lo = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(ch.OpenConnect(&lo, {ntohs(a.sin_port)}), 0);
  const int BW = 1024, BH = 768;
  fp.log->windowW = BW;
  fp.log->windowH = BH;
  ASSERT_EQ(ch.Start(BW, BH, 32, 0x80, IBClient::kFormatRaw, 0, 1.0f, 1, 0, 0), 0);
  auto e = fp.Last();
  std::mt19937 rng(3);
  std::thread pusher([&] {
    for (int i = 0; i < 6; ++i)
      e->Frame(
          [&](uint8_t* p, int w, int h) {
            for (size_t k = 0; k < size_t(w) * h * 4; ++k) p[k] = uint8_t(rng());
          },
          {{0, 0, BW - 1, BH - 1}});
  });
  // Give the sends time to fill the socket buffers (3 MB and more).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t t0 = NowMs();
  ch.Stop(false);
  EXPECT_LT(NowMs() - t0, 5000u);
  pusher.join();
  ch.CloseConnect();
  close(listener);
}

TEST_F(ChannelTest, FourChannelsShareOneEngine) {
  ImagePeer peers[4] = {ImagePeer(PeerOptions()), ImagePeer(PeerOptions()), ImagePeer(PeerOptions()),
                        ImagePeer(PeerOptions())};
  TestChannel chans[4];
  for (int i = 0; i < 4; ++i) {
    Connect(chans[i], peers[i]);
    ASSERT_EQ(chans[i].Start(W, H, 32, 0x80, i % 2 ? IBClient::kFormatRaw : IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0),
              0);
  }
  // Raw and JPEG starts ask for other bit counts? No: JPEG forces 32 bits, so
  // all four have one key.
  EXPECT_EQ(fp.pool.EngineCount(), 1u);
  auto e = fp.Last();
  std::vector<uint8_t> frame(size_t(W) * H * 4);
  Paint(frame.data(), W, H, 3);
  for (int f = 0; f < 10; ++f)
    e->Frame(
        [&, f](uint8_t* p, int, int) {
          frame[0] = uint8_t(f);
          std::memcpy(p, frame.data(), frame.size());
        },
        {{0, 0, W - 1, 119}, {0, 120, W - 1, H - 1}});
  // A channel that is still busy when the next frame comes skips it and sends
  // the areas later from newer pixels (the engine's idle blocks here).
  auto settled = [&](int i) {
    return peers[i].WaitFor(
        [&] {
          e->Frame(nullptr, {{-1, -1, -1, -1}});
          std::string c = peers[i].Canvas();
          return i % 2 ? c == ToRgb(frame) : Psnr(c, ToRgb(frame)) > 30.0;
        },
        20000);
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(settled(i)) << i;
    EXPECT_TRUE(peers[i].Faults().empty()) << i;
  }
  // Stop two while frames keep coming; the others go on.
  std::thread pusher([&] {
    for (int f = 0; f < 10; ++f) e->Frame([f](uint8_t* p, int, int) { p[0] = uint8_t(f); }, {{0, 0, 63, 63}});
  });
  chans[0].Stop(false);
  chans[3].CloseConnect();
  pusher.join();
  EXPECT_EQ(fp.pool.EngineCount(), 1u);
  const size_t before1 = peers[1].BlockCount(), before2 = peers[2].BlockCount();
  e->Frame([](uint8_t* p, int, int) { p[4] = 99; }, {{0, 0, 15, 15}});
  EXPECT_TRUE(peers[1].WaitFor([&] {
    e->Frame(nullptr, {{-1, -1, -1, -1}});
    return peers[1].BlockCount() > before1;
  }, 20000));
  EXPECT_TRUE(peers[2].WaitFor([&] {
    e->Frame(nullptr, {{-1, -1, -1, -1}});
    return peers[2].BlockCount() > before2;
  }, 20000));
  chans[1].Stop(false);
  chans[2].Stop(false);
  EXPECT_EQ(fp.pool.EngineCount(), 0u);
}

TEST_F(ChannelTest, JpegFileShowsAndStillArrivesWhilePaused) {
  // The picture file, written by Pillow.
  imagetest::TempDir dir;
  const std::string path = dir.File("slide.jpg");
  ASSERT_EQ(imagetest::Run({imagetest::Python(), "-c",
                            "import sys\nfrom PIL import Image\n"
                            "im=Image.new('RGB',(320,240))\n"
                            "im.paste((200,40,40),(0,0,160,240)); im.paste((40,40,200),(160,0,320,240))\n"
                            "im.save(sys.argv[1], quality=95)",
                            path}),
            0);
  GraboPool pool;  // the real engines: a JPEG file source for a named device
  ImagePeer peer(PeerOptions());
  {
    TestChannel ch;
    ch.SetPool(&pool);
    ch.SetCaptureDevice(std::wstring(path.begin(), path.end()));
    ch.SetHandshake(true);
    uint32_t lo = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(ch.OpenConnect(&lo, {peer.Port()}), 0);
    ASSERT_EQ(ch.Start(W, H, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0), 0) << ch.GetErrorCode();
    ASSERT_TRUE(peer.WaitBlocks(1, 10000));
    auto at = [&](int x, int y) {
      std::string c = peer.Canvas();
      return c.substr((size_t(y) * W + x) * 3, 3);
    };
    EXPECT_NEAR(uint8_t(at(80, 120)[0]), 200, 12);
    EXPECT_NEAR(uint8_t(at(240, 120)[2]), 200, 12);
    EXPECT_EQ(peer.Blocks()[0].jpegQuality, 100);  // a full frame
    // Paused, a refresh still brings the full frame.
    ch.Pause();
    EXPECT_EQ(ch.GetStatus(), CAPTURE_PAUSED);
    size_t before = peer.BlockCount();
    ch.RefreshScreenImage();
    EXPECT_TRUE(peer.WaitBlocks(before + 1, 10000));
    EXPECT_TRUE(peer.Faults().empty());
  }
  EXPECT_EQ(pool.EngineCount(), 0u);
}

TEST_F(ChannelTest, SilentReceiverOnASharedEngineHoldsUpNobodyAndCatchesUpLater) {
  ImagePeer good(PeerOptions()), silent(PeerOptions());
  silent.SetAckMode(ImagePeer::AckMode::kNever);
  TestChannel a, b;
  Connect(a, good);
  Connect(b, silent);
  ASSERT_EQ(a.Start(W, H, 32, 0x80, IBClient::kFormatRaw, 0, 1.0f, 1, 0, 0), 0);
  ASSERT_EQ(b.Start(W, H, 32, 0x80, IBClient::kFormatRaw, 0, 1.0f, 1, 0, 0), 0);
  ASSERT_EQ(fp.pool.EngineCount(), 1u);
  auto e = fp.Last();
  std::vector<uint8_t> frame(size_t(W) * H * 4);
  Paint(frame.data(), W, H, 1);
  e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, frame.data(), frame.size()); }, {{0, 0, W - 1, H - 1}});
  ASSERT_TRUE(silent.WaitBlocks(1, 10000));
  silent.SendAck(1);  // from now on b waits for acknowledgements that never come
  ASSERT_TRUE(silent.WaitFor([&] { return b.LastAcknowledgedSerial() == 1; }, 10000));
  const uint64_t t0 = NowMs();
  for (int f = 0; f < 16; ++f) {
    const int x = (f * 37) % (W - 40), y = (f * 23) % (H - 40);
    e->Frame(
        [&, f, x, y](uint8_t* p, int w, int) {
          for (int yy = y; yy < y + 40; ++yy)
            for (int xx = x; xx < x + 40; ++xx) {
              uint8_t* q = p + (size_t(yy) * w + xx) * 4;
              q[0] = q[1] = q[2] = uint8_t(f * 13);
              std::memcpy(&frame[(size_t(yy) * W + xx) * 4], q, 4);
            }
        },
        {{x, y, x + 39, y + 39}});
  }
  // Sixteen frames: b alone would have held the engine for 1.25 s after each
  // frame past its window; the engine went on regardless.
  EXPECT_LT(NowMs() - t0, 6000u);
  EXPECT_LT(silent.BlockCount(), 17u);
  EXPECT_TRUE(good.WaitFor(
      [&] {
        e->Frame(nullptr, {{-1, -1, -1, -1}});
        return good.Canvas() == ToRgb(frame);
      },
      10000));
  // b sends what it missed from the engine's later (here: idle) blocks, once
  // each of its waits is over.
  EXPECT_TRUE(silent.WaitFor(
      [&] {
        e->Frame(nullptr, {{-1, -1, -1, -1}});
        return silent.Canvas() == ToRgb(frame);
      },
      20000))
      << "blocks " << silent.BlockCount();
  EXPECT_TRUE(good.Faults().empty());
  EXPECT_TRUE(silent.Faults().empty());
  a.Stop(false);
  b.Stop(false);
}
