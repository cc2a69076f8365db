// The command-file executor against emulated receivers, each on a host of a
// private LAN of namespaces, with this test's own X server as the screen: the
// command files are the ones a second start with options leaves, and the
// executor runs as the main window runs it on WM_COMMAND 10291. The receivers'
// decoders, the media side's curl and cmp judge what arrived.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform_win/TempHome.h"
#include "AutomationWindowFake.h"
#include "ChildProcess.h"
#include "HixClient.h"
#include "MediaPorts.h"
#include "MediaReceiver.h"
#include "ReceiverEmulator.h"
#include "PictureCompare.h"
#include "TempDir.h"
#include "TestLan.h"
#include "UserName.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

// Last: Xlib's macros clash with names above.
#include "XScreen.h"

using automationtest::FakeWindow;
using hixemu::ReceiverEmulator;
using hixemu::ReceiverProfile;
using plat::win::ToNarrow;
using plat::win::ToWide;

namespace {

const char* kSenderCidr = "10.107.3.1/24";
const char* kSenderAddress = "10.107.3.1";
constexpr int kHosts = 6;
constexpr int kWaitMs = 20000;
constexpr double kLikeDb = 30.0;
constexpr uint8_t kStart = 0x86, kStartAck = 0x8C, kStop = 0x88, kAnnounce = 0x90;
constexpr uint8_t kPlayVideo = 0xA0, kStopVideo = 0xA2;

std::string HostAddress(int host) { return "10.107.3." + std::to_string(host + 2); }

// The area of a packed RGB picture of width w.
std::string Crop(const std::string& rgb, int w, int x0, int y0, int cw, int ch) {
  std::string out;
  for (int y = y0; y < y0 + ch; ++y) out.append(rgb, (size_t(y) * w + x0) * 3, size_t(cw) * 3);
  return out;
}

// The picture at half its width and height, each pixel the mean of four.
std::string HalfSize(const std::string& rgb, int w, int h) {
  std::string out;
  for (int y = 0; y + 1 < h; y += 2) {
    for (int x = 0; x + 1 < w; x += 2) {
      for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += uint8_t(rgb[(size_t(y + dy) * w + x + dx) * 3 + k]);
        out.push_back(char((sum + 2) / 4));
      }
    }
  }
  return out;
}

// Output of this process's standard output and error while it lives.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    m_out = ::dup(1);
    m_err = ::dup(2);
    const int fd = ::open(m_dir.Save("", "out").c_str(), O_WRONLY | O_TRUNC);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string Stop() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(m_out, 1);
    ::dup2(m_err, 2);
    ::close(m_out);
    ::close(m_err);
    return hixtest::Slurp(m_dir.path() + "/out");
  }

 private:
  hixtest::TempDir m_dir{"hix-automation-out"};
  int m_out = -1, m_err = -1;
};

