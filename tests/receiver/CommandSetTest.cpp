// The shared command table: sizes as the receiver expects them, and the strict parse.
#include <gtest/gtest.h>

#include "CommandSet.h"

using namespace hixemu;

TEST(CommandSet, RequestAndAnswerSizes) {
  struct Case {
    uint8_t request;
    Values values;
    size_t requestSize;
  };
  const std::vector<Case> cases = {
      {0x80, {}, 0},
      {0x84, {{"user", Str("u")}}, 60},
      {0x86, {}, 1},
      {0x8E, {}, 18},
      {0x96, {}, 64},
      {0x98, {}, 32},
      {0x9E, {}, 3},
      {0xA0, {{"url", Str("http://x/a")}}, 260},
      {0xA2, {{"url", Str("abc")}}, 10},
      {0xA4, {{"url", Str("abcd")}}, 7},
      {0xAA, {{"url", Str("ab")}}, 13},
      {0xAE, {}, 292},
      {0xB0, {}, 20},
      {0xB8, {}, 16},
      {0xBA, {}, 21},
      {0xC0, {{"data", Str("12345")}}, 37},
  };
  for (const Case& c : cases) {
    const CommandEntry* entry = FindRequest(c.request);
    ASSERT_NE(nullptr, entry) << int(c.request);
    EXPECT_EQ(c.request + 1, entry->answer);
    std::string built = BuildLayout(entry->requestLayout, c.values);
    EXPECT_EQ(c.requestSize, built.size()) << entry->operation;
    EXPECT_EQ(c.requestSize, LayoutLength(entry->requestLayout, built)) << entry->operation;
    Parsed p = ParseLayout(entry->requestLayout, built);
    EXPECT_TRUE(p.ok) << entry->operation << ": " << p.error;
  }
  for (const auto& entry : CommandTable()) EXPECT_EQ(0, entry.request % 2) << entry.operation;
}

TEST(CommandSet, DeviceCapLengthFollowsItsCounts) {
  const Layout& cap = FindRequest(0x80)->answerLayout;
  EXPECT_EQ(300u, BuildLayout(cap, {}).size());
  std::string two = BuildLayout(cap, {{"formats", Str("\x04\x02")}, {"records", Str(std::string(40, 'r'))}});
  EXPECT_EQ(300u + 2 + 40, two.size());
  EXPECT_EQ(2u, ParseLayout(cap, two).Num("recordCount"));
  // Judged from a prefix: the fixed block, then the format list, then the records.
  EXPECT_EQ(42u, LayoutLength(cap, two.substr(0, 10)));
  EXPECT_EQ(44u + 2, LayoutLength(cap, two.substr(0, 42)));
  EXPECT_EQ(two.size(), LayoutLength(cap, two.substr(0, 46)));
}

TEST(CommandSet, StrictParseRejectsLayoutViolations) {
  const Layout& play = FindRequest(0xA0)->requestLayout;
  std::string good = BuildLayout(play, {{"byte2", Num(3)}, {"url", Str("http://h/v.mp4")}});
  ASSERT_TRUE(ParseLayout(play, good).ok);
  EXPECT_EQ(14u, ParseLayout(play, good).Num("urlLength"));

  std::string badLength = good;
  badLength[2] = 13;
  std::string notPadded = good;
  notPadded[259] = 'x';
  const Layout& prebuf = FindRequest(0x8E)->requestLayout;
  std::string notZero = BuildLayout(prebuf, {{"milliseconds", Num(1000)}});
  notZero[17] = 1;
  struct Case {
    const Layout* layout;
    std::string params;
    const char* why;
  };
  for (const Case& c : {Case{&play, badLength, "length field"}, Case{&play, notPadded, "not zero-padded"},
                        Case{&play, good + "x", "size"}, Case{&play, good.substr(0, 200), "too short"},
                        Case{&prebuf, notZero, "not all zeros"}}) {
    Parsed p = ParseLayout(*c.layout, c.params);
    EXPECT_FALSE(p.ok) << c.why;
    EXPECT_NE(std::string::npos, p.error.find(c.why)) << p.error;
  }
}

TEST(CommandSet, LittleEndianFieldsOfTheMediaRequests) {
  std::string seek = BuildLayout(FindRequest(0xAA)->requestLayout,
                                 {{"byte", Num(0)}, {"position", Num(0x01020304)}, {"url", Str("u")}});
  EXPECT_EQ(std::string("\x00\x04\x03\x02\x01\x00\x00\x00\x00\x01\x00u", 12), seek);
  std::string stop = BuildLayout(FindRequest(0xA2)->requestLayout,
                                 {{"byte", Num(0)}, {"url", Str("ab")}, {"status", Str(std::string("\x01\0\0\0", 4))}});
  EXPECT_EQ(std::string("\x00\x02\x00" "ab" "\x01\x00\x00\x00", 9), stop);
}

TEST(CommandSet, EventSizes) {
  struct Case {
    uint8_t code;
    Values values;
    size_t size;
  };
  for (const Case& c : {Case{0x70, {}, 15}, Case{0x86, {}, 1}, Case{0x96, {}, 64}, Case{0x9A, {}, 1},
                        Case{0xA2, {{"url", Str("abc")}}, 263}, Case{0xC0, {}, 32},
                        Case{0xC0, {{"data", Str("12345")}}, 37}, Case{0xF1, {}, 19},
                        Case{0xF5, {{"text", Str("hi!!")}}, 20}}) {
    const EventEntry* e = FindEvent(c.code);
    ASSERT_NE(nullptr, e) << int(c.code);
    std::string built = BuildLayout(e->layout, c.values);
    EXPECT_EQ(c.size, built.size()) << e->handler;
    EXPECT_EQ(c.size, LayoutLength(e->layout, built)) << e->handler;
  }
  // The media-stop event's length field follows its URL.
  std::string stop = BuildLayout(FindEvent(0xA2)->layout, {{"url", Str("abc")}});
  EXPECT_EQ(3, stop[1]);
  EXPECT_EQ(0, stop[2]);
}
