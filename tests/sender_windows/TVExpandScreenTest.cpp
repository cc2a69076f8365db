// The TV offset dialog on the private Xvfb, run as the offset command runs
// it over the settings file: typed into with xdotool from a scenario thread
// while the dialog's modal loop runs; the file read back with configparser.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <mutex>

#include "../platform_win/TempHome.h"
#include "CTVExpandDlg.h"
#include "DockHost.h"
#include "ScreenDriver.h"
#include "SenderSettings.h"

using namespace docktest;
using hixtest::ScreenScenario;
using hixtest::WaitUntil;
using Step = ScreenScenario::Step;

namespace {

// The dialog as the UI thread sees it, copied for the scenario thread.
struct DialogState {
  bool shown = false;
  wxPoint origin;  // the client area's top-left on the screen
  std::string horizontalEdit;
  std::string verticalEdit;
  int horizontalSlider = -1;
  int verticalSlider = -1;
};

class DialogWatch {
 public:
  DialogWatch() {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Sample(); });
  }
  ~DialogWatch() { m_timer.Stop(); }
  // The hook the dialog calls once it shows.
  std::function<void(CTVExpandDlg&)> Hook() {
    return [this](CTVExpandDlg& d) {
      m_pDialog = &d;
      Sample();
      m_timer.Start(20);
    };
  }
  DialogState Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
  }
  void Closed() {
    m_timer.Stop();
    m_pDialog = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = DialogState{};
  }

 private:
  void Sample() {
    if (m_pDialog == nullptr || !m_pDialog->IsShown()) return;
    DialogState s;
    s.shown = m_pDialog->IsShownOnScreen();
    s.origin = m_pDialog->ClientToScreen(wxPoint(0, 0));
    auto text = [this](int id) {
      auto* edit = dynamic_cast<wxTextCtrl*>(m_pDialog->FindWindow(id));
      return edit != nullptr ? edit->GetValue().ToStdString() : std::string("?");
    };
    s.horizontalEdit = text(sender::kTVExpandHorizontalEdit);
    s.verticalEdit = text(sender::kTVExpandVerticalEdit);
    s.horizontalSlider = m_pDialog->m_pHorizontalSlider->GetValue();
    s.verticalSlider = m_pDialog->m_pVerticalSlider->GetValue();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = s;
  }

  wxTimer m_timer;
  CTVExpandDlg* m_pDialog = nullptr;
  std::mutex m_mutex;
  DialogState m_state;
};

class TVExpandScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    XDo({"mousemove", "0", "0"});
    settings.LoadSettings();
  }
  std::string File() const { return home.Data() + "/Norvu_TV_Sender/Dupleto_Sender.ini"; }

  // Runs the dialog once while the scenario drives it.
  int Run(std::vector<Step> steps) {
    DialogWatch watch;
    m_watch = &watch;
    ScreenScenario scenario;
    // Whatever happens, the dialog closes at the end (Close, at the client point).
    scenario.Start(std::move(steps), [&watch] {
      const DialogState s = watch.Get();
      if (!s.shown) return;
      hixtest::MoveTo(s.origin.x + 376, s.origin.y + 304);
      hixtest::Xdotool({"click", "1"});
    });
    const int result = RunTVOffsetDialogOnce(nullptr, settings, watch.Hook());
    watch.Closed();
    EXPECT_TRUE(PumpUntil([&] { return scenario.Done(); }, 30000));
    scenario.Join();
    for (const std::string& f : scenario.Failures()) ADD_FAILURE() << f;
    m_watch = nullptr;
    return result;
  }

  Step WaitShown() {
    return [this](std::string& why) {
      if (WaitUntil([this] { return m_watch->Get().shown; })) return true;
      why = "the dialog does not show";
      return false;
    };
  }
  // A click at a client point of the dialog.
  Step ClickAt(int x, int y) {
    return [this, x, y](std::string&) {
      const wxPoint o = m_watch->Get().origin;
      return hixtest::MoveTo(o.x + x, o.y + y) && hixtest::Xdotool({"click", "1"});
    };
  }
  // Replaces an edit's text by typing.
  Step TypeInto(int x, int y, const std::string& text) {
    return [this, x, y, text](std::string& why) {
      const wxPoint o = m_watch->Get().origin;
      if (!hixtest::MoveTo(o.x + x, o.y + y) || !hixtest::Xdotool({"click", "1"}) ||
          !hixtest::Xdotool({"key", "ctrl+a"}) || !hixtest::Xdotool({"type", "--delay", "30", text})) {
        why = "xdotool failed";
        return false;
      }
      return true;
    };
  }
  Step Expect(std::function<bool(const DialogState&)> check, const std::string& what) {
    return [this, check, what](std::string& why) {
      if (WaitUntil([&] { return check(m_watch->Get()); })) return true;
      const DialogState s = m_watch->Get();
      why = what + " (edits " + s.horizontalEdit + " / " + s.verticalEdit + ", sliders " +
            std::to_string(s.horizontalSlider) + " / " + std::to_string(s.verticalSlider) + ")";
      return false;
    };
  }
  Step Shot(const std::string& name) {
    return [name](std::string&) {
      SaveScreenshot(name);
      return true;
    };
  }

  // The file's two offsets as configparser reads them ("-" for a missing key).
  std::string Offsets() {
    const std::string all = "\n" + hixtest::IniByConfigParser(File(), home.Root() + "/ini.txt", "\n") + "\n";
    auto value = [&all](const std::string& key) {
      const std::string head = "\nDupleto_Sender." + key + "=";
      const size_t at = all.find(head);
      if (at == std::string::npos) return std::string("-");
      const size_t from = at + head.size();
      return all.substr(from, all.find('\n', from) - from);
    };
    return value("TVExpandWidth") + " " + value("TVExpandHeight");
  }

  hixtest::TempHome home;
  SenderSettings settings;
  DialogWatch* m_watch = nullptr;
};

