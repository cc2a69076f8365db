// The sender program as a person meets it, on a private Xvfb under openbox:
// the dock centred with its corners cut, dragged by its background, keys that
// do nothing, the exit button; the logs, the report and the registry value
// it leaves; the screen saver as before; a second start that brings back a
// minimised first one, and one with options that hands them over.
#include <gtest/gtest.h>

#include "PrivatePulse.h"
#include "ProgramHost.h"
#include "platform/win/WindowMessages.h"
#include "ScreenDriver.h"

using namespace programtest;

namespace {

constexpr unsigned long kRootColour = 0x208040;
constexpr const char* kRootColourText = "#208040";

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb PixelAt(int x, int y) {
  hixtest::XScreen screen;
  const std::string p = screen.RgbRect(x, y, 1, 1);
  if (p.size() != 3) return {};
  return {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
}

bool IsRoot(const Rgb& p) {
  return std::abs(p.r - 0x20) < 6 && std::abs(p.g - 0x80) < 6 && std::abs(p.b - 0x40) < 6;
}

std::string ScreenSaverState() {
  std::string out;
  RunCommand({"xset", "q"}, &out);
  return out;
}

// Ends the running sender as the window manager's close would.
void CloseSender() {
  if (auto w = plat::win::FindWindow(L"NorvuSender", L"Norvu TV Sender")) {
    plat::win::PostMessage(*w, plat::win::WM_SYSCOMMAND, 0xF060 /* SC_CLOSE */, 0);
  }
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCommand({"xsetroot", "-solid", kRootColourText}), 0);
    ASSERT_TRUE(WindowManager::Instance().Ok()) << "openbox did not start";
  }
};

TEST_F(Program, TheDockIsCentredWithCutCornersDraggedByItsBackgroundAndLeavesItsLogsAndTheScreenSaver) {
  SenderHome home;
  home.Settings("LogFile=" + home.Root() + "/connection.log\n");
  // A file of an earlier run in the log folder, and a folder beside it.
  hixtest::WriteText(home.LogFolder() + "/old.txt", "earlier");
  std::filesystem::create_directories(home.LogFolder() + "/keep");
  ASSERT_EQ(RunCommand({"xset", "s", "300", "60"}), 0);
  const std::string saverBefore = ScreenSaverState();

  auto sender = StartSender(home);
  ASSERT_TRUE(WaitViewable()) << "the dock shows";
  hixtest::XScreen screen;
  WindowInfo w;
  // The window manager maps it first and places it then.
  WaitFor([&] {
    w = FindSenderWindow();
    return w.Viewable() && w.width == 238 && w.height == 64 && w.x == (screen.W() - 238) / 2 &&
           w.y == (screen.H() - 64) / 2;
  }, 10000);
  EXPECT_EQ(w.width, 238);
  EXPECT_EQ(w.height, 64);
  EXPECT_EQ(w.x, (screen.W() - 238) / 2) << "centred";
  EXPECT_EQ(w.y, (screen.H() - 64) / 2);

  // The corners are cut: the root shows through them; the edges between are the dock's.
  ASSERT_TRUE(WaitFor([&] { return !IsRoot(PixelAt(w.x + 119, w.y)); }, 10000)) << "the dock is drawn";
  struct Point {
    int x, y;
    bool root;
  };
  const Point points[] = {{0, 0, true},   {1, 0, true},    {0, 1, true},     {237, 0, true},  {0, 63, true},
                          {237, 63, false}, {119, 0, false}, {0, 32, false},   {237, 32, false}, {5, 5, false},
                          {119, 63, false}, {232, 58, false}};
  EXPECT_TRUE(WaitFor([&] {
    for (const Point& p : points) {
      if (IsRoot(PixelAt(w.x + p.x, w.y + p.y)) != p.root) return false;
    }
    return true;
  }, 10000)) << "corners cut, edges whole";
  for (const Point& p : points) {
    EXPECT_EQ(IsRoot(PixelAt(w.x + p.x, w.y + p.y)), p.root) << p.x << "," << p.y;
  }
  RunCommand({"import", "-window", "root", BinDir() + "/../tests/norvu_program_dock.png"});

  // Enter, Space and Escape do nothing: the dock stays.
  ASSERT_TRUE(XDo({"windowactivate", "--sync", w.id}));
  ASSERT_TRUE(XDo({"key", "Return", "space", "Escape"}));
  EXPECT_FALSE(WaitFor([] { return !FindSenderWindow().Viewable(); }, 1500)) << "still shown";

  // Dragged by its background (left of the laptop picture).
  ASSERT_TRUE(XDo({"mousemove", std::to_string(w.x + 8), std::to_string(w.y + 32)}));
  ASSERT_TRUE(XDo({"mousedown", "1"}));
  for (int step = 1; step <= 5; ++step) {
    XDo({"mousemove", std::to_string(w.x + 8 + step * 10), std::to_string(w.y + 32 + step * 6)});
  }
  ASSERT_TRUE(XDo({"mouseup", "1"}));
  EXPECT_TRUE(WaitFor([&] {
    const WindowInfo now = FindSenderWindow();
    return now.x == w.x + 50 && now.y == w.y + 30;
  }, 10000)) << "moved with the pointer";
  w = FindSenderWindow();

  // Something changes the screen saver while the sender runs.
  ASSERT_EQ(RunCommand({"xset", "s", "off"}), 0);
  ASSERT_NE(ScreenSaverState(), saverBefore);

  // The exit button ends it.
  ASSERT_TRUE(XDo({"mousemove", std::to_string(w.x + 223 + 7), std::to_string(w.y + 11 + 6)}));
  ASSERT_TRUE(XDo({"click", "1"}));
  EXPECT_EQ(sender->Wait(30000), 0);
  const std::string printed = OutputOf(*sender);
  EXPECT_NE(printed.find("is now enabled in the firewall."), std::string::npos) << printed;

  EXPECT_EQ(ScreenSaverState(), saverBefore) << "the screen saver as it was at the start";
  EXPECT_FALSE(std::filesystem::exists(home.LogFolder() + "/old.txt")) << "the log folder was emptied";
  EXPECT_TRUE(std::filesystem::is_directory(home.LogFolder() + "/keep")) << "folders stay";
  const std::string log = Slurp(home.AppLog());
  const std::vector<std::string> lines = {"================== Vidrow Log ==================",
                                          "This program is compiled on ", "App exit", "App exit",
                                          "================== End of Vidrow Log =================="};
  size_t at = 0;
  for (const std::string& l : lines) {
    at = log.find("DEBUG | " + l, at);
    EXPECT_NE(at, std::string::npos) << "in order: " << l << "\n" << log;
    if (at == std::string::npos) break;
    ++at;
  }
  EXPECT_TRUE(WaitFor([&] { return Slurp(home.Report()).find("Win32_OperatingSystem") != std::string::npos; }, 20000))
      << "the report writer wrote System.log";
  EXPECT_EQ(home.LogPath().value_or(L"?"), plat::win::ToWide(home.LogFolder()));
}

