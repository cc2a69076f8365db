// The receiver search against emulated receivers on a private LAN: a bridge in
// the test's own namespace (the sender) and receivers in namespaces of their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "CmdClient.h"
#include "TestLog.h"
#include "DevAnnounce.h"
#include "DeviceDiscover.h"
#include "DiscoveryResponder.h"
#include "TestLan.h"
#include "platform/net/Adapters.h"
#include "platform/win/MessagePump.h"

using hixemu::Announcement;
using hixemu::DiscoveryResponder;

namespace {

uint32_t Ip(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

using LogFile = hixtest::TestLog;

// A command client that is never connected: the search needs no channel.
struct Searcher {
  LogFile log;  // outlives the client, which logs while it closes
  CmdClient client;
  Searcher() { client.SetLogger(log.logger()); }
  int Run(std::vector<DevAnnounce>& out, int seconds, bool stopAtFirst = false,
          const std::atomic<bool>* cancel = nullptr, uint16_t first = 1047, uint16_t last = 1049) {
    return client.DeviceDiscover(out, cancel, stopAtFirst, first, last, seconds);
  }
  int GetErrorCode() { return client.GetErrorCode(); }
  std::wstring GetErrorString() { return client.GetErrorString(); }
};

struct AdapterSourceGuard {
  explicit AdapterSourceGuard(plat::net::AdapterSource s) { plat::net::SetAdapterSource(std::move(s)); }
  ~AdapterSourceGuard() { plat::net::SetAdapterSource(nullptr); }
};

std::vector<uint32_t> Addresses(const std::vector<DevAnnounce>& list) {
  std::vector<uint32_t> out;
  for (const auto& r : list) out.push_back(r.Address());
  return out;
}

// Sender 10.104.7.1/24 on the bridge. Receivers:
//   A 10.104.7.2: answers every probe twice and writes a wrong address into its record;
//   B 10.104.7.3: answers with a short, a long and a badly marked record before the good one;
//   F 10.200.9.5: on the same wire but another subnet, answers properly.
class DiscoveryLan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lan_ = new hixemu::TestLan("10.104.7.1/24");
    if (!lan_->Ok()) return;
    int a = lan_->AddHost("10.104.7.2/24");
    int b = lan_->AddHost("10.104.7.3/24");
    int f = lan_->AddHost("10.200.9.5/24", {"10.104.7.0/24"});
    if (a < 0 || b < 0 || f < 0 || !lan_->WaitForwarding(10000)) return;

    Announcement ra;
    ra.address = Ip("1.2.3.4");
    ra.commandPort = 3268;
    ra.imagePort = 515;
    ra.videoPort = 8123;
    ra.fourth = 0x0102;
    ra.name = std::string(40, 'N');  // fills the field: no terminator
    ra.version = 0x011B;
    ra.defaultCode = 1;
    Announcement rb;
    rb.name = "Box B";
    rb.commandPort = 4000;
    Announcement rf;
    rf.name = "Foreign";
    const std::string ea = ra.Encode(), eb = rb.Encode(), ef = rf.Encode();

    responders_[0] = new DiscoveryResponder({{1047, 1048, 1049}, {ea, ea}, -1});
    responders_[1] =
        new DiscoveryResponder({{1047, 1048, 1049}, {hixemu::ShortReply(eb), hixemu::LongReply(eb), hixemu::BadMagicReply(eb), eb}, -1});
    responders_[2] = new DiscoveryResponder({{1047, 1048, 1049}, {ef}, -1});
    const int hosts[3] = {a, b, f};
    for (int i = 0; i < 3; ++i) {
      int rc = -1;
      lan_->RunIn(hosts[i], [&] { rc = responders_[i]->Open(); });
      if (rc != 0) return;
      responders_[i]->Start();
    }
    ready_ = true;
  }
  static void TearDownTestSuite() {
    for (auto*& r : responders_) {
      delete r;
      r = nullptr;
    }
    delete lan_;
    lan_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(lan_ && lan_->Ok()) << (lan_ ? lan_->Error() : "no LAN");
    ASSERT_TRUE(ready_) << "responders not running";
  }

  static hixemu::TestLan* lan_;
  static DiscoveryResponder* responders_[3];
  static bool ready_;
};

hixemu::TestLan* DiscoveryLan::lan_ = nullptr;
DiscoveryResponder* DiscoveryLan::responders_[3] = {nullptr, nullptr, nullptr};
bool DiscoveryLan::ready_ = false;