class Automation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_lan = new hixemu::TestLan(kSenderCidr);
    if (!s_lan->Ok()) return;
    for (int i = 0; i < kHosts; ++i) {
      if (s_lan->AddHost(HostAddress(i) + "/24") < 0) return;
    }
    s_lan->WaitForwarding(10000);
  }
  static void TearDownTestSuite() {
    delete s_lan;
    s_lan = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(s_lan->Ok()) << s_lan->Error();
    ASSERT_TRUE(screen.Ok()) << "no X display";
    const char* bin = std::getenv("HIX_BIN_DIR");
    plat::win::SetProgramFolder(bin ? bin : ".");
    MediaPort::ForgetFound();
  }
  void TearDown() override {
    // The window's destruction ends its connections before the receivers go.
    sender::EndAutomationConnections(window.connections);
    for (int i = 0; i < kHosts; ++i) {
      if (rx[i] == nullptr) continue;
      EXPECT_TRUE(rx[i]->Image().Faults().empty()) << rx[i]->Image().Faults().front();
      EXPECT_TRUE(rx[i]->Command().Violations().empty()) << rx[i]->Command().Violations().front();
      s_lan->RunIn(i, [&] {
        media[i].reset();
        rx[i].reset();
      });
    }
    MediaPort::ForgetFound();
    plat::win::SetProgramFolder("");
  }

  // A receiver on host i showing a screen of this server's size.
  ReceiverEmulator& Receiver(int i, ReceiverProfile profile = ReceiverProfile{}, bool withMedia = false) {
    profile.width = profile.imageWidth = static_cast<uint16_t>(screen.W());
    profile.height = profile.imageHeight = static_cast<uint16_t>(screen.H());
    s_lan->RunIn(i, [&] {
      ReceiverEmulator::Options o;
      o.address = HostAddress(i);
      o.commandPort = 3268;
      o.profile = profile;
      rx[i] = std::make_unique<ReceiverEmulator>(o);
      if (withMedia) media[i] = std::make_unique<hixemu::MediaReceiver>(rx[i]->Command(), kSenderAddress);
    });
    return *rx[i];
  }
  // A second start with these options, and the running sender's 10291.
  void Run(const std::wstring& commandLine) {
    automationtest::LeaveCommandFile(commandLine);
    sender::ProcessCommandFile(window);
  }
  static std::wstring At(int i) { return ToWide(HostAddress(i)); }
  CQLHixClientEx* Connection(int i) {
    const int index = sender::FindConnectionByIp(window, At(i));
    return index < 0 ? nullptr : window.connections[static_cast<size_t>(index)].get();
  }
  static size_t Count(const ReceiverEmulator& r, uint8_t code) {
    size_t n = 0;
    for (uint8_t c : r.RequestCodes()) n += c == code;
    return n;
  }
  // The splits of the start requests, in order.
  static std::vector<int> Starts(ReceiverEmulator& r) {
    std::vector<int> splits;
    for (const auto& q : r.Command().Requests()) {
      if (q.code == kStart || q.code == kStartAck) splits.push_back(static_cast<int>(q.parsed.Num("split")));
    }
    return splits;
  }
  // How well the receiver's screen, or the quarter the split names, shows
  // this server's screen (PSNR, dB).
  double Likeness(ReceiverEmulator& r, uint8_t split) {
    const int w = screen.W(), h = screen.H();
    if (split == 0x80) return hixtest::Psnr(r.Image().Canvas(), screen.Rgb());
    // Quarters 1 to 4: top left, top right, bottom left, bottom right.
    const int x0 = (split - 1) % 2 * (w / 2), y0 = (split - 1) / 2 * (h / 2);
    return hixtest::Psnr(Crop(r.Image().Canvas(), w, x0, y0, w / 2, h / 2), HalfSize(screen.Rgb(), w, h));
  }
  bool ShowsTheScreen(ReceiverEmulator& r, uint8_t split) {
    return r.Image().WaitFor(
        [&] {
          const auto blocks = r.Image().Blocks();
          return !blocks.empty() && blocks.back().split == split && Likeness(r, split) > kLikeDb;
        },
        kWaitMs);
  }

  static hixemu::TestLan* s_lan;
  hixtest::TempHome home;
  hixtest::XScreen screen;
  std::unique_ptr<ReceiverEmulator> rx[kHosts];
  std::unique_ptr<hixemu::MediaReceiver> media[kHosts];
  FakeWindow window;  // last: its connections go before the receivers
};

hixemu::TestLan* Automation::s_lan = nullptr;

TEST_F(Automation, AQuarterIsProjectedPausedResumedAsTheWholeScreenAndStopped) {
  ReceiverEmulator& r = Receiver(0);
  r.AcceptLogin("demo", "1234");
  screen.Rectangles(1);
  Run(L"-P " + At(0) + L" -o 3 -u demo -c 1234");
  ASSERT_EQ(r.Logins().size(), 1u);
  EXPECT_EQ(r.Logins()[0].user, "demo");
  EXPECT_EQ(r.Logins()[0].password, "1234");
  EXPECT_EQ(r.Logins()[0].answer, ReceiverEmulator::kAccepted);
  EXPECT_EQ(Starts(r), std::vector<int>{3});
  CQLHixClientEx* c = Connection(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetStatus(), 1);
  EXPECT_EQ(c->m_strReceiverName, L"Remote Box") << "the announced name";
  EXPECT_EQ(c->m_strConnectionName, L"Remote Box");
  EXPECT_TRUE(ShowsTheScreen(r, 3)) << Likeness(r, 3);

  // The pause holds the capture on this side; the receiver keeps its picture.
  Run(L"-F " + At(0));
  EXPECT_EQ(c->GetStatus(), 2);

  // The paused quarter comes back as the whole screen.
  r.Image().ClearCanvas();
  screen.Rectangles(2);
  Run(L"-F " + At(0));
  EXPECT_EQ(c->GetStatus(), 1);
  EXPECT_EQ(Starts(r), (std::vector<int>{3, 0x80}));
  EXPECT_TRUE(ShowsTheScreen(r, 0x80)) << Likeness(r, 0x80);

  const size_t stops = Count(r, kStop);
  Run(L"-X " + At(0));
  EXPECT_EQ(c->GetStatus(), 0);
  EXPECT_GT(Count(r, kStop), stops);
  EXPECT_EQ(window.connections.size(), 1u) << "one connection per receiver";
  EXPECT_EQ(r.Logins().size(), 1u) << "no second login";
  EXPECT_TRUE(window.Seen().empty());
}

