// The real "Speedrig.exe" on the test's private Xvfb (no window manager),
// driven by xdotool and checked at known pixels of the root window; every
// step waits by polling under a deadline. The program's engine is a script
// (HIX_SPEEDRIG_ENGINE) that holds the run until the test removes a file; its
// periods run at a fifth (HIX_SPEEDRIG_TIME_SCALE); its trace tells the test
// which page is up. Screenshots of each step ("import -window root") stay in
// the test's folder while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "../platform_win/TempHome.h"
#include "ChildProcess.h"
#include "PrivateBus.h"
#include "platform/win/FileSystem.h"
#include "platform/win/ServiceScript.h"
// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using hixtest::ChildProcess;
using hixtest::WaitFor;

constexpr double kTimeScale = 0.2;
constexpr int kDeadlineMs = 30000;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

bool IsGold(const Rgb& c) { return c.r > 200 && c.g > 110 && c.b < 150 && c.r - c.b > 90; }
bool IsRed(const Rgb& c) { return c.r > 200 && c.g < 80 && c.b < 80; }
bool IsDark(const Rgb& c) { return c.r < 70 && c.g < 70 && c.b < 70; }
// The bar's fill (#1f7fd0) and its trough (#e4e8ee).
bool IsBarFill(const Rgb& c) { return c.b > 170 && c.r < 80 && c.g > 90 && c.g < 160; }

std::string Command(std::vector<std::string> argv) {
  ChildProcess p(std::move(argv));
  std::string out;
  for (std::string line = p.ReadLine(); !line.empty(); line = p.ReadLine()) out += line + "\n";
  p.Wait();
  return out;
}

class Wizard : public ::testing::Test {
 protected:
  hixtest::TempHome home;
  std::string bin, work, trace, hold, engine;
  Display* dpy = nullptr;

  void SetUp() override {
    const char* b = std::getenv("HIX_BIN_DIR");
    ASSERT_NE(b, nullptr);
    bin = b;
    work = home.Folder("work");
    std::filesystem::create_directory_symlink(bin + "/Language", work + "/Language");
    trace = home.Root() + "/trace.txt";
    hold = home.Root() + "/hold";
    engine = home.Root() + "/engine.txt";
    ::setenv("HIX_SPEEDRIG_TRACE", trace.c_str(), 1);
    ::setenv("HIX_SPEEDRIG_ENGINE", engine.c_str(), 1);
    ::setenv("HIX_SPEEDRIG_TIME_SCALE", std::to_string(kTimeScale).c_str(), 1);
    ASSERT_TRUE(plat::win::SetCurrentFolder(work));
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
  }
  void TearDown() override {
    if (dpy != nullptr) XCloseDisplay(dpy);
    for (const char* v : {"HIX_SPEEDRIG_TRACE", "HIX_SPEEDRIG_ENGINE", "HIX_SPEEDRIG_TIME_SCALE", "LANGUAGE", "LC_ALL"}) {
      ::unsetenv(v);
    }
  }

  std::unique_ptr<ChildProcess> Start() { return std::make_unique<ChildProcess>(std::vector<std::string>{bin + "/Speedrig.exe"}); }
  bool Traced(const std::string& line) {
    std::istringstream in(hixtest::ReadText(trace));
    for (std::string l; std::getline(in, l);) {
      if (l == line) return true;
    }
    return false;
  }
  int TraceCount(const std::string& line) {
    int n = 0;
    std::istringstream in(hixtest::ReadText(trace));
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
  }
  bool WaitTraced(const std::string& line) { return WaitFor([&] { return Traced(line); }, kDeadlineMs); }