TEST_F(Program, WithoutALogFileThereIsNoLogNoLogPathAndNoReport) {
  SenderHome home;
  home.Settings("AutoWifi=false\n");
  plat::win::RegistrySetString(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT", L"LogPath", L"/earlier");
  std::filesystem::create_directories(home.UserFolder());
  hixtest::WriteText(home.LogFolder() + "/old.txt", "earlier");
  auto sender = StartSender(home);
  ASSERT_TRUE(WaitViewable());
  CloseSender();
  EXPECT_EQ(sender->Wait(30000), 0);
  EXPECT_FALSE(std::filesystem::exists(home.LogFolder() + "/old.txt")) << "emptied with logging off too";
  EXPECT_FALSE(std::filesystem::exists(home.AppLog()));
  EXPECT_FALSE(std::filesystem::exists(home.Report())) << "no report writer";
  EXPECT_EQ(home.LogPath().value_or(L"?"), L"");
}

std::vector<std::string> MenuWindows() { return hixtest::VisibleWindows("BitmapMenu"); }

TEST_F(Program, TheMenuButtonOpensTheMenuOverTheModalDockWhichTakesPointerAndKeys) {
  SenderHome home;
  auto sender = StartSender(home);
  ASSERT_TRUE(WaitViewable());
  WindowInfo w;
  ASSERT_TRUE(WaitFor([&] {
    w = FindSenderWindow();
    return w.Viewable() && w.width == 238;
  }, 10000));
  // The menu button, then the menu at the client point (244, 15).
  ASSERT_TRUE(XDo({"mousemove", std::to_string(w.x + 223 + 7), std::to_string(w.y + 26 + 6)}));
  ASSERT_TRUE(XDo({"click", "1"}));
  ASSERT_TRUE(WaitFor([] { return MenuWindows().size() == 1; }, 10000)) << "the menu shows";
  hixtest::ScreenGeometry menu;
  ASSERT_TRUE(hixtest::WindowGeometry(MenuWindows()[0], menu));
  EXPECT_EQ(menu.x, w.x + 244);
  EXPECT_EQ(menu.y, w.y + 15);
  // Thirteen rows and three separators of 9 pixels inside a 3-pixel frame:
  // "Projection Quality" is the fourth row, after the first separator.
  const int row = (menu.height - 6 - 3 * 9) / 13;
  const int y = menu.y + 3 + 2 * row + 9 + row / 2;
  ASSERT_TRUE(XDo({"mousemove", std::to_string(menu.x + 40), std::to_string(y)}));
  EXPECT_TRUE(WaitFor([] { return MenuWindows().size() == 2; }, 10000)) << "resting on it opens its submenu";
  RunCommand({"import", "-window", "root", BinDir() + "/../tests/norvu_program_menu.png"});
  ASSERT_TRUE(XDo({"key", "Escape"}));
  EXPECT_TRUE(WaitFor([] { return MenuWindows().empty(); }, 10000)) << "Escape closes every level";
  EXPECT_TRUE(FindSenderWindow().Viewable()) << "the dock stays";
  CloseSender();
  EXPECT_EQ(sender->Wait(30000), 0);
}

TEST_F(Program, ASecondStartRestoresAMinimisedFirstAndLeavesAVisibleOneAlone) {
  SenderHome home;
  auto first = StartSender(home);
  ASSERT_TRUE(WaitViewable());
  const WindowInfo w = FindSenderWindow();
  ASSERT_TRUE(XDo({"windowminimize", w.id}));
  ASSERT_TRUE(WaitFor([] { return FindSenderWindow().mapState == "IsUnMapped"; }, 10000)) << "minimised";

  auto second = StartSender(home);
  EXPECT_EQ(second->Wait(30000), 0);
  EXPECT_TRUE(WaitViewable(10000)) << "the first is back";

  auto third = StartSender(home);
  EXPECT_EQ(third->Wait(30000), 0);
  EXPECT_TRUE(FindSenderWindow().Viewable());
  CloseSender();
  EXPECT_EQ(first->Wait(30000), 0);
}

TEST_F(Program, OptionsGoToTheRunningSenderWhichHidesClosesItsPageAndRunsTheCommandFile) {
  SenderHome home;
  home.Settings("LogFile=" + home.Root() + "/connection.log\n");
  auto first = StartSender(home);
  ASSERT_TRUE(WaitViewable());
  // An open page of the running sender (its class and title).
  std::atomic<bool> pageClosed{false};
  auto page = plat::win::WindowEndpoint::Create(L"#32770", L"Norvu TV Sender", [&](const auto& r) {
    if (r.kind == plat::win::WindowRequest::Kind::Send && r.message == plat::win::WM_CLOSE) pageClosed = true;
    return int64_t{1};
  });
  ASSERT_TRUE(page);
  std::thread closer([&] {
    WaitFor([&] { return pageClosed.load(); }, 20000);
    page.reset();  // the page goes once it is cancelled
  });

  const auto t0 = std::chrono::steady_clock::now();
  // (A loopback address: the first sender's executor tries to reach it.)
  auto second = StartSender(home, {"-C", "127.0.0.1", "4711"});
  EXPECT_EQ(second->Wait(30000), 0);
  const auto took = std::chrono::steady_clock::now() - t0;
  closer.join();
  EXPECT_GE(took, std::chrono::milliseconds(1000)) << "it waited for the page";
  EXPECT_TRUE(pageClosed);
  EXPECT_TRUE(WaitFor([] { return FindSenderWindow().mapState == "IsUnMapped"; }, 10000)) << "the first is hidden";
  EXPECT_TRUE(WaitFor([&] { return Slurp(home.AppLog()).find("Command file handed over") != std::string::npos; },
                      10000))
      << "WM_COMMAND 10291 reached the first";
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(home.Root() + "/data/velnor/commandline.txt"); }, 20000))
      << "the first read the command file (and removed it)";
  bool existed = false;
  auto probe = plat::win::NamedMutex::Create(L"Norvu TV Sender", existed);
  EXPECT_TRUE(existed) << "the first still holds the mutex";
  probe.reset();
  CloseSender();
  EXPECT_EQ(first->Wait(30000), 0);
  probe = plat::win::NamedMutex::Create(L"Norvu TV Sender", existed);
  EXPECT_FALSE(existed) << "nobody else made it";
}

}  // namespace

