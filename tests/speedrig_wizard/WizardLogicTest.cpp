// The wizard's decisions without a window: a recording view stands for the dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "../platform_win/TempHome.h"
#include "OsKind.h"
#include "ToolTipMath.h"
#include "WizardPages.h"
#include "WizardSeams.h"
#include "WizardStrings.h"

using namespace speedrig;

namespace {

// What the pages did to the dialog, control by control.
class RecordingView : public WizardView {
 public:
  std::map<int, std::string> texts;
  std::map<int, bool> shown;
  std::map<int, Rect> rects;
  std::map<int, int> pictures;
  int checked = 0;
  std::string title;
  int charWidth = 7;  // every character this wide

  void SetControlText(int id, const std::string& text) override { texts[id] = text; }
  void ShowControl(int id, bool show) override { shown[id] = show; }
  void MoveControl(int id, const Rect& rect) override { rects[id] = rect; }
  void CheckRadio(int id) override { checked = id; }
  void SetPicture(int id, int bitmap) override { pictures[id] = bitmap; }
  void SetWindowTitle(const std::string& t) override { title = t; }
  int TextWidth(int, const std::string& text) override { return static_cast<int>(text.size()) * charWidth; }
};

std::string Text(int id) { return LoadWizardTableString(id); }

BenchmarkResult Scores(int overall, int rrw, int rrh) {
  BenchmarkResult r;
  r.OverallCapacity = overall;
  r.RRW = rrw;
  r.RRH = rrh;
  return r;
}

TEST(OsKind, FollowsTheVersionTable) {
  struct Case {
    int platform, major, minor;
    const wchar_t* servicePack;
    int kind;
    bool box;
  };
  const Case cases[] = {
      {0, 3, 10, L"", 1, false},                  // Win32s
      {1, 4, 0, L"", 2, false},   {1, 4, 10, L"", 3, false}, {1, 4, 90, L"", 4, false}, {1, 4, 3, L"", 0, false},
      {2, 5, 0, L"", 6, false},                   // 2000
      {2, 5, 1, L"Service Pack 1", 9, false},     // XP SP1
      {2, 5, 1, L"Service Pack 2", 11, false},    {2, 5, 1, L"Service Pack 3", 11, false},
      {2, 5, 1, L"Service Pack 3a", 0, false},    // only the exact texts
      {2, 5, 2, L"", 7, false},   {2, 5, 3, L"", 8, false},
      {2, 5, 4, L"", 0, true},                    // another 5.x: the "Version : 4" box
      {2, 6, 0, L"", 13, false},  {2, 6, 1, L"Service Pack 1", 13, false},
      {2, 6, 2, L"", 0, false},                   // later 6.x
      {2, 10, 0, L"", 5, false},  {2, 4, 0, L"", 5, false},
      {3, 6, 1, L"", 0, false},                   // another platform
  };
  for (const Case& c : cases) {
    plat::win::OsVersionInfo v;
    v.platformId = c.platform;
    v.major = c.major;
    v.minor = c.minor;
    v.servicePack = c.servicePack;
    const OsKindResult r = OsKindOf(v);
    EXPECT_EQ(r.kind, c.kind) << c.platform << " " << c.major << "." << c.minor;
    EXPECT_EQ(r.versionBoxMinor.has_value(), c.box) << c.major << "." << c.minor;
  }
  EXPECT_EQ(VersionBoxText(4), "Version : 4");
  plat::win::ClearOsVersionOverride();
  EXPECT_EQ(ComputeOsKind().kind, kOsKindDefault) << "this platform reports Windows 7";
}

TEST(Pages, TestedBeforeAndWelcomeSetTheirTextsAndControls) {
  RecordingView v;
  ShowTestedBeforePage(v);
  EXPECT_TRUE(v.shown[kIdRadioAgain] && v.shown[kIdRadioResolution]);
  EXPECT_EQ(v.checked, kIdRadioAgain) << "the first radio is checked";
  EXPECT_EQ(v.rects[kIdBody], (Rect{208, 74, 278, 16}));
  EXPECT_EQ(v.texts[kIdTitle], "This computer has been tested before.");
  EXPECT_EQ(v.texts[kIdRadioResolution], "Set PC screen resolution for remote operation");
  EXPECT_EQ(v.texts[kIdCancel], "Cancel");
  EXPECT_EQ(v.title, "Speedrig") << "the tested-before page names the window";

  RecordingView w;
  ShowWelcomePage(w);
  EXPECT_FALSE(w.shown[kIdRadioAgain] || w.shown[kIdRadioResolution]);
  EXPECT_EQ(w.rects[kIdBody], (Rect{208, 54, 278, 226}));
  EXPECT_EQ(w.texts[kIdBody], Text(kStrWelcomeBody));
  EXPECT_EQ(w.texts[kIdNext], "Next");
  EXPECT_TRUE(w.title.empty()) << "the welcome page keeps the template's caption";

  RecordingView b;
  ShowBenchmarkingPage(b);
  EXPECT_FALSE(b.shown.at(kIdNext));
  EXPECT_TRUE(b.shown.at(kIdProgress));
  EXPECT_EQ(b.texts[kIdTitle], "System Benchmarking");
}

TEST(Pages, NextFollowsTheStates) {
  EXPECT_EQ(NextActionFor(kStateTestedBefore, true), NextAction::ShowWelcome);
  EXPECT_EQ(NextActionFor(kStateTestedBefore, false), NextAction::ShowSavedResult);
  EXPECT_EQ(NextActionFor(kStateWelcome, false), NextAction::StartBenchmark);
  EXPECT_EQ(NextActionFor(kStateBenchmarking, false), NextAction::Advance);
  EXPECT_EQ(NextActionFor(kStateResult, true), NextAction::Advance);
}

TEST(Progress, TheBarStopsAt95AndTheTimerWithTheRun) {
  int counter = 0;
  int last = 0;
  int ticks = 0;
  for (;; ++ticks) {
    const ProgressStep s = ProgressTimerStep(counter, false);
    if (s.killTimer) break;
    last = s.position;
  }
  EXPECT_EQ(last, 95) << "a long run leaves the bar at 95";
  EXPECT_EQ(ticks, 95);
  counter = 90;  // a completed assessment starts the counter here
  EXPECT_EQ(ProgressTimerStep(counter, false).position, 91);
  EXPECT_TRUE(ProgressTimerStep(counter, true).killTimer) << "a finished run stops the timer";
}

TEST(ResultPage, RecommendationAndItsRedHint) {
  const std::string hint = "\n\n[RED]" + Text(kStrLowerHint);
  struct Case {
    BenchmarkResult r;
    std::string tip;
  };
  const Case cases[] = {
      {Scores(0, -1, -1), Text(kStrAdvice0) + hint},
      {Scores(3, -1, -1), Text(kStrAdvice3) + hint},  // native at 3 or less: the hint
      {Scores(4, -1, -1), Text(kStrAdvice4)},          // 4 and 5: none
      {Scores(5, -1, -1), Text(kStrAdvice5)},
      {Scores(2, 800, 600), Text(kStrAdvice2)},        // a lower resolution recommended: none
      {Scores(6, 800, 600), ""},                       // outside 0 to 5: empty
      {Scores(-1, 800, 600), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RecommendationTip(c.r), c.tip) << c.r.OverallCapacity << " " << c.r.RRW;
  // A score outside the range with the native resolution still gets the hint (it is at most 3).
  EXPECT_EQ(RecommendationTip(Scores(-1, -1, -1)), hint);
}

TEST(ResultPage, SettingNoteAndResolutionEntries) {
  BenchmarkResult stay;
  stay.CanStay = 1;
  BenchmarkResult change;
  EXPECT_EQ(SettingNote(stay, 13), Text(kStrAeroUnchanged));
  EXPECT_EQ(SettingNote(change, 13), Text(kStrAeroOff) + "\r\n\r\n" + Text(kStrAeroOffBody));
  EXPECT_EQ(SettingNote(stay, 11), Text(kStrAccelUnchanged));
  EXPECT_EQ(SettingNote(change, 0), Text(kStrAccelOff) + "\r\n\r\n" + Text(kStrAccelOffBody));

  EXPECT_EQ(ResolutionEntries(Scores(3, -1, -1)),
            (std::vector<std::string>{" " + Text(kStrResolutionNative), " " + Text(kStrResolutionLower)}));
  EXPECT_EQ(ResolutionEntries(Scores(3, 800, 600)),
            (std::vector<std::string>{" " + Text(kStrResolutionLower), " " + Text(kStrResolutionNative)}));
}

TEST(ResultPage, TitlesAreLaidOutByTheirMeasuredWidths) {
  RecordingView v;
  LayoutResultTitles(v);
  const int w = static_cast<int>(Text(kStrRankingTitle).size() * 7 * 1.08 + 5);
  EXPECT_EQ(v.rects[kIdTitle], (Rect{208, 18, w, 19}));
  EXPECT_EQ(v.rects[kIdOverallStar0 + 4], (Rect{208 + w + 80, 16, 20, 20}));
  EXPECT_EQ(v.rects[kIdStarsAnchor], (Rect{208 + w, 16, 100, 20})) << "the anchor covers the five stars";
  const int w3 = static_cast<int>(Text(kStrGraphicCaption).size() * 7 * 0.85);
  EXPECT_EQ(v.rects[kIdGraphicCaption], (Rect{332, 48, w3, 15}));
  EXPECT_EQ(v.rects[kIdGraphicStar0 + 2], (Rect{332 + w3 + 30, 47, 15, 15}));
}

TEST(ResultPage, StarsFollowTheScores) {
  BenchmarkResult r;
  r.EncodeCapacity = 2;
  r.CaptureCapacity = 5;
  r.OverallCapacity = 0;
  RecordingView v;
  ShowStars(v, r);
  for (int i = 0; i < kStarsPerRow; ++i) {
    EXPECT_EQ(v.pictures[kIdCpuStar0 + i], i < 2 ? kBmpStarEarned : kBmpStarMissing);
    EXPECT_EQ(v.pictures[kIdGraphicStar0 + i], kBmpStarEarned);
    EXPECT_EQ(v.pictures[kIdOverallStar0 + i], kBmpOverallMissing);
    EXPECT_TRUE(v.shown[kIdOverallStar0 + i] && v.shown[kIdCpuStar0 + i] && v.shown[kIdGraphicStar0 + i]);
  }
}

TEST(Controls, ColoursFollowTheControl) {
  EXPECT_EQ(CtlColor(kIdBody).background, 0xFFFFFFu);
  EXPECT_EQ(CtlColor(kIdRadioAgain).text, 0u);
  EXPECT_EQ(CtlColor(kIdNote).background, 0xF6F6F6u);
  EXPECT_EQ(CtlColor(kIdNoteBackground).background, 0xF6F6F6u);
  EXPECT_FALSE(CtlColor(kIdNext).custom) << "buttons keep the system's colours";
  EXPECT_FALSE(CtlColor(kIdStarsAnchor).custom);
  // Every control of the table once, the background at the bottom.
  EXPECT_EQ(WizardControls().front().id, kIdBackground);
  std::map<int, int> seen;
  for (const ControlSpec& c : WizardControls()) ++seen[c.id];
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(seen.size(), 38u);
}

TEST(ToolTip, TheRedMarkerSplitsTheText) {
  struct Case {
    const char* text;
    bool marker;
    const char* normal;
    const char* red;
  };
  const Case cases[] = {
      {"plain text", false, "plain text", ""},
      {"advice\n\n[RED]hint", true, "advice\n", "hint"},  // one line break of the blank line stays
      {"[RED]only red", true, "", "only red"},            // no character before the marker to drop
      {"a[RED]", true, "", ""},
      {"advice\n\n[RED]", true, "advice\n", ""},
  };
  for (const Case& c : cases) {
    const RedSplit s = SplitRedText(c.text);
    EXPECT_EQ(s.hasMarker, c.marker) << c.text;
    EXPECT_EQ(s.normal, c.normal) << c.text;
    EXPECT_EQ(s.red, c.red) << c.text;
  }
  const ExtendedSplit e = SplitExtendedText("short\rlong form");
  EXPECT_TRUE(e.hasExtended);
  EXPECT_EQ(e.shortForm, "short  ");
  EXPECT_EQ(e.extendedForm, "long form");
  EXPECT_FALSE(SplitExtendedText("one form").hasExtended);
}

TEST(ToolTip, ATipIsKeptOnTheScreen) {
  const ScreenMetrics one{1280, 720, 1280};
  const ScreenMetrics two{1280, 720, 2560};
  const Rect tool{470, 600, 16, 16};
  struct Case {
    int x, y;
    ScreenMetrics screen;
    Rect want;
    const char* why;
  };
  const Case cases[] = {
      {100, 100, one, {100, 100, 200, 80}, "fits: at the point"},
      {1200, 100, one, {1080, 100, 200, 80}, "past the right edge: shifted left"},
      {-30, 100, one, {0, 100, 200, 80}, "left of 0: shifted right"},
      {100, 660, one, {100, 520, 200, 80}, "past the bottom: above the tool's window"},
      {1400, 100, two, {1400, 100, 200, 80}, "beyond the primary screen: the virtual width counts"},
      {2500, 100, two, {2360, 100, 200, 80}, "and is kept within it"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdjustTipPosition(c.x, c.y, tool, 200, 80, c.screen), c.want) << c.why;
  }
}

TEST(ToolTip, HitTestTakesTheFirstToolOfTheWindowOrItsAncestors) {
  // owner > panel > icon; owner > text
  const int owner = 0, panel = 1, icon = 2, text = 3, other = 4;
  std::map<const void*, const void*> parents = {{&panel, &owner}, {&icon, &panel}, {&text, &owner}};
  const ParentOf parentOf = [&](const void* w) -> const void* {
    auto it = parents.find(w);
    return it == parents.end() ? nullptr : it->second;
  };
  const std::vector<HitTool> tools = {{&icon, {470, 20, 16, 16}}, {&panel, {400, 0, 100, 100}}, {&text, {0, 0, 50, 20}}};
  struct Case {
    const void* under;
    int x, y;
    int want;
    const char* why;
  };
  const Case cases[] = {
      {&icon, 475, 25, 0, "the icon's own tool"},
      {&icon, 410, 10, -1, "the icon's tool comes first and the point is outside it"},
      {&panel, 410, 10, 1, "the panel's tool"},
      {&text, 10, 10, 2, "the text's tool"},
      {&text, 60, 10, -1, "outside the text's rectangle"},
      {&other, 10, 10, -1, "a window that is no tool and has none above it"},
      {nullptr, 10, 10, -1, "no window under the point"},
  };
  for (const Case& c : cases) EXPECT_EQ(HitTest(tools, c.under, c.x, c.y, parentOf), c.want) << c.why;
}

TEST(Engine, AScriptFillsTheRecordAndHoldsUntilReleasedOrStopped) {
  hixtest::TempHome home;
  const std::string hold = home.Root() + "/hold";
  hixtest::WriteText(hold, "");
  ScriptedEngine engine("# a test run\nfull hold " + hold + "\nfull OverallCapacity 3\nfull CanStay 1\n"
                        "full RRW -1\nquick CanStay 1\nquick result 7\n");
  BenchmarkResult r;
  StopFlag stop{false};
  std::atomic<bool> returned{false};
  std::thread run([&] {
    EXPECT_EQ(engine.RunFull(r, &stop), 0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned) << "the run holds while the file exists";
  std::filesystem::remove(hold);
  run.join();
  EXPECT_EQ(r.OverallCapacity, 3);
  EXPECT_EQ(r.CanStay, 1);
  BenchmarkResult q;
  EXPECT_EQ(engine.RunQuick(q, &stop), 7);

  hixtest::WriteText(hold, "");
  std::thread stopped([&] { EXPECT_EQ(engine.RunFull(r, &stop), kBenchmarkStopped); });
  stop = true;
  stopped.join();
  EXPECT_FALSE(ScriptedEngine::SetField(r, "NoSuchField", 1));
  const WizardTimes scaled = WizardTimes().Scaled(0.01);
  EXPECT_EQ(scaled.tipPopupShowMs, 87u);
  EXPECT_EQ(scaled.tipPopupDelayMs, 1u);
}

// The German catalogue through gettext, as the wizard binds it (no code set).
TEST(Catalogue, GermanCarriesEveryTableText) {
  const char* bin = std::getenv("HIX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("LANGUAGE", "de", 1);
  UseUserCharacterSet();
  ASSERT_TRUE(BindWizardCatalogue(bin));
  EXPECT_EQ(LoadLangString(kStrTestedBefore), "Dieser Computer wurde bereits getestet.");
  EXPECT_EQ(LoadLangString(kStrWouldYouLike), "M\xC3\xB6" "chten Sie:") << "UTF-8 in a UTF-8 locale";
  for (int id = 1901; id <= 2001; ++id) {
    if (LoadWizardTableString(id) == nullptr || id == kStrCpuCaption) continue;
    EXPECT_NE(LoadLangString(id), Text(id)) << id << ": the catalogue's id must be the table's text verbatim";
  }
  EXPECT_EQ(LoadLangString(1912), "") << "no entry, no text";
  UnloadWizardCatalogue();
  EXPECT_EQ(LoadLangString(kStrTestedBefore), Text(kStrTestedBefore)) << "unbound: English";
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