TEST_F(DiscoveryLan, FindsBothReceiversOnceAndProbesEachPortToItself) {
  hixemu::PacketCapture capture(lan_->Bridge(), "udp and src host 10.104.7.1");
  ASSERT_TRUE(capture.Ok());
  Searcher s;
  std::vector<DevAnnounce> found;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, s.Run(found, 5));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 5000);
  EXPECT_EQ(0, s.GetErrorCode());

  ASSERT_EQ(2u, found.size());
  std::map<uint32_t, DevAnnounce> byAddress;
  for (const auto& r : found) byAddress[r.Address()] = r;
  ASSERT_EQ(1u, byAddress.count(Ip("10.104.7.2")));
  ASSERT_EQ(1u, byAddress.count(Ip("10.104.7.3")));
  const DevAnnounce& a = byAddress[Ip("10.104.7.2")];
  // The address is where the reply came from, not what the receiver wrote.
  EXPECT_EQ(3268, a.CommandPort());
  EXPECT_EQ(515, a.ImagePort());
  EXPECT_EQ(8123, a.VideoPort());
  EXPECT_EQ(0x0102, a.FourthValue());
  EXPECT_EQ(std::string(40, 'N'), a.Name());
  EXPECT_EQ(0x011B, a.ProtocolVersion());
  EXPECT_TRUE(a.TakesDefaultCode());
  EXPECT_EQ(4000, byAddress[Ip("10.104.7.3")].CommandPort());
  EXPECT_EQ("Box B", byAddress[Ip("10.104.7.3")].Name());
  EXPECT_FALSE(byAddress[Ip("10.104.7.3")].TakesDefaultCode());

  // Malformed, duplicate and foreign replies are dropped with their lines.
  EXPECT_EQ(2u, s.log.Lines("DeviceDiscover got new IP").size());
  EXPECT_FALSE(s.log.Lines("DeviceDiscover got duplicate IP 10.104.7.2").empty());
  EXPECT_FALSE(s.log.Lines("DeviceDiscover got out of subnet IP: 10.200.9.5").empty());
  EXPECT_FALSE(s.log.Lines("DeviceDiscover header mismatch 127 0x51 0x4c 0x50 0x50").empty());
  EXPECT_FALSE(s.log.Lines("DeviceDiscover header mismatch 129 0x51 0x4c 0x50 0x50").empty());
  EXPECT_FALSE(s.log.Lines("DeviceDiscover header mismatch 128 0x51 0x4c 0x50 0x58").empty());
  EXPECT_EQ(1u, s.log.Lines("DeviceDiscover candidate broadcast subnet: 10.104.7.255").size());
  EXPECT_EQ(1u, s.log.Lines("DeviceDiscover candidate broadcast subnet: 255.255.255.255").size());

  // Each burst goes from one port to that same port on both broadcast addresses,
  // and the bursts cycle through the ports.
  std::regex probe(R"(IP 10\.104\.7\.1\.(\d+) > (255\.255\.255\.255|10\.104\.7\.255)\.(\d+): UDP, length 4)");
  std::vector<int> ports;
  std::map<std::string, int> perDestination;
  for (const auto& line : capture.StopAndRead()) {
    std::smatch m;
    if (!std::regex_search(line, m, probe)) continue;
    EXPECT_EQ(m[1], m[3]) << line;
    ++perDestination[m[2]];
    int port = std::stoi(m[1]);
    if (ports.empty() || ports.back() != port) ports.push_back(port);
  }
  // About ten bursts in 5 s; a loaded machine may manage fewer.
  ASSERT_GE(ports.size(), 6u);
  EXPECT_LE(ports.size(), 11u);
  for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(1047 + static_cast<int>(i % 3), ports[i]) << i;
  EXPECT_EQ(perDestination["255.255.255.255"], perDestination["10.104.7.255"]);
}