TEST_F(Automation, AFileWithABlankAndLettersOutsideAsciiPlaysOnADefaultCodeReceiver) {
  ReceiverProfile profile;
  profile.defaultCode = true;
  ReceiverEmulator& r = Receiver(1, profile, true);
  r.AcceptLogin("guest", HixClient::GetDefaultLoginCode());
  // Options are found anywhere in the command line, paths included: a
  // folder name without a dash cannot hold one.
  hixtest::TempDir dir("hixmedia", "_");
  const std::string file = dir.MakeFile("Ma\xc3\xafs \xd0\xb6\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c.mp4", 150000, 7);
  const std::string other = dir.MakeFile("other.mp4", 5000, 8);

  Run(L"-V " + At(1) + L" \"" + ToWide(file) + L"\" -u guest");
  ASSERT_EQ(r.Logins().size(), 1u);
  EXPECT_EQ(r.Logins()[0].user, "guest");
  EXPECT_EQ(r.Logins()[0].answer, ReceiverEmulator::kAccepted) << "the library sent the default code";
  ASSERT_TRUE(media[1]->WaitFetched(1, kWaitMs));
  const auto played = media[1]->Medias();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].fetch.status, 200);
  const std::string fetched = dir.Save(played[0].fetch.body, "fetched");
  EXPECT_EQ(std::system(("cmp -s '" + file + "' '" + fetched + "'").c_str()), 0) << "the whole file, unchanged";
  ASSERT_NE(Connection(1), nullptr);
  EXPECT_EQ(Connection(1)->GetStatus(), 3) << "playing until stopped";

  // While one plays, another does nothing.
  Run(L"-V " + At(1) + L" " + ToWide(other) + L" -u guest");
  EXPECT_EQ(Count(r, kPlayVideo), 1u);
  EXPECT_EQ(Connection(1)->GetStatus(), 3);

  Run(L"-X " + At(1));
  EXPECT_EQ(Count(r, kStopVideo), 1u);
  EXPECT_NE(Connection(1)->GetStatus(), 3);

  // A file that does not open does nothing either.
  Run(L"-V " + At(1) + L" \"" + ToWide(dir.path()) + L"/gone away.mp4\" -u guest");
  EXPECT_EQ(Count(r, kPlayVideo), 1u);
  EXPECT_EQ(r.Logins().size(), 1u);
  EXPECT_TRUE(window.Seen().empty());
}

TEST_F(Automation, ALoginUsesTheDefaultUserNameAndDoesNothingElse) {
  ReceiverEmulator& r = Receiver(2);
  const std::string name = ToNarrow(sender::DefaultUserName());
  ASSERT_FALSE(name.empty());
  r.AcceptLogin(name, "4321");
  Run(L"-C " + At(2) + L" 4321");
  ASSERT_EQ(r.Logins().size(), 1u);
  EXPECT_EQ(r.Logins()[0].user, name);
  EXPECT_EQ(r.Logins()[0].password, "4321");
  EXPECT_EQ(r.Logins()[0].answer, ReceiverEmulator::kAccepted);
  EXPECT_TRUE(Starts(r).empty());
  ASSERT_NE(Connection(2), nullptr);
  EXPECT_EQ(Connection(2)->GetStatus(), 0);
  // Logged in already: nothing more.
  Run(L"-C " + At(2) + L" 4321");
  EXPECT_EQ(r.Logins().size(), 1u);
  EXPECT_EQ(window.connections.size(), 1u);
}

