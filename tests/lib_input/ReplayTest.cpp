// Replay of the receiver's keyboard, pointer and text events into input records.
#include <cstring>
#include <vector>

#include "RecordingInput.h"
#include "RemoteInputReplay.h"

using namespace plat::input;

namespace {

std::vector<uint8_t> KeyboardEvent(uint16_t type, uint16_t code, int32_t value, int32_t sec = 1, int32_t usec = 2) {
  std::vector<uint8_t> b(RemoteInputEvent::kKeyboardSize, 0xEE);  // the 3 unused bytes carry noise
  auto le32 = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(uint32_t(v) >> (8 * i));
  };
  le32(0, sec);
  le32(4, usec);
  b[8] = type & 0xFF;
  b[9] = type >> 8;
  b[10] = code & 0xFF;
  b[11] = code >> 8;
  le32(12, value);
  return b;
}

std::vector<uint8_t> MouseReport(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel) {
  return {buttons, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy), static_cast<uint8_t>(wheel), 0xEE, 0xEE, 0xEE};
}

// The text event as the command channel hands it over: n and the byte length
// in host order, the time at offset 12, then little-endian UTF-16 units.
std::vector<uint8_t> TextEvent(uint16_t n, const std::vector<uint16_t>& units, int32_t time) {
  std::vector<uint8_t> b(RemoteInputEvent::kTextHeader, 0);
  uint16_t bytes = static_cast<uint16_t>(units.size() * 2);
  std::memcpy(&b[0], &n, 2);
  std::memcpy(&b[2], &bytes, 2);
  std::memcpy(&b[12], &time, 4);
  for (uint16_t u : units) {
    b.push_back(u & 0xFF);
    b.push_back(u >> 8);
  }
  return b;
}

class Replay : public RecordingInput {
 protected:
  RemoteInputReplay replay;  // a fresh one: the process's keeps state across tests
};

struct KeyCase {
  uint16_t key;
  int32_t value;
  uint16_t vk, scan;
  uint32_t flags;
};

TEST_F(Replay, KeyNumbersBecomeScanCodesExtendedScanCodesOrVirtualKeys) {
  const uint32_t S = KEYEVENTF_SCANCODE, E = KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY, U = KEYEVENTF_KEYUP;
  const KeyCase cases[] = {
      {30, 1, 0, 30, S},          // A: the number is the scan code
      {30, 0, 0, 30, S | U},      // released
      {30, 2, 0, 30, S},          // auto-repeat is a press
      {103, 1, 0, 0x48, E},       // arrow up
      {96, 1, 0, 0x1C, E},        // keypad Enter
      {111, 0, 0, 0x53, E | U},   // Delete released
      {127, 1, 0, 0x5D, E},       // menu
      {113, 1, 0xAD, 0, 0},       // mute: a virtual key
      {119, 1, 0x13, 0, 0},       // pause
      {173, 0, 0xA8, 0, U},       // refresh, the table's last entry
      {112, 1, 0, 112, S},        // between the table's entries
      {174, 1, 0, 174, S},        // beyond the table
      {200, 1, 0, 200, S},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " value " << c.value);
    rec->ClearInputs();
    auto ev = KeyboardEvent(RemoteInputEvent::kTypeKey, c.key, c.value);
    replay.ReplayKeyboard(ev.data(), ev.size());
    auto in = rec->Inputs();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].type, INPUT_KEYBOARD);
    EXPECT_EQ(in[0].ki.wVk, c.vk);
    EXPECT_EQ(in[0].ki.wScan, c.scan);
    EXPECT_EQ(in[0].ki.dwFlags, c.flags);
  }
}

