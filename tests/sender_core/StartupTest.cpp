// The sender's start-up without its window: the first-run chain against the
// real stand-ins of the chain's programs (which note their starts), the
// firewall switch, the hand-off of automation options to a running sender
// (played here by window endpoints of the test) and the single instance.
// ".\Log.ini" is read back with Python's configparser.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "../platform_win/TempHome.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "CommandFile.h"
#include "MainApp.h"
#include "Processes.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "platform/win/StartRecord.h"
#include "platform/win/Text.h"
#include "platform/win/WindowMessages.h"

using namespace sender;
using hixtest::WaitFor;
using plat::win::ToWide;

using hixtest::Slurp;

namespace {

// "section.key=value" lines of an INI file as configparser reads it, sorted.
std::string ReadWithConfigParser(const std::string& ini, const std::string& out) {
  return hixtest::IniByConfigParser(ini, out, "\n");
}

// Long enough for a loaded machine; a wait that is met ends at once.
constexpr int kDeadlineMs = 60000;

class Startup : public ::testing::Test {
 protected:
  hixtest::TempHome home;
  std::string program, work, starts;

  void SetUp() override {
    const char* bin = std::getenv("HIX_BIN_DIR");
    // The chain's programs from a folder of the test's own: network setup's
    // stand-in and, for the wizard, its hand-on without a window.
    const std::string from = bin ? bin : ".";
    program = home.Folder("program");
    std::filesystem::copy_file(from + "/Tesk.exe", program + "/Tesk.exe");
    std::filesystem::copy_file(from + "/../tests/sender_wizard_double", program + "/Speedrig.exe");
    plat::win::SetProgramFolder(program);
    work = home.Folder("work");
    starts = home.Root() + "/starts.log";
    ::setenv(plat::win::kStartsLogVariable, starts.c_str(), 1);
    ASSERT_TRUE(plat::win::SetCurrentFolder(work));
  }
  void TearDown() override {
    // The chain's programs a start set off end before the next test looks
    // for network setup in the process list.
    EXPECT_TRUE(WaitFor([&] { return !RunsFromProgramFolder("Speedrig.exe") && !RunsFromProgramFolder("Tesk.exe"); },
                        kDeadlineMs))
        << "the first-run chain's programs ended";
    ::unsetenv(plat::win::kStartsLogVariable);
    plat::win::SetProgramFolder("");
  }
  // Whether a program of this test's own chain still runs.
  bool RunsFromProgramFolder(const std::string& name) const {
    std::wstring path;
    return FindProcessIdByPath(ToWide(program + "/" + name), path) != 0;
  }
  std::string Ini() const { return work + "/Log.ini"; }
  void WriteIni(const std::string& text) { std::ofstream(Ini()) << text; }
  std::string Flags() { return ReadWithConfigParser(Ini(), home.Root() + "/flags.txt"); }
  // The programs started so far, by name, in order.
  std::vector<std::string> Started() const {
    std::vector<std::string> names;
    std::istringstream in(Slurp(starts));
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find('\t')));
    return names;
  }
  std::string CommandFile() const { return home.Data() + "/velnor/commandline.txt"; }

  struct Run {
    bool result = false;
    int mainWindowRuns = 0;
    int firewallRuns = 0;
    bool heldMutex = false;
  };
  Run Start(const std::wstring& commandLine) {
    Run r;
    CQLinMainApp app;
    app.SetDXEModeCall([](int) {});
    app.SetCommandLine(commandLine);
    app.SetMainWindowRunner([&] {
      ++r.mainWindowRuns;
      r.heldMutex = app.HoldsMutex();
    });
    app.SetFirewallRunner([&] { ++r.firewallRuns; });
    r.result = app.InitInstance();
    plat::win::SetCurrentFolder(work);
    return r;
  }
};

constexpr const char* kBothDone = "[FLOW]\nSRToolDone=1\nTeskDone=1\n";

TEST_F(Startup, TheFirstRunChainFromAMissingHandOffFile) {
  // No file: the wizard is started (which starts network setup, which notes it ran).
  const Run r = Start(L"");
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.mainWindowRuns, 0);
  ASSERT_TRUE(WaitFor([&] { return Started().size() == 2 && Flags().find("TeskDone=1") != std::string::npos; },
                      kDeadlineMs))
      << Slurp(starts);
  EXPECT_EQ(Started(), (std::vector<std::string>{"Speedrig.exe", "Tesk.exe"}));
  // SRLaunchedByClient=1 from the sender is what made the wizard start network setup.
  EXPECT_EQ(Flags(), "FLOW.SRLaunchedByClient=0\nFLOW.SRToolDone=1\nFLOW.TeskDone=1\nFLOW.TeskLaunchedByClient=1");
  EXPECT_EQ(Slurp(starts).substr(0, 13 + work.size()), "Speedrig.exe\t" + work) << "started in the current folder";
}