  // The dialog's X window and its client origin on the screen.
  unsigned long window = 0;
  int ox = 0, oy = 0;
  bool FindDialog() {
    return WaitFor([&] {
      std::istringstream ids(Command({"xdotool", "search", "--onlyvisible", "--class", "QUELT_SRTOOL"}));
      for (std::string id; std::getline(ids, id);) {
        XWindowAttributes a;
        const Window w = std::stoul(id);
        if (XGetWindowAttributes(dpy, w, &a) && a.width == 500 && a.height == 332) {
          Window child;
          XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &ox, &oy, &child);
          window = w;
          return true;
        }
      }
      return false;
    }, kDeadlineMs);
  }

  Rgb Pixel(int x, int y) {
    Rgb c;
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return c;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    c.r = (p >> 16) & 0xFF;
    c.g = (p >> 8) & 0xFF;
    c.b = p & 0xFF;
    return c;
  }
  Rgb At(int cx, int cy) { return Pixel(ox + cx, oy + cy); }
  // Runs of star-gold pixels along a row of the client area.
  int GoldRuns(int cy, int fromX, int toX) {
    int runs = 0;
    bool in = false;
    for (int x = fromX; x < toX; ++x) {
      const bool gold = IsGold(At(x, cy));
      if (gold && !in) ++runs;
      in = gold;
    }
    return runs;
  }
  struct Count {
    int red = 0, dark = 0;
  };
  Count TipColours() {
    Count n;
    const int w = DisplayWidth(dpy, 0), h = DisplayHeight(dpy, 0);
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, w, h, AllPlanes, ZPixmap);
    if (img == nullptr) return n;
    // The tip pops up at the client point (480, 44): right of and below it.
    for (int y = oy + 44; y < h; ++y) {
      for (int x = ox + 480; x < w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        const Rgb c{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
        n.red += IsRed(c);
        n.dark += IsDark(c);
      }
    }
    XDestroyImage(img);
    return n;
  }
  void Shot(const std::string& name) { Command({"import", "-window", "root", home.Root() + "/" + name + ".png"}); }
  void Click(int cx, int cy) {
    Command({"xdotool", "mousemove", std::to_string(ox + cx), std::to_string(oy + cy), "click", "1"});
  }
  void MoveTo(int cx, int cy) { Command({"xdotool", "mousemove", std::to_string(ox + cx), std::to_string(oy + cy)}); }
  std::string Flags() {
    const std::string out = home.Root() + "/flags.txt";
    const std::string script = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8')
open(sys.argv[2], 'w').write(' '.join(sorted(s + '.' + k + '=' + v for s in c.sections() for k, v in c[s].items())))
)";
    if (hixtest::RunPython(script, {work + "/Log.ini", out}) != 0) return "python failed";
    return hixtest::ReadText(out);
  }
  std::string ResultFile() { return home.Data() + "/Speedrig/SR.dat"; }
};

// Client points of the controls the tests press.
constexpr int kNextX = 350, kFinishX = 442, kButtonY = 311;