TEST_F(Replay, EveryTableEntryFollowsTheInjectionRule) {
  for (uint32_t k = 0; k < 300; ++k) {
    uint32_t t = TranslateRemoteKey(k);
    if (k >= kRemoteKeyTableSize) {
      EXPECT_EQ(t, k);
    }
    Input in = KeyInputFor(t, false);
    if (t >= 0xF000) {
      EXPECT_EQ(in.ki.wVk, t & 0xFF) << k;
      EXPECT_EQ(in.ki.dwFlags, 0u) << k;
    } else if (t >= 0xE000) {
      EXPECT_EQ(in.ki.wScan, t & 0xFF) << k;
      EXPECT_EQ(in.ki.dwFlags, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY) << k;
    } else {
      EXPECT_EQ(in.ki.wScan, t) << k;
      EXPECT_EQ(in.ki.dwFlags, KEYEVENTF_SCANCODE) << k;
    }
  }
  EXPECT_EQ(TranslateRemoteKey(136), 0xF0AAu);
  EXPECT_EQ(TranslateRemoteKey(125), 0xE05Bu);
}

TEST_F(Replay, AbsolutePointerMovesOncePerCoordinateAfterTheFirstPair) {
  struct Step {
    uint16_t code;
    int32_t value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int32_t, int32_t>> moves;
  };
  const Case cases[] = {
      {"x alone", {{0, 100}}, {}},
      {"x then y", {{0, 100}, {1, 200}}, {{100, 200}}},
      {"x, x, y", {{0, 100}, {0, 150}, {1, 200}}, {{150, 0}, {150, 200}}},
      {"y then x", {{1, 7}, {0, 9}}, {{9, 7}}},
      {"x, y, x, y", {{0, 1}, {1, 2}, {0, 3}, {1, 4}}, {{1, 2}, {3, 4}}},
      {"other codes are ignored", {{0, 5}, {2, 99}, {1, 6}}, {{5, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteInputReplay fresh;
    rec->ClearInputs();
    for (const auto& s : c.steps) {
      auto ev = KeyboardEvent(RemoteInputEvent::kTypeAbsolute, s.code, s.value);
      fresh.ReplayKeyboard(ev.data(), ev.size());
    }
    auto in = rec->Inputs();
    ASSERT_EQ(in.size(), c.moves.size());
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(in[i].type, INPUT_MOUSE);
      EXPECT_EQ(in[i].mi.dwFlags, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
      EXPECT_EQ(in[i].mi.dx, c.moves[i].first) << i;
      EXPECT_EQ(in[i].mi.dy, c.moves[i].second) << i;
    }
  }
}

TEST_F(Replay, OtherTypesShortEventsAndLockKeyRequestsAreNotReplayed) {
  auto other = KeyboardEvent(2, 0, 5);
  replay.ReplayKeyboard(other.data(), other.size());
  auto shortEvent = KeyboardEvent(1, 30, 1);
  replay.ReplayKeyboard(shortEvent.data(), 15);
  EXPECT_TRUE(rec->Inputs().empty());

  RemoteInputEvent::Keyboard e;
  auto req = KeyboardEvent(0x11, 0, 0, 0, 0);
  ASSERT_TRUE(RemoteInputEvent::ParseKeyboard(req.data(), req.size(), &e));
  EXPECT_TRUE(RemoteInputEvent::IsLockKeyRequest(e));
  for (auto notReq : {KeyboardEvent(0x11, 1, 0, 0, 0), KeyboardEvent(0x11, 0, 1, 0, 0), KeyboardEvent(0x11, 0, 0, 1, 0),
                      KeyboardEvent(0x11, 0, 0, 0, 1), KeyboardEvent(1, 0, 0, 0, 0)}) {
    ASSERT_TRUE(RemoteInputEvent::ParseKeyboard(notReq.data(), notReq.size(), &e));
    EXPECT_FALSE(RemoteInputEvent::IsLockKeyRequest(e));
  }
}

TEST_F(Replay, MouseReportsMoveClickAndScroll) {
  struct Report {
    std::vector<uint8_t> bytes;
    bool injected;
    int32_t dx, dy;
    uint32_t flags;
    int32_t wheel;
  };
  const uint32_t M = MOUSEEVENTF_MOVE, W = MOUSEEVENTF_WHEEL;
  struct Case {
    const char* name;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {"bit 3 clear is ignored", {{MouseReport(0x01, 5, 5, 1), false, 0, 0, 0, 0}}},
      {"movement, y up is negative",
       {{MouseReport(0x08, 5, 3, 0), true, 5, -3, M, 0}, {MouseReport(0x08, -2, -7, 0), true, -2, 7, M, 0}}},
      {"left pressed and released",
       {{MouseReport(0x08, 0, 0, 0), true, 0, 0, M, 0},
        {MouseReport(0x09, 0, 0, 0), true, 0, 0, M | MOUSEEVENTF_LEFTDOWN, 0},
        {MouseReport(0x09, 1, 0, 0), true, 1, 0, M, 0},
        {MouseReport(0x08, 0, 0, 0), true, 0, 0, M | MOUSEEVENTF_LEFTUP, 0}}},
      {"right and middle together",
       {{MouseReport(0x0E, 0, 0, 0), true, 0, 0, M | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEDOWN, 0},
        {MouseReport(0x0C, 0, 0, 0), true, 0, 0, M | MOUSEEVENTF_RIGHTUP, 0}}},
      {"a first report with a button held presses it", {{MouseReport(0x09, 0, 0, 0), true, 0, 0, M | MOUSEEVENTF_LEFTDOWN, 0}}},
      {"wheel 1", {{MouseReport(0x08, 0, 0, 1), true, 0, 0, M | W, -120}}},
      {"wheel -1", {{MouseReport(0x08, 0, 0, -1), true, 0, 0, M | W, 120}}},
      {"wheel 15", {{MouseReport(0x08, 0, 0, 15), true, 0, 0, M | W, 120}}},
      {"wheel 8", {{MouseReport(0x08, 0, 0, 8), true, 0, 0, M | W, 960}}},
      {"wheel 7", {{MouseReport(0x08, 0, 0, 7), true, 0, 0, M | W, -840}}},
      {"a short report is ignored", {{{0x09, 1, 1}, false, 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteInputReplay fresh;
    for (const auto& r : c.reports) {
      rec->ClearInputs();
      fresh.ReplayMouse(r.bytes.data(), r.bytes.size());
      auto in = rec->Inputs();
      if (!r.injected) {
        EXPECT_TRUE(in.empty());
        continue;
      }
      ASSERT_EQ(in.size(), 1u);
      EXPECT_EQ(in[0].type, INPUT_MOUSE);
      EXPECT_EQ(in[0].mi.dx, r.dx);
      EXPECT_EQ(in[0].mi.dy, r.dy);
      EXPECT_EQ(in[0].mi.dwFlags, r.flags);
      EXPECT_EQ(in[0].mi.mouseData, r.wheel);
    }
  }
}

TEST_F(Replay, TextTypesTheCountedUnitsWithPressAndReleaseAndNoMoreThanArrived) {
  struct Case {
    const char* name;
    uint16_t n;
    std::vector<uint16_t> units;
    size_t typed;
  };
  const Case cases[] = {
      {"n = 3 of 5", 3, {'a', 'b', 'c', 'd', 'e'}, 3},
      {"all", 2, {0x20AC, 0xE9}, 2},
      {"n beyond the text", 9, {'x', 'y'}, 2},
      {"none", 0, {'x'}, 0},
      {"header only", 4, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec->ClearInputs();
    auto ev = TextEvent(c.n, c.units, 0x1234567);
    replay.TypeString(ev.data(), ev.size());
    auto in = rec->Inputs();
    ASSERT_EQ(in.size(), 2 * c.typed);
    for (size_t i = 0; i < c.typed; ++i) {
      for (int up = 0; up < 2; ++up) {
        const auto& ki = in[2 * i + up].ki;
        EXPECT_EQ(in[2 * i + up].type, INPUT_KEYBOARD);
        EXPECT_EQ(ki.wScan, c.units[i]);
        EXPECT_EQ(ki.wVk, 0);
        EXPECT_EQ(ki.dwFlags, KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0u));
        EXPECT_EQ(ki.time, 0x1234567u);
      }
    }
  }
  // A header that is cut short types nothing.
  auto ev = TextEvent(1, {'a'}, 0);
  rec->ClearInputs();
  replay.TypeString(ev.data(), 15);
  EXPECT_TRUE(rec->Inputs().empty());
}

}  // namespace
