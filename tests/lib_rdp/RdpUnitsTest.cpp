// The remote-input class without a receiver: what it replays, and for whom.
#include <gtest/gtest.h>

#include "../lib_input/RecordingInput.h"
#include "QlRdpProvider.h"

using namespace plat::input;

namespace {

class Conn : public QlRdpProvider {};

std::string KeyEvent(uint16_t type, uint16_t code, int32_t value) {
  std::string b(19, '\0');
  b[8] = static_cast<char>(type);
  b[10] = static_cast<char>(code & 0xFF);
  b[11] = static_cast<char>(code >> 8);
  b[12] = static_cast<char>(value);
  return b;
}

class RdpUnits : public RecordingInput {};

TEST_F(RdpUnits, NothingIsReplayedForAConnectionThatIsNotLoggedIn) {
  Conn c;
  ASSERT_FALSE(c.LoggedIn());
  const std::string key = KeyEvent(1, 30, 1);
  c.OnKeyboardCommand(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  const uint8_t mouse[7] = {0x09, 1, 1, 0, 0, 0, 0};
  c.OnMouseCommand(mouse, sizeof mouse);
  uint8_t text[18] = {1, 0, 2, 0};
  text[16] = 'a';
  c.OnStringInput(text, sizeof text);
  EXPECT_TRUE(rec->Inputs().empty());
  EXPECT_EQ(c.LockKeyTimerId(), 0u);
}

TEST_F(RdpUnits, AConnectionGoneWithoutLogoutLeavesNothingBehind) {
  {
    Conn c;
    ActivityTarget t;
    ASSERT_EQ(QlRdpProvider::RegisterActivity(&c, t, 0), 0);
    EXPECT_TRUE(rec->HookInstalled());
  }
  // Its entry in the monitor went with it, and with that the hook.
  EXPECT_FALSE(rec->HookInstalled());
  EXPECT_EQ(ActivityMonitor::Process().Count(), 0u);
  EXPECT_EQ(LockKeyReporter::Process().Connection(), nullptr);
}

}  // namespace