TEST_F(Wizard, AFirstRunMeasuresShowsTheResultAndHandsOn) {
  hixtest::WriteText(hold, "");
  hixtest::WriteText(engine, "full hold " + hold +
                                 "\nfull CaptureCapacity 4\nfull EncodeCapacity 2\nfull OverallCapacity 2\n"
                                 "full RRW -1\nfull RRH -1\nfull SDW 800\nfull SDH 600\n");
  auto wizard = Start();
  ASSERT_TRUE(WaitTraced("page welcome"));
  ASSERT_TRUE(FindDialog());
  Shot("1-welcome");
  EXPECT_TRUE(At(450, 250).r > 240 && At(450, 250).b > 240) << "the page is white";
  EXPECT_TRUE(At(20, 100).b > At(20, 100).r + 40) << "the side picture is blue";

  Click(kNextX, kButtonY);
  ASSERT_TRUE(WaitTraced("engine full start"));
  // The bar runs to 95 and stops there while the run goes on (208 + 274 * 95% = 468).
  ASSERT_TRUE(WaitFor([&] { return IsBarFill(At(458, 256)); }, kDeadlineMs)) << "the bar reaches 95";
  ASSERT_TRUE(WaitTraced("timer 1494 killed at 96"));
  EXPECT_FALSE(IsBarFill(At(470, 256))) << "and stays short of the end";
  Shot("2-at-95");
  std::filesystem::remove(hold);
  EXPECT_TRUE(WaitFor([&] { return IsBarFill(At(474, 256)); }, kDeadlineMs)) << "the end of the run shows 100";
  ASSERT_TRUE(WaitTraced("page result"));

  // The recommendation pops up; overall 2 at the native resolution: red under black text.
  Count tip;
  ASSERT_TRUE(WaitFor([&] { return (tip = TipColours()).red > 50; }, kDeadlineMs)) << "the red hint";
  EXPECT_GT(tip.dark, 200) << "the advice in black";
  Shot("3-result-tip");
  ASSERT_TRUE(WaitTraced("tip hidden")) << "the popped-up tip hides after its time";
  EXPECT_TRUE(WaitFor([&] { return TipColours().red == 0; }, kDeadlineMs));
  EXPECT_EQ(GoldRuns(26, 200, 495), 2) << "overall stars";

  // Esc is no way out; the hover on the info icon shows the tip, a key hides it.
  const std::string focus = Command({"xdotool", "getwindowfocus"});
  Command({"xdotool", "key", "Escape"});
  MoveTo(250, 125);  // a text of the page: the pointer leaves every tool
  MoveTo(482, 26);
  MoveTo(484, 28);  // two moves within the icon
  ASSERT_TRUE(WaitFor([&] { return TraceCount("tip shown") >= 1 && TipColours().red > 50; }, kDeadlineMs));
  Shot("4-hover");
  EXPECT_FALSE(Traced("finish")) << "Esc left the wizard open";
  Command({"xdotool", "key", "a"});
  EXPECT_TRUE(WaitFor([&] { return TipColours().red == 0; }, kDeadlineMs)) << "a key hides the tip";
  EXPECT_EQ(Command({"xdotool", "getwindowfocus"}), focus) << "the tip never took the focus";

  Click(kFinishX, kButtonY);
  EXPECT_EQ(wizard->Wait(kDeadlineMs), 0);
  EXPECT_EQ(Flags(), "FLOW.SRLaunchedByClient=0 FLOW.SRToolDone=1");
  const std::string saved = hixtest::ReadText(ResultFile());
  EXPECT_NE(saved.find("Overall=2"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Poor=False"), std::string::npos) << saved;
}

TEST_F(Wizard, ButtonTwoDuringTheRunStopsItAndStoresNothing) {
  hixtest::WriteText(hold, "");
  hixtest::WriteText(engine, "full hold " + hold + "\nfull OverallCapacity 5\n");
  auto wizard = Start();
  ASSERT_TRUE(WaitTraced("page welcome"));
  ASSERT_TRUE(FindDialog());
  Click(kNextX, kButtonY);
  ASSERT_TRUE(WaitTraced("engine full start"));
  Click(kFinishX, kButtonY);
  EXPECT_EQ(wizard->Wait(kDeadlineMs), 0) << "the run was asked to stop and the wizard ended after it";
  EXPECT_TRUE(Traced("engine full stopped"));
  EXPECT_FALSE(Traced("page result"));
  EXPECT_FALSE(std::filesystem::exists(ResultFile()));
  EXPECT_EQ(Flags(), "FLOW.SRLaunchedByClient=0 FLOW.SRToolDone=1");
}

TEST_F(Wizard, ASavedResultOpensTheTestedBeforePageInGerman) {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("LANGUAGE", "de", 1);
  hixtest::WriteText(ResultFile(), "[BenchMark]\nCPU=4\nGraphic=5\nOverall=4\nSDW=800\nSDH=600\n"
                                   "UserSelectedW=-1\nUserSelectedH=-1\n");
  auto wizard = Start();
  ASSERT_TRUE(WaitTraced("page tested-before"));
  ASSERT_TRUE(FindDialog());
  ASSERT_TRUE(WaitFor([&] { return Command({"xdotool", "getwindowname", std::to_string(window)}) == "Speedrig Leistungstest\n"; },
                      kDeadlineMs))
      << "the title from the German catalogue";
  Shot("1-tested-before");
  // The first radio is checked: its dot is dark, the second's centre is not.
  int firstDark = 0, secondDark = 0;
  for (int dx = 2; dx < 16; ++dx) {
    firstDark += IsDark(At(208 + dx, 100));
    secondDark += IsDark(At(208 + dx, 119));
  }
  EXPECT_GT(firstDark, 0);
  EXPECT_EQ(secondDark, 0);

  Click(260, 119);
  Click(kNextX, kButtonY);
  ASSERT_TRUE(WaitTraced("page result"));
  ASSERT_TRUE(WaitFor([&] { return GoldRuns(26, 200, 470) == 4; }, kDeadlineMs)) << "overall: 4 of 5";
  EXPECT_EQ(GoldRuns(54, 200, 495), 4 + 5) << "CPU 4 and graphic card 5";
  ASSERT_TRUE(WaitTraced("tip popup"));
  Shot("2-saved-result");
  EXPECT_EQ(TipColours().red, 0) << "an overall score of 4 has no red hint";

  Click(kFinishX, kButtonY);
  EXPECT_EQ(wizard->Wait(kDeadlineMs), 0);
  const std::string saved = hixtest::ReadText(ResultFile());
  for (const char* key : {"CPU=4", "Graphic=5", "Overall=4", "SDW=800", "SDH=600", "UserSelectedW=-1",
                          "UserSelectedH=-1", "RRW=-1", "RRH=-1", "Poor=False"}) {
    EXPECT_NE(saved.find(key), std::string::npos) << key << " in\n" << saved;
  }
  EXPECT_EQ(Command({std::string(std::getenv("HIX_BIN_DIR")) + "/../tests/grabo_probe", "get-default"}), "-1 -1\n");
}

TEST_F(Wizard, ASecondStartOnlyBringsTheFirstToTheFront) {
  hixtest::WriteText(engine, "");
  auto first = Start();
  ASSERT_TRUE(WaitTraced("page welcome"));
  ASSERT_TRUE(FindDialog());
  // Another window covers it.
  const Window root = DefaultRootWindow(dpy);
  const Window cover = XCreateSimpleWindow(dpy, root, 0, 0, DisplayWidth(dpy, 0), DisplayHeight(dpy, 0), 0, 0, 0x808080);
  XMapRaised(dpy, cover);
  XSync(dpy, False);
  auto topmost = [&]() -> Window {
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    Window top = 0;
    if (!XQueryTree(dpy, root, &r, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable) top = children[i];
    }
    if (children != nullptr) XFree(children);
    return top;
  };
  ASSERT_TRUE(WaitFor([&] { return topmost() == cover; }, 5000));

  ChildProcess second({bin + "/Speedrig.exe"});
  EXPECT_EQ(second.Wait(kDeadlineMs), 0);
  EXPECT_TRUE(Traced("second instance"));
  EXPECT_FALSE(std::filesystem::exists(work + "/Log.ini")) << "the second start wrote nothing";
  EXPECT_TRUE(WaitFor([&] { return topmost() == window; }, 5000)) << "the first window is on top again";
  Shot("raised");

  Click(kFinishX, kButtonY);
  EXPECT_EQ(first->Wait(kDeadlineMs), 0);
  XDestroyWindow(dpy, cover);
  XSync(dpy, False);
}

TEST_F(Wizard, HoldsHighPerformanceUntilItCloses) {
  hixtest::PrivateBus bus;
  ASSERT_TRUE(bus.Ok());
  ASSERT_TRUE(bus.StartTemplate("net.hadess.PowerProfiles", "power_profiles_daemon"));
  const char* before = std::getenv(plat::win::kServiceScriptVariable);
  const std::string previous = before != nullptr ? before : "";
  struct Restore {
    std::string value;
    ~Restore() {
      if (value.empty()) {
        ::unsetenv(plat::win::kServiceScriptVariable);
      } else {
        ::setenv(plat::win::kServiceScriptVariable, value.c_str(), 1);
      }
    }
  } restore{previous};
  // The power layer on the private bus, everything else scripted.
  const std::string script = home.Root() + "/services.script";
  hixtest::WriteText(script, "power dbus\n");
  ::setenv(plat::win::kServiceScriptVariable, script.c_str(), 1);
  auto holds = [&] {
    GVariant* r = bus.Call("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", "net.hadess.PowerProfiles", "ActiveProfileHolds"));
    if (r == nullptr) return std::string("?");
    gchar* text = g_variant_print(r, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(r);
    return out;
  };
  hixtest::WriteText(engine, "");
  auto wizard = Start();
  ASSERT_TRUE(WaitTraced("page welcome"));
  ASSERT_TRUE(FindDialog());
  EXPECT_TRUE(WaitFor([&] { return holds().find("'performance'") != std::string::npos; }, kDeadlineMs)) << holds();
  EXPECT_NE(holds().find("'Speedrig.exe'"), std::string::npos) << holds();
  Click(kFinishX, kButtonY);
  EXPECT_EQ(wizard->Wait(kDeadlineMs), 0);
  EXPECT_TRUE(WaitFor([&] { return holds().find("Profile") == std::string::npos; }, kDeadlineMs)) << holds();
}

}  // namespace