TEST_F(Automation, FourProjectAFifthDoesNotStopAllStopsThemAndExitStopsFirst) {
  for (int i = 0; i < 5; ++i) Receiver(i).AcceptLogin("demo", "1234");
  screen.Rectangles(3);
  for (int i = 0; i < 4; ++i) {
    Run(L"-P " + At(i) + L" -o " + std::to_wstring(i + 1) + L" -u demo -c 1234");
    ASSERT_NE(Connection(i), nullptr);
    EXPECT_EQ(Connection(i)->GetStatus(), 1) << i;
  }
  // A paused one counts as projecting.
  Run(L"-F " + At(3));
  EXPECT_EQ(Connection(3)->GetStatus(), 2);
  Run(L"-P " + At(4) + L" -o 1 -u demo -c 1234");
  EXPECT_TRUE(Starts(*rx[4]).empty()) << "a fifth does not start";
  EXPECT_EQ(rx[4]->Image().Connections(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Starts(*rx[i]), std::vector<int>{i + 1}) << i;

  Run(L"-A");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Connection(i)->GetStatus(), 0) << i;
    if (i < 4) {
      EXPECT_GE(Count(*rx[i], kStop), 1u) << i;
    }
  }

  // Exit: everything stops before the window's exit runs.
  Run(L"-P " + At(0) + L" -u demo -c 1234");
  Run(L"-P " + At(4) + L" -o 2 -u demo -c 1234");
  EXPECT_EQ(Connection(0)->GetStatus(), 1);
  EXPECT_EQ(Connection(4)->GetStatus(), 1);
  Run(L"-K");
  EXPECT_EQ(window.Exits(), (std::vector<std::vector<int>>{{0, 0, 0, 0, 0}}));
  // The window's destruction logs each out.
  sender::EndAutomationConnections(window.connections);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(rx[i]->Command().Peer().WaitAllClosed(kWaitMs)) << i;
  EXPECT_TRUE(window.Seen().empty()) << "our own stops and logouts show nothing";
}

TEST_F(Automation, BadCommandsLogInNowhereAndShowAndWriteNothing) {
  ReceiverEmulator& r = Receiver(5);
  r.AcceptLogin("demo", "1234");
  const std::wstring a = At(5);
  const struct {
    std::wstring line;
    size_t announces;  // the receiver's announcement is fetched, and no more
    const char* why;
  } cases[] = {
      {L"-C 10.107.3.07 1234", 0, "a leading zero"},
      {L"-P 10.107.3.007 -c 1234", 0, "two leading zeros"},
      {L"-C 10.107.3.256 1234", 0, "a part of 256"},
      {L"-C " + a + L" 123", 0, "a code of three digits"},
      {L"-C " + a + L" 12a4", 0, "a code with a letter"},
      {L"-C " + a + L" -c 1234", 0, "the option taken for the code"},
      {L"-P " + a + L" -o 3 -c 12345", 0, "a code of five digits"},
      {L"-P " + a + L" -o 5", 0, "an empty code needs a quarter 0 to 4"},
      {L"-X 10.107.3.99", 0, "stop for an unknown address"},
      {L"-F 10.107.3.99", 0, "pause for an unknown address"},
      {L"-X " + a, 0, "stop for an address without a connection yet"},
      {L"-P " + a + L" -o 3 -u demo", 1, "an empty code for a receiver that needs one: connected, no login"},
      {L"-V " + a + L" /etc/hostname -u demo", 0, "the same for a video, on the connection made before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const size_t announced = Count(r, kAnnounce);
    CapturedOutput out;
    Run(c.line);
    EXPECT_EQ(out.Stop(), "") << "no line";
    EXPECT_EQ(Count(r, kAnnounce), announced + c.announces);
    EXPECT_FALSE(std::filesystem::exists(ToNarrow(sender::CommandFilePath())));
  }
  EXPECT_TRUE(r.Logins().empty());
  for (uint8_t code : r.RequestCodes()) EXPECT_EQ(code, kAnnounce) << int(code);
  EXPECT_EQ(window.connections.size(), 1u) << "made by the empty-code case, kept for a later login";
  EXPECT_TRUE(window.Seen().empty()) << "no page";
}

TEST_F(Automation, ALostAutomationLinkShowsItsMessageAndLeavesTheWindowAlone) {
  ReceiverEmulator& r = Receiver(0);
  r.AcceptLogin("demo", "1234");
  Run(L"-P " + At(0) + L" -o 2 -u demo -c 1234");
  ASSERT_NE(Connection(0), nullptr);
  ASSERT_EQ(Connection(0)->GetStatus(), 1);
  r.Command().Peer().CloseConnections();
  const std::string lost = "message Warning | Can not connect server, server disconnect.";
  EXPECT_TRUE(hixtest::WaitFor([&] { return !window.Seen().empty(); }, kWaitMs));
  EXPECT_EQ(window.Seen(), std::vector<std::string>{lost}) << "no event for the window's own handler";
  EXPECT_EQ(Connection(0)->GetStatus(), 200);
}

}  // namespace
