// The address-change wait and the LAN state, in a network namespace of the
// test's own whose interfaces the test makes (a veth pair; no traffic).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/net/Adapters.h"
#include "platform/net/AddressChange.h"

using namespace plat::net;

namespace {

bool Ip(const std::string& args) { return std::system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0; }

class AddressChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("HIX_IN_NETNS") != nullptr) << "runs only in a namespace of its own";
    ASSERT_TRUE(Ip("link add hixv0 type veth peer name hixv1"));
  }
  void TearDown() override { Ip("link del hixv0"); }
};

TEST_F(AddressChangeTest, AnAddressAddedAfterTheStartEndsTheWait) {
  AddressChangeWatch watch;
  ASSERT_EQ(watch.Start(), 0);
  EXPECT_EQ(watch.Wait(20), 0) << "nothing changed yet";
  std::thread change([] { Ip("addr add 192.0.2.1/24 dev hixv0"); });
  EXPECT_EQ(watch.Wait(10000), 1);
  change.join();
  // A removal counts too.
  ASSERT_TRUE(Ip("addr del 192.0.2.1/24 dev hixv0"));
  EXPECT_EQ(watch.Wait(10000), 1);
}

TEST_F(AddressChangeTest, AWaitEndsOnRequest) {
  AddressChangeWatch watch;
  ASSERT_EQ(watch.Start(), 0);
  std::atomic<bool> cancel{false};
  std::thread stopper([&] { cancel = true; });
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(watch.Wait(60000, &cancel), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
  stopper.join();
  AddressChangeWatch idle;
  EXPECT_EQ(idle.Wait(10), -1) << "a watch that was never started";
}

TEST_F(AddressChangeTest, TheLanBitNeedsAnUpInterfaceWithAnAddress) {
  uint32_t flags = 99;
  EXPECT_FALSE(InternetGetConnectedState(&flags)) << "loopback alone is no LAN";
  EXPECT_EQ(flags, 0u);
  ASSERT_TRUE(Ip("addr add 192.0.2.1/24 dev hixv0"));
  EXPECT_FALSE(InternetGetConnectedState(&flags)) << "the interface is still down";
  ASSERT_TRUE(Ip("link set hixv0 up"));
  EXPECT_TRUE(InternetGetConnectedState(&flags));
  EXPECT_EQ(flags, kConnectionLan);
  std::vector<std::string> names;
  ASSERT_EQ(ReadInterfaceNames(names), 0);
  bool has0 = false, has1 = false, hasLo = false;
  for (const auto& n : names) has0 |= n == "hixv0", has1 |= n == "hixv1", hasLo |= n == "lo";
  EXPECT_TRUE(has0 && has1) << "down interfaces are adapters too";
  EXPECT_FALSE(hasLo);
}

}  // namespace