TEST_F(Startup, NetworkSetupIsRecognisedRunningOnlyByItsExactName) {
  struct Case {
    const char* runningAs;
    bool result;
    std::vector<std::string> started;
    const char* flags;
  };
  const Case cases[] = {
      // The network-setup program still runs: the start ends at once and writes nothing.
      {"Tesk.exe", true, {}, "FLOW.SRToolDone=1"},
      // The same name in other letters is another program: network setup is started.
      {"tesk.exe", false, {"Tesk.exe"}, "FLOW.SRToolDone=1\nFLOW.TeskDone=1\nFLOW.TeskLaunchedByClient=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runningAs);
    std::filesystem::remove(starts);
    WriteIni("[FLOW]\nSRToolDone=1\n");
    const std::string copy = home.Folder(std::string("other-") + c.runningAs) + "/" + c.runningAs;
    std::filesystem::copy_file("/bin/sleep", copy);
    hixtest::ChildProcess running({copy, "60"});
    // The copy is in the process list under its own name before the start looks.
    ASSERT_TRUE(WaitFor([&] { return IsProcessRunning(ToWide(c.runningAs)); }, kDeadlineMs));
    const Run r = Start(L"");
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.mainWindowRuns, 0);
    if (!c.started.empty()) {
      ASSERT_TRUE(WaitFor([&] { return Flags().find("TeskDone=1") != std::string::npos; }, kDeadlineMs));
    }
    EXPECT_EQ(Started(), c.started);
    EXPECT_EQ(Flags(), c.flags);
  }
}

TEST_F(Startup, AFlagIsSetByItsFirstCharacterOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"10", true}, {"1x", true}, {"", false}, {"0", false}, {"01", false}, {" 1", true}};
  for (const auto& [value, set] : cases) {
    WriteIni(std::string("[FLOW]\nSRToolDone=") + value + "\n");
    EXPECT_EQ(IsHandOffFlagSet(L"SRToolDone"), set) << "'" << value << "'";
  }
  EXPECT_FALSE(IsHandOffFlagSet(L"TeskDone")) << "a missing key reads as 0";
}

TEST_F(Startup, TheFirewallSwitchAndTheHandOffMark) {
  struct Case {
    const wchar_t* commandLine;
    int firewallRuns;
    int mainWindowRuns;
    bool commandFile;
    const char* why;
  };
  const Case cases[] = {
      {L"CreateFireWall", 1, 0, false, "the firewall is set up and nothing else runs"},
      {L"createfirewall", 0, 1, true, "in other letters it is no switch: handed off (no option), then a normal start"},
      {L"-C 10.0.0.2 1234 /velnor", 0, 1, false, "a marked command line is not handed on"},
      {L"-C 10.0.0.2 1234", 0, 1, true, "with no sender running the file is written, then a normal start"},
      {L"", 0, 1, false, "a plain start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteIni(kBothDone);
    std::filesystem::remove(CommandFile());
    const Run r = Start(c.commandLine);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.firewallRuns, c.firewallRuns);
    EXPECT_EQ(r.mainWindowRuns, c.mainWindowRuns);
    if (c.mainWindowRuns > 0) {
      EXPECT_TRUE(r.heldMutex) << "the main window runs holding the mutex";
    }
    EXPECT_EQ(std::filesystem::exists(CommandFile()), c.commandFile);
    EXPECT_EQ(Flags(), "FLOW.SRToolDone=1\nFLOW.TeskDone=1") << "a normal start only reads the flags";
  }
  std::filesystem::remove(CommandFile());
  Start(L"createfirewall");
  EXPECT_EQ(Slurp(CommandFile()), "") << "no option, nothing written";
  EXPECT_TRUE(Started().empty());
}