// Client points: the horizontal edit (1005), the vertical edit (1004), Apply, Close.
constexpr int kHorizontalEditX = 297 + 16, kHorizontalEditY = 193 + 10;
constexpr int kVerticalEditX = 297 + 16, kVerticalEditY = 23 + 10;
constexpr int kApplyX = 259 + 36, kApplyY = 294 + 10;

TEST_F(TVExpandScreen, TypedAboveTheMaximumBecomesItAndApplyWritesIt) {
  const int result = Run({
      WaitShown(),
      Expect([](const DialogState& s) { return s.horizontalEdit == "0" && s.verticalEdit == "0"; },
             "the offsets of the settings"),
      Expect([](const DialogState& s) { return s.horizontalSlider == 0 && s.verticalSlider == 250; },
             "horizontal slider at its left end, vertical at its bottom"),
      Shot("tv-offset"),
      TypeInto(kHorizontalEditX, kHorizontalEditY, "300"),
      Expect([](const DialogState& s) { return s.horizontalEdit == "250" && s.horizontalSlider == 250; },
             "300 becomes 250 and the slider goes to its end"),
      Shot("tv-offset-250"),
      ClickAt(kApplyX, kApplyY),
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Offsets(), "250 0");
  EXPECT_EQ(settings.m_nTVExpandWidth, 250);
}

TEST_F(TVExpandScreen, AVerticalZeroAppliedIsWrittenAsZero) {
  settings.WriteSetting(L"TVExpandHeight", L"120");
  settings.m_nTVExpandHeight = 120;
  const int result = Run({
      WaitShown(),
      Expect([](const DialogState& s) { return s.verticalEdit == "120" && s.verticalSlider == 130; },
             "120 shown, its slider 130 from the top"),
      TypeInto(kVerticalEditX, kVerticalEditY, "0"),
      Expect([](const DialogState& s) { return s.verticalEdit == "0" && s.verticalSlider == 250; },
             "0 moves the vertical slider to the bottom"),
      ClickAt(kApplyX, kApplyY),
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Offsets(), "0 0");
}

TEST_F(TVExpandScreen, CloseReturnsTwoAndWritesNothing) {
  const std::string before = hixtest::ReadText(File());
  const int result = Run({
      WaitShown(),
      TypeInto(kHorizontalEditX, kHorizontalEditY, "77"),
      Expect([](const DialogState& s) { return s.horizontalSlider == 77; }, "the slider follows the edit"),
      ClickAt(376, 304),
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(hixtest::ReadText(File()), before) << "nothing written";
  EXPECT_EQ(Offsets(), "- -");
  EXPECT_EQ(settings.m_nTVExpandWidth, 0);
}

}  // namespace
