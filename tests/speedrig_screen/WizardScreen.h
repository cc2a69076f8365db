#pragma once
// What the tests of the real "Speedrig.exe" on a private Xvfb share: a private
// home with a current folder that reaches the catalogues, the program's
// engine script (HIX_SPEEDRIG_ENGINE), its periods scaled (HIX_SPEEDRIG_TIME_SCALE),
// its trace (HIX_SPEEDRIG_TRACE), a services script of the test's own
// (HIX_SERVICE_SCRIPT: the run's scripted power and composition, and what a
// test adds), pixels of the root window, xdotool, and Python's configparser
// over "Log.ini". No window manager: the dialog's X window is its client area.
// Screenshots ("import -window root") go to the test's folder, or to
// HIX_TEST_SHOT_DIR when it is set, for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "../platform_win/TempHome.h"
#include "ChildProcess.h"
#include "platform/win/FileSystem.h"
#include "platform/win/ServiceScript.h"
// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wizardtest {

using hixtest::ChildProcess;
using hixtest::WaitFor;

constexpr double kTimeScale = 0.2;
constexpr int kDeadlineMs = 30000;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

inline bool IsGold(const Rgb& c) { return c.r > 200 && c.g > 110 && c.b < 150 && c.r - c.b > 90; }
inline bool IsRed(const Rgb& c) { return c.r > 200 && c.g < 80 && c.b < 80; }
inline bool IsDark(const Rgb& c) { return c.r < 70 && c.g < 70 && c.b < 70; }
// The bar's fill (#1f7fd0) and its trough (#e4e8ee).
inline bool IsBarFill(const Rgb& c) { return c.b > 170 && c.r < 80 && c.g > 90 && c.g < 160; }
// The client x of the bar's fill at a position of 0 to 100 (the bar is 208 + 274 wide).
constexpr int BarX(int percent) { return 208 + 274 * percent / 100; }

inline std::string Command(std::vector<std::string> argv) {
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
    const char* before = std::getenv(plat::win::kServiceScriptVariable);
    if (before != nullptr) previousServices = before;
    UseServices("");
    ASSERT_TRUE(plat::win::SetCurrentFolder(work));
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
  }
  void TearDown() override {
    if (dpy != nullptr) XCloseDisplay(dpy);
    for (const char* v : {"HIX_SPEEDRIG_TRACE", "HIX_SPEEDRIG_ENGINE", "HIX_SPEEDRIG_TIME_SCALE", "LANGUAGE", "LC_ALL"}) {
      ::unsetenv(v);
    }
    if (previousServices) {
      ::setenv(plat::win::kServiceScriptVariable, previousServices->c_str(), 1);
    } else {
      ::unsetenv(plat::win::kServiceScriptVariable);
    }
  }

  // The services the programs started from here see: scripted power and no
  // compositor (never the machine's own), then the lines given.
  void UseServices(const std::string& lines) {
    const std::string script = home.Root() + "/services.script";
    hixtest::WriteText(script, "power profiles power-saver balanced performance\npower active balanced\n"
                               "dwm composition off\ndwm switch ok\n" + lines);
    ::setenv(plat::win::kServiceScriptVariable, script.c_str(), 1);
  }
  std::optional<std::string> previousServices;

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
  void Shot(const std::string& name) {
    const char* dir = std::getenv("HIX_TEST_SHOT_DIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : home.Root();
    Command({"import", "-window", "root", folder + "/" + name + ".png"});
  }
  void Click(int cx, int cy) {
    Command({"xdotool", "mousemove", std::to_string(ox + cx), std::to_string(oy + cy), "click", "1"});
  }
  void MoveTo(int cx, int cy) { Command({"xdotool", "mousemove", std::to_string(ox + cx), std::to_string(oy + cy)}); }
  std::string Flags() { return hixtest::IniByConfigParser(work + "/Log.ini", home.Root() + "/flags.txt", " "); }
  std::string ResultFile() { return home.Data() + "/Speedrig/SR.dat"; }
};

// Client points of the controls the tests press.
constexpr int kNextX = 350, kFinishX = 442, kButtonY = 311;

}  // namespace wizardtest