TEST_F(DiscoveryLan, StopAtFirstReturnsWithOneReceiver) {
  Searcher s;
  std::vector<DevAnnounce> found;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, s.Run(found, 5, true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  ASSERT_EQ(1u, found.size());
  uint32_t a = found[0].Address();
  EXPECT_TRUE(a == Ip("10.104.7.2") || a == Ip("10.104.7.3"));
}

TEST_F(DiscoveryLan, CancelEndsTheSearchWithWhatWasFound) {
  Searcher s;
  std::vector<DevAnnounce> found;
  std::atomic<bool> cancel{false};
  // Cancel once both receivers are in the list, as the log tells.
  std::thread canceller([&] {
    for (int i = 0; i < 500 && s.log.Lines("DeviceDiscover got new IP").size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  int rc = s.Run(found, 10, false, &cancel);
  canceller.join();
  EXPECT_EQ(0, rc);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(2u, found.size());
}

TEST_F(DiscoveryLan, BusyPortIsSkippedAndTheOthersProbe) {
  int busy = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(1048);
  ASSERT_EQ(0, bind(busy, reinterpret_cast<sockaddr*>(&local), sizeof local));
  size_t before = responders_[0]->Received().size();

  Searcher s;
  std::vector<DevAnnounce> found;
  // The caller's window messages keep being dispatched while the search waits.
  int pumps = 0;
  plat::win::SetThreadPumpHook([&](plat::win::PumpFilter filter) {
    if (filter == plat::win::PumpFilter::All) ++pumps;
  });
  ASSERT_EQ(0, s.Run(found, 2));
  plat::win::SetThreadPumpHook(nullptr);
  EXPECT_GT(pumps, 10);
  close(busy);
  EXPECT_EQ(2u, found.size());
  EXPECT_EQ(1u, s.log.Lines("DeviceDiscover bind port# ").size());
  EXPECT_EQ(1u, s.log.Lines("DeviceDiscover bind port# 1048 failed").size());
  auto received = responders_[0]->Received();
  std::set<uint16_t> ports;
  for (size_t i = before; i < received.size(); ++i) {
    if (received[i].bytes == "ZEPS" && received[i].from == Ip("10.104.7.1")) ports.insert(received[i].fromPort);
  }
  EXPECT_EQ((std::set<uint16_t>{1047, 1049}), ports);
}

TEST_F(DiscoveryLan, WithoutAnAdapterListEveryReplyCounts) {
  AdapterSourceGuard guard([](std::vector<plat::net::AdapterAddress>&) {
    errno = EIO;
    return -1;
  });
  Searcher s;
  std::vector<DevAnnounce> found;
  ASSERT_EQ(0, s.Run(found, 2));
  auto addresses = Addresses(found);
  std::set<uint32_t> set(addresses.begin(), addresses.end());
  EXPECT_EQ((std::set<uint32_t>{Ip("10.104.7.2"), Ip("10.104.7.3"), Ip("10.200.9.5")}), set);
  EXPECT_EQ(1u, s.log.Lines("DeviceDiscover candidate broadcast subnet: ").size());
}

TEST_F(DiscoveryLan, ZeroSecondsMakesOnePass) {
  size_t before = responders_[0]->Probes();
  Searcher s;
  std::vector<DevAnnounce> found;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, s.Run(found, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  // At most one burst: one probe to each of the two broadcast addresses.
  responders_[0]->WaitProbes(before + 2, 1000);
  EXPECT_LE(responders_[0]->Probes() - before, 2u);
}

TEST(DiscoveryPorts, NoBindablePortGivesTheRangeError) {
  struct Case {
    uint16_t first, last;
    const wchar_t* range;
  };
  for (const Case& c : {Case{1049, 1047, L"[1049, 1047]"}, Case{1047, 1047, L"[1047, 1047]"}}) {
    int busy = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(1047);
    ASSERT_EQ(0, bind(busy, reinterpret_cast<sockaddr*>(&local), sizeof local));
    Searcher s;
    std::vector<DevAnnounce> found(1);
    EXPECT_EQ(HIXERR_NO_BROADCAST_SOCKET, s.Run(found, 1, false, nullptr, c.first, c.last));
    EXPECT_EQ(HIXERR_NO_BROADCAST_SOCKET, s.GetErrorCode());
    EXPECT_NE(std::wstring::npos, s.GetErrorString().find(c.range)) << c.first;
    close(busy);
  }
}

TEST(DiscoveryAdapters, BroadcastSetAndMasksFromTheAdapterList) {
  AdapterSourceGuard guard([](std::vector<plat::net::AdapterAddress>& out) {
    out.push_back({Ip("192.168.1.20"), Ip("255.255.255.0")});
    out.push_back({Ip("10.1.2.3"), Ip("255.255.0.0")});
    out.push_back({Ip("0.0.0.0"), Ip("0.0.0.0")});  // an adapter without an address
    return 0;
  });
  std::set<uint32_t> masks{Ip("1.1.1.1")}, broadcasts{Ip("2.2.2.2")};
  ReadDiscoverAdapters(masks, broadcasts);
  EXPECT_EQ((std::set<uint32_t>{Ip("255.255.255.0"), Ip("255.255.0.0")}), masks);
  EXPECT_EQ((std::set<uint32_t>{Ip("255.255.255.255"), Ip("192.168.1.255"), Ip("10.1.255.255")}), broadcasts);
}

TEST_F(DiscoveryLan, SystemAdapterListSeesTheBridgeButNotLoopback) {
  std::vector<plat::net::AdapterAddress> list;
  ASSERT_EQ(0, plat::net::ReadSystemAdapterAddresses(list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(Ip("10.104.7.1"), list[0].address);
  EXPECT_EQ(Ip("255.255.255.0"), list[0].mask);
}

TEST(DevAnnounceRecord, ConvertsThePortsAndBoundsTheTexts) {
  Announcement a;
  a.commandPort = 0x1234;
  a.imagePort = 0xABCD;
  a.videoPort = 1;
  a.fourth = 0xFF00;
  a.name = std::string(45, 'x');
  a.text = std::string(32, 'y');
  a.version = 0x0119;
  std::string wire = a.Encode();
  DevAnnounce r;
  std::memcpy(r.bytes, wire.data(), sizeof r.bytes);
  DevAnnounceToHostOrder(r);
  EXPECT_TRUE(r.HasMagic());
  EXPECT_EQ(0x1234, r.CommandPort());
  EXPECT_EQ(0xABCD, r.ImagePort());
  EXPECT_EQ(1, r.VideoPort());
  EXPECT_EQ(0xFF00, r.FourthValue());
  EXPECT_EQ(std::string(40, 'x'), r.Name());
  EXPECT_EQ(std::string(32, 'y'), r.SecondText());
  EXPECT_EQ(0x0119, r.ProtocolVersion());
  EXPECT_EQ(0x01, r.bytes[88]);  // stays big-endian in the record
}

}  // namespace
