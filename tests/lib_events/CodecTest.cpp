// Decoding of the receiver's events, the frames sent back, the keep-alive
// timing, the play-state moves and the feature predicates.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CmdEvents.h"
#include "KeepAlive.h"
#include "PlayState.h"
#include "ReceiverFeatures.h"

namespace {

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string StopVideo(uint8_t byte, uint16_t declared, const std::string& area, const std::string& status) {
  std::string p;
  p.push_back(static_cast<char>(byte));
  p.push_back(static_cast<char>(declared & 0xFF));
  p.push_back(static_cast<char>(declared >> 8));
  std::string a = area;
  a.resize(256, '\0');
  return p + a + status;
}

TEST(StopVideoDecode, TakesTheLittleEndianLengthAndTheStatusBytes) {
  const std::string params = StopVideo(0x07, 0x0102, std::string(0x102, 'u'), Bytes({1, 2, 3, 4}));
  ASSERT_EQ(params.size(), zep::kStopVideoBytes);
  zep::StopVideoEvent e;
  ASSERT_TRUE(zep::DecodeStopVideo(U8(params), params.size(), &e));
  EXPECT_EQ(e.byte, 0x07);
  EXPECT_EQ(e.declaredLength, 0x0102);
  // 0x102 = 258 is above the 256-byte area: only the area is taken, never the status bytes.
  EXPECT_EQ(e.url, std::string(256, 'u'));
  EXPECT_EQ(std::string(e.status.begin(), e.status.end()), Bytes({1, 2, 3, 4}));
}

TEST(StopVideoDecode, LengthsInsideTheArea) {
  struct Case {
    uint16_t declared;
    size_t expected;
  } cases[] = {{0, 0}, {1, 1}, {21, 21}, {256, 256}, {257, 256}, {0xFFFF, 256}};
  const std::string area = "http://10.0.0.2/a.mp4" + std::string(235, 'x');
  for (const Case& c : cases) {
    const std::string params = StopVideo(0, c.declared, area, Bytes({9, 9, 9, 9}));
    zep::StopVideoEvent e;
    ASSERT_TRUE(zep::DecodeStopVideo(U8(params), params.size(), &e));
    EXPECT_EQ(e.url, area.substr(0, c.expected)) << c.declared;
  }
}

TEST(StopVideoDecode, RefusesShortParameters) {
  const std::string params(zep::kStopVideoBytes - 1, '\0');
  zep::StopVideoEvent e;
  EXPECT_FALSE(zep::DecodeStopVideo(U8(params), params.size(), &e));
  EXPECT_FALSE(zep::DecodeStopVideo(nullptr, 0, &e));
}

TEST(OtherDecoders, ChangeValueForwardHeaderStringInput) {
  std::string cv = std::string(32, 'n') + std::string(32, 'v');
  zep::ChangeValueEvent c;
  ASSERT_TRUE(zep::DecodeChangeValue(U8(cv), cv.size(), &c));
  EXPECT_EQ(c.name, std::string(32, 'n'));
  EXPECT_EQ(c.value, std::string(32, 'v'));
  EXPECT_FALSE(zep::DecodeChangeValue(U8(cv), 63, &c));

  std::string fh = Bytes({0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x01, 0x00}) + std::string(24, '\x7f');
  zep::ForwardHeader h;
  ASSERT_TRUE(zep::DecodeForwardHeader(U8(fh), fh.size(), &h));
  EXPECT_EQ(h.id, 0x01020304u);
  EXPECT_EQ(h.size, 256u);
  EXPECT_FALSE(zep::DecodeForwardHeader(U8(fh), 31, &h));

  std::string si = Bytes({0x12, 0x34, 0x00, 0x06}) + std::string(12, '\0') + std::string("a\0b\0c\0", 6);
  EXPECT_EQ(zep::StringInputTextLength(U8(si)), 6);
  zep::StringInputToHostOrder(si);
  uint16_t first = 0, length = 0;
  std::memcpy(&first, si.data(), 2);
  std::memcpy(&length, si.data() + 2, 2);
  EXPECT_EQ(first, 0x1234);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(si.substr(16), std::string("a\0b\0c\0", 6));
}

TEST(Acknowledgement, ResultsThatAreAcknowledged) {
  struct Case {
    int result;
    bool acked;
  } cases[] = {{-1, false}, {0, true}, {1, true}, {0x80, true}, {255, true}, {256, false}, {300, false},
               {-6528101, false}};
  for (const Case& c : cases) EXPECT_EQ(zep::IsAcknowledged(c.result), c.acked) << c.result;
}

TEST(Acknowledgement, ExtensionOnlyOnTheRefreshAcknowledgement) {
  const std::string ext(zep::kRefreshAckExtensionBytes, '\0');
  EXPECT_EQ(zep::AckExtensionFor(0x70, ext), ext);
  for (uint8_t code : {0x86, 0x88, 0x94, 0x96, 0x9A, 0xA2}) EXPECT_EQ(zep::AckExtensionFor(code, ext), "") << code;

  const std::string prefix = std::string("zepcmd") + std::string(2, '\0');
  EXPECT_EQ(zep::BuildAckFrame(prefix, 0x70, 1, ext), prefix + Bytes({0x71, 1}) + ext);
  EXPECT_EQ(zep::BuildAckFrame(prefix, 0x86, 0x80, ""), prefix + Bytes({0x87, 0x80}));
}

TEST(ForwardReply, HeaderCarriesTheBigEndianLength) {
  EXPECT_EQ(zep::BuildForwardReply(""), std::string(16, '\0'));
  const std::string reply(0x0102, 'r');
  EXPECT_EQ(zep::BuildForwardReply(reply), Bytes({0, 0, 1, 2}) + std::string(12, '\0') + reply);
}

TEST(HexText, UpperCaseTwoDigitsPerByte) {
  EXPECT_EQ(zep::HexUpper("\x00\xab\x7f", 3), "00AB7F");
  EXPECT_EQ(zep::HexUpper(std::string(32, '\xff').data(), 32).size(), 64u);
}

TEST(KeepAliveTiming, MessageAndTimeOut) {
  EXPECT_EQ(std::string(zep::kKeepAliveMessage, zep::kKeepAliveLength), "ybotoodpXKYA");
  EXPECT_EQ(zep::kKeepAliveLength, 12u);
  EXPECT_FALSE(zep::AliveTimedOut(20000, 0, 20));
  EXPECT_TRUE(zep::AliveTimedOut(20001, 0, 20));
  EXPECT_FALSE(zep::AliveTimedOut(59999, 0, 60));
  // The 32-bit tick count wraps; the distance still counts.
  EXPECT_FALSE(zep::AliveTimedOut(100, 0xFFFFFF00u, 1));
  EXPECT_TRUE(zep::AliveTimedOut(2000, 0xFFFFFF00u, 1));

  EXPECT_TRUE(zep::KeepAliveDue(5, 0, false));
  EXPECT_FALSE(zep::KeepAliveDue(2999, 0, true));
  EXPECT_TRUE(zep::KeepAliveDue(3000, 0, true));
  EXPECT_TRUE(zep::KeepAliveDue(1000, 0xFFFFF000u, true));
}

TEST(PlayStateMoves, EventsFromEveryState) {
  using F = std::function<int32_t(int32_t)>;
  struct Row {
    const char* name;
    F move;
    int32_t to[5];  // from 0, 1, 2, 3, 4
  } rows[] = {
      {"start event", zep::AfterStartImageEvent, {1, 1, 1, 1, 1}},
      {"stop event", zep::AfterStopImageEvent, {0, 0, 0, 3, 4}},
      {"pause event", zep::AfterPauseImageEvent, {0, 2, 2, 3, 4}},
      {"media stop event", zep::AfterStopVideoEvent, {0, 1, 2, 0, 0}},
      {"media pause", zep::AfterMediaPauseToggle, {0, 1, 2, 4, 3}},
  };
  for (const Row& r : rows) {
    for (int32_t from = 0; from < 5; ++from) EXPECT_EQ(r.move(from), r.to[from]) << r.name << " from " << from;
  }
}

// ---------------------------------------------------------------- features

using Pred = bool (zep::ReceiverFeatures::*)() const;

TEST(ReceiverFeatureTable, VersionPredicatesFrom0x111To0x121) {
  struct Row {
    const char* name;
    Pred pred;
    uint16_t from;
  } rows[] = {
      {"IsVersion111", &zep::ReceiverFeatures::IsVersion111, 0x111},
      {"IsVersion112", &zep::ReceiverFeatures::IsVersion112, 0x112},
      {"IsVersion113", &zep::ReceiverFeatures::IsVersion113, 0x113},
      {"IsVersion119", &zep::ReceiverFeatures::IsVersion119, 0x119},
      {"IsVersion11A", &zep::ReceiverFeatures::IsVersion11A, 0x11A},
      {"IsVersion11B", &zep::ReceiverFeatures::IsVersion11B, 0x11B},
      {"IsVersion11C", &zep::ReceiverFeatures::IsVersion11C, 0x11C},
      {"IsVersion11D", &zep::ReceiverFeatures::IsVersion11D, 0x11D},
      {"IsVersion11E", &zep::ReceiverFeatures::IsVersion11E, 0x11E},
      {"IsVersion11F", &zep::ReceiverFeatures::IsVersion11F, 0x11F},
      {"IsVersion120", &zep::ReceiverFeatures::IsVersion120, 0x120},
      {"IsVersion121", &zep::ReceiverFeatures::IsVersion121, 0x121},
  };
  for (const Row& r : rows) {
    for (uint16_t v = 0x110; v <= 0x122; ++v) {
      const zep::ReceiverFeatures f{v, 0xFF, 0xFF};
      EXPECT_EQ((f.*r.pred)(), v >= r.from) << r.name << " v=0x" << std::hex << v;
    }
  }
}

// Flag predicates, in this order.
const Pred kFlagPreds[] = {
    &zep::ReceiverFeatures::HasFbf01,   &zep::ReceiverFeatures::HasFbf02,   &zep::ReceiverFeatures::HasFbf04,
    &zep::ReceiverFeatures::HasFbf08,   &zep::ReceiverFeatures::HasFbf10,   &zep::ReceiverFeatures::HasFbf20,
    &zep::ReceiverFeatures::HasFbf40,   &zep::ReceiverFeatures::HasFbf80,   &zep::ReceiverFeatures::HasFbf2_04,
    &zep::ReceiverFeatures::HasFbf2_08, &zep::ReceiverFeatures::CanEnlarge,
};

TEST(ReceiverFeatureTable, FlagBitsAcrossVersions) {
  struct Row {
    uint16_t v;
    uint8_t fbf, fbf2;
    // 01 02 04 08 10 20 40 80 2_04 2_08 enlarge
    const char* expected;
  } rows[] = {
      {0x111, 0xFF, 0xFF, "00000000000"},  // no features before 0x115, whatever the bytes say
      {0x114, 0xFF, 0xFF, "00000000000"},
      {0x115, 0x00, 0x00, "11000000000"},  // 0x115, 0x116: fixed features
      {0x115, 0xFF, 0xFF, "11000000000"},
      {0x116, 0x00, 0x00, "11100000000"},
      {0x116, 0xF8, 0xFF, "11100000000"},
      {0x117, 0x00, 0x00, "00000000000"},  // from 0x117 the bytes decide
      {0x117, 0x01, 0x00, "10000000000"},
      {0x117, 0x02, 0x00, "01000000000"},
      {0x117, 0x04, 0x00, "00100000000"},
      {0x117, 0x08, 0x00, "00010000001"},
      {0x117, 0x10, 0x00, "00001000000"},
      {0x117, 0x20, 0x00, "00000100000"},
      {0x117, 0x40, 0x00, "00000010000"},
      {0x117, 0x80, 0x00, "00000001000"},
      {0x117, 0x00, 0x04, "00000000100"},
      {0x117, 0x00, 0x08, "00000000010"},
      {0x118, 0x08, 0x02, "00010000001"},  // below 0x119 fbf2 bit 0x02 does not stop enlarging
      {0x119, 0x08, 0x02, "00010000000"},  // from 0x119 it does
      {0x119, 0x08, 0x00, "00010000001"},
      {0x121, 0xFF, 0xFD, "11111111111"},
      {0x121, 0xFF, 0x02, "11111111000"},
      {0x121, 0xFF, 0xFF, "11111111110"},
      {0x121, 0xFF, 0x0C, "11111111111"},
  };
  for (const Row& r : rows) {
    const zep::ReceiverFeatures f{r.v, r.fbf, r.fbf2};
    std::string got;
    for (Pred p : kFlagPreds) got.push_back((f.*p)() ? '1' : '0');
    EXPECT_EQ(got, r.expected) << "v=0x" << std::hex << r.v << " fbf=0x" << int(r.fbf) << " fbf2=0x" << int(r.fbf2);
  }
}

TEST(ReceiverFeatureTable, PreBufWindow) {
  struct Row {
    uint16_t v;
    uint16_t stored;
    int window;
  } rows[] = {
      {0x11A, 1000, 0},    // receivers before 0x11B take no pre-buffer time
      {0x11B, 1000, 100},  // p / 10
      {0x120, 1000, 100},
      {0x121, 1000, 14},  // p / 70, integer division
      {0x121, 69, 0},
      {0x121, 0, 0},
      {0x11B, 0, 0},
      {0x11B, 9, 0},
      {0x11B, 65535, 6553},
  };
  for (const Row& r : rows) {
    const zep::ReceiverFeatures f{r.v, 0, 0};
    EXPECT_EQ(f.PreBufWindow(f.PreBufTime(r.stored)), r.window) << std::hex << r.v << " " << std::dec << r.stored;
  }
}

}  // namespace