namespace {

constexpr double kAudible = 200;

// The PC's own sound while the sender runs: a private sound server whose
// loudspeakers play a tone, checked on their monitor.
TEST_F(Program, TheLoudspeakersAreSilentWhileTheSenderRunsAndBackAtItsExitAlsoAfterAKill) {
  hixtest::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Ok());
  ChildProcess tone({"paplay", pulse.Tone(120)});
  ASSERT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 10000));
  SenderHome home;

  auto sender = StartSender(home);
  ASSERT_TRUE(WaitViewable());
  EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") < kAudible; }, 15000)) << "muted";
  sender->Kill(SIGTERM);  // asked to end: it ends as its window's close ends it
  EXPECT_EQ(sender->Wait(30000), 0);
  EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 15000)) << "back at exit";
  EXPECT_EQ(pulse.DefaultSink(), "Speakers");

  // Killed while it runs: the next run's exit puts the first default back.
  sender = StartSender(home);
  ASSERT_TRUE(WaitViewable());
  ASSERT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") < kAudible; }, 15000));
  sender->Kill(SIGKILL);
  sender->Wait();
  EXPECT_LT(pulse.Loudness("Speakers.monitor"), kAudible) << "a killed sender leaves the sound muted";
  sender = StartSender(home);
  ASSERT_TRUE(WaitViewable());
  CloseSender();
  EXPECT_EQ(sender->Wait(30000), 0);
  EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 15000));
  EXPECT_EQ(pulse.DefaultSink(), "Speakers");
  EXPECT_EQ(pulse.Sinks(), (std::vector<std::string>{"Speakers", "Virtual_Cable_1"})) << "no sink of ours left";
}

}  // namespace