// The running sender: its main window and an open page, both of the test.
class RunningSender {
 public:
  explicit RunningSender(bool minimised) : m_minimised(minimised) {
    m_main = plat::win::WindowEndpoint::Create(kMainWindowClass, kMainWindowTitle, [this](const auto& r) {
      return Note(r);
    });
    m_page = plat::win::WindowEndpoint::Create(kPageWindowClass, kMainWindowTitle, [this](const auto& r) {
      std::lock_guard<std::mutex> hold(m_lock);
      if (r.kind == plat::win::WindowRequest::Kind::Send && r.message == plat::win::WM_CLOSE) {
        m_events.push_back("page closed");
        // A closed page is found no more, at once: the hand-off's next look-up,
        // however late the load makes it, does not meet it again.
        m_page->SetTitle(L"closed");
      }
      return int64_t{1};
    });
  }
  bool Ok() const { return m_main && m_page; }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }

 private:
  int64_t Note(const plat::win::WindowRequest& r) {
    std::lock_guard<std::mutex> hold(m_lock);
    using K = plat::win::WindowRequest::Kind;
    switch (r.kind) {
      case K::Show: m_events.push_back("show " + std::to_string(r.showCmd)); break;
      case K::IsIconic: return m_minimised ? 1 : 0;
      case K::Foreground: m_events.push_back("foreground"); break;
      case K::Position: m_events.push_back("position"); break;
      case K::Post: m_events.push_back("post " + std::to_string(r.message) + " " + std::to_string(r.wParam)); break;
      case K::Send: m_events.push_back("send " + std::to_string(r.message)); break;
    }
    return 0;
  }
  bool m_minimised;
  std::mutex m_lock;
  std::vector<std::string> m_events;
  std::unique_ptr<plat::win::WindowEndpoint> m_main, m_page;
};

TEST_F(Startup, OptionsGoToTheRunningSenderWhichIsHiddenItsPageClosedAndTold) {
  WriteIni(kBothDone);
  RunningSender running(false);
  ASSERT_TRUE(running.Ok());
  const auto t0 = std::chrono::steady_clock::now();
  const Run r = Start(L"-C 192.168.1.20 4711");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.mainWindowRuns, 0);
  EXPECT_GE(took, std::chrono::milliseconds(kPageCloseWaitMs)) << "at least one pause";
  EXPECT_TRUE(WaitFor([&] { return running.Events().size() == 3; }, kDeadlineMs));
  EXPECT_EQ(running.Events(), (std::vector<std::string>{"show 0", "page closed", "post 273 10291"}));
  EXPECT_EQ(Slurp(CommandFile()), "Action=Login\r\nIP=192.168.1.20\r\nLoginCode=4711");
  bool existed = true;
  auto probe = plat::win::NamedMutex::Create(kSingleInstanceMutex, existed);
  EXPECT_FALSE(existed) << "the handing start never made the mutex";
}

TEST_F(Startup, ASecondStartRestoresAMinimisedFirstAndLeavesAVisibleOneAlone) {
  WriteIni(kBothDone);
  for (bool minimised : {true, false}) {
    SCOPED_TRACE(minimised ? "minimised" : "visible");
    bool existed = false;
    auto first = plat::win::NamedMutex::Create(kSingleInstanceMutex, existed);
    ASSERT_TRUE(first && first->Holds());
    RunningSender running(minimised);
    ASSERT_TRUE(running.Ok());
    const Run r = Start(L"");
    EXPECT_EQ(r.mainWindowRuns, 0);
    const std::vector<std::string> expected =
        minimised ? std::vector<std::string>{"show 1", "foreground"} : std::vector<std::string>{};
    WaitFor([&] { return running.Events().size() >= expected.size(); }, kDeadlineMs);
    EXPECT_EQ(running.Events(), expected);
  }
}

TEST_F(Startup, AfterTheModalRunASenderTitledWindowIsToldToRunTheCommandFile) {
  WriteIni(kBothDone);
  std::atomic<int> posted{0};
  std::unique_ptr<plat::win::WindowEndpoint> other;
  CQLinMainApp app;
  app.SetDXEModeCall([](int) {});
  // Another window of that title appears while the main window runs.
  app.SetMainWindowRunner([&] {
    other = plat::win::WindowEndpoint::Create(L"SomeClass", kMainWindowTitle, [&](const auto& r) {
      if (r.message == plat::win::WM_COMMAND && r.wParam == kRunCommandFile) ++posted;
      return int64_t{0};
    });
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(WaitFor([&] { return posted == 1; }, kDeadlineMs));
}

}  // namespace
