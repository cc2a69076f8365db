// The real "Speedrig.exe" on the test's private Xvfb (no window manager),
// driven by xdotool and checked at known pixels of the root window; every
// step waits by polling under a deadline. The program's engine is a script
// (HIX_SPEEDRIG_ENGINE) that holds the run until the test removes a file; its
// periods run at a fifth (HIX_SPEEDRIG_TIME_SCALE); its trace tells the test
// which page is up.
#include "PrivateBus.h"
#include "WizardScreen.h"

namespace {

using namespace wizardtest;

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
  // The power layer on the private bus, everything else scripted.
  UseServices("power dbus\n");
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