namespace {

// The run command without a display: its own Xvfb inside a namespace of its
// own, the screenshot it names shows the dock centred.
TEST(RunCommand, WithoutADisplayItShowsTheDockInTheScreenshotItNames) {
  SenderHome home;
  const char* source = std::getenv("HIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  ::setenv("NORVU_BUILD_DIR", (BinDir() + "/..").c_str(), 1);
  ChildProcess run({std::string(source) + "/tools/in-netns", "bash", std::string(source) + "/tools/run.sh"});
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("NORVU_BUILD_DIR");
  std::string shot, printed;
  for (int i = 0; i < 200 && shot.empty(); ++i) {
    const std::string line = run.ReadLine(120000);
    if (line.empty() && run.AtEnd()) break;
    printed += line + "\n";
    if (line.rfind("Screenshot: ", 0) == 0) shot = line.substr(12);
  }
  ASSERT_FALSE(shot.empty()) << printed;
  EXPECT_NE(printed.find("Output: "), std::string::npos);
  EXPECT_NE(printed.find("Log: " + home.LogFolder() + "/Vidrow_App.log"), std::string::npos) << printed;
  // The screenshot: 1280 x 720, the dock centred on the black root.
  std::string rgb;
  ASSERT_EQ(RunCommand({"sh", "-c", "exec convert '" + shot + "' -depth 8 rgb:- | od -An -v -tu1 -w3"}, &rgb), 0);
  std::vector<Rgb> pixels;
  std::istringstream in(rgb);
  for (int r, g, b; in >> r >> g >> b;) pixels.push_back({r, g, b});
  ASSERT_EQ(pixels.size(), size_t(1280) * 720);
  auto at = [&](int x, int y) { return pixels[size_t(y) * 1280 + x]; };
  auto dark = [](const Rgb& p) { return p.r + p.g + p.b < 12; };
  const int x0 = (1280 - 238) / 2, y0 = (720 - 64) / 2;
  int lit = 0;
  for (int y = y0 + 8; y < y0 + 56; y += 4)
    for (int x = x0 + 8; x < x0 + 230; x += 4) lit += !dark(at(x, y));
  EXPECT_GT(lit, 400) << "the dock's pictures";
  EXPECT_TRUE(dark(at(x0 - 2, y0 + 32)) && dark(at(x0 + 240, y0 + 32)) && dark(at(x0 + 119, y0 - 2)))
      << "nothing around it";
  EXPECT_TRUE(dark(at(x0, y0))) << "its corner cut";
  // The sender ends as a person would end it; the run command ends with it.
  std::optional<plat::win::WindowRef> w;
  ASSERT_TRUE(WaitFor([&] { return (w = plat::win::FindWindow(L"NorvuSender", L"Norvu TV Sender")).has_value(); },
                      10000));
  plat::win::PostMessage(*w, plat::win::WM_SYSCOMMAND, 0xF060 /* SC_CLOSE */, 0);
  EXPECT_EQ(run.Wait(60000), 0);
  EXPECT_EQ(plat::win::RegistryGetString(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT", L"Vollink"),
            plat::win::ToWide(plat::win::JoinPath(std::filesystem::canonical(BinDir()).string(), "Vollink.exe")))
      << "written as an installer would";
  std::filesystem::remove_all(std::filesystem::path(shot).parent_path());
}

}  // namespace
