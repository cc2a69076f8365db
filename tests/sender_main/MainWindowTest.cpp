// The main window's life without a display: its window is a recording frame
// and view, the parts built on their own and the pages are recording seams,
// and the capture library, the firewall, the report writer and the system
// parameters are recording services. The connection, the settings, the logs
// and the registry are the real ones, in a private home.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "../platform_win/TempHome.h"
#include "../skin_kit/SkinFakes.h"
#include "AppGlobals.h"
#include "CQLinMainDlg.h"
#include "ChildProcess.h"
#include "Localisation.h"
#include "WindowRegion.h"
#include "WindowsVersionCode.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

using hixtest::WaitFor;
using plat::win::ToWide;

namespace {

// ---- window-less rules ----

TEST(WindowsVersion, CodesByPlatformVersionAndExactServicePackText) {
  struct Case {
    int platform, major, minor;
    const wchar_t* servicePack;
    int32_t code;
    const wchar_t* message;
    const char* why;
  };
  const Case cases[] = {
      {0, 3, 1, L"", 1, L"", "Win32s"},
      {1, 4, 0, L"", 2, L"", "Windows 95"},
      {1, 4, 10, L"", 3, L"", "Windows 98"},
      {1, 4, 90, L"", 4, L"", "Windows Me"},
      {1, 4, 3, L"", 0, L"", "another 9x"},
      {2, 5, 0, L"", 6, L"", "Windows 2000"},
      {2, 5, 1, L"Service Pack 1", 10, L"", "XP SP1"},
      {2, 5, 1, L"Service Pack 2", 12, L"", "XP SP2"},
      {2, 5, 1, L"Service Pack 3", 12, L"", "XP SP3"},
      {2, 5, 1, L"Service Pack 3a", 0, L"", "a longer text does not match"},
      {2, 5, 1, L"", 0, L"", "XP without a service pack"},
      {2, 5, 2, L"", 7, L"", "NT 5.2"},
      {2, 5, 3, L"", 8, L"", "NT 5.3"},
      {2, 5, 4, L"", 0, L"Version : 4", "NT 5.4 asks first"},
      {2, 6, 0, L"", 13, L"", "Vista"},
      {2, 6, 1, L"Service Pack 1", 14, L"", "Windows 7"},
      {2, 6, 2, L"", 0, L"", "a later 6.x"},
      {2, 10, 0, L"", 5, L"", "another NT major version"},
      {3, 6, 1, L"", 0, L"", "another platform"},
  };
  for (const Case& c : cases) {
    plat::win::OsVersionInfo v;
    v.platformId = c.platform;
    v.major = c.major;
    v.minor = c.minor;
    v.servicePack = c.servicePack;
    const sender::WindowsVersionVerdict verdict = sender::ClassifyWindowsVersion(v);
    EXPECT_EQ(verdict.code, c.code) << c.why;
    EXPECT_EQ(verdict.message, c.message) << c.why;
  }
}

TEST(DockRegion, EachCornerIsCutByAQuarterOfTheNineByNineEllipseAndTheEdgesStayWhole) {
  const WindowRegion r = RoundRectRegion(239, 65, 9, 9);
  ASSERT_EQ(r.Height(), 65);
  ASSERT_EQ(r.Width(), 239);
  struct Point {
    int x, y;
    bool in;
  };
  const Point points[] = {{0, 0, false}, {1, 0, false}, {2, 0, true},   {0, 1, false},  {1, 1, true},
                          {0, 2, true},  {236, 0, true}, {237, 0, false}, {0, 63, false}, {1, 63, true},
                          {237, 63, true}, {119, 0, true}, {0, 32, true}, {238, 32, true}};
  for (const Point& p : points) EXPECT_EQ(r.Contains(p.x, p.y), p.in) << p.x << "," << p.y;
  // Symmetric left to right.
  for (int y = 0; y < r.Height(); ++y) EXPECT_EQ(r.rows[y].left, 239 - r.rows[y].right) << y;
}

// ---- the window ----

struct FrameCall {
  std::string what;
  int a = 0, b = 0, c = 0, d = 0;
};

class RecordingFrame : public MainWindowFrame {
 public:
  void SetWindowTitle(const std::wstring& t) override { title = t; }
  void SetProgramIcon(int id) override { icon = id; }
  SkinPoint ScreenSize() const override { return {1280, 720}; }
  void SetWindowRegion(const WindowRegion& r) override {
    region = r;
    Note("region");
  }
  void SetWindowRect(int x, int y, int w, int h) override { Note("rect", x, y, w, h); }
  void ResizeWindow(int w, int h) override { Note("size", w, h); }
  void ShowWindowCmd(int cmd) override { Note("show", cmd); }
  void Minimise() override {
    minimised = true;
    Note("minimise");
  }
  bool IsMinimised() const override { return minimised; }
  void BringToFront() override { Note("front"); }
  void EndModalRun(int result) override { Note("end", result); }
  void MessageBox(const std::wstring& text, const std::wstring&) override {
    boxes.push_back(text);
    Note("box");
  }
  void StartTimer(int id, int ms) override {
    timers[id] = ms;
    Note("timer", id, ms);
  }
  void StopTimer(int id) override {
    timers.erase(id);
    Note("kill", id);
  }
  std::vector<std::wstring> FontFaceNames() const override { return fonts; }
  void SetLayeredStyle(bool on) override { Note("layered", on); }

  int Count(const std::string& what) const {
    int n = 0;
    for (const FrameCall& c : calls) n += c.what == what;
    return n;
  }
  bool Has(const std::string& what, int a) const {
    for (const FrameCall& c : calls)
      if (c.what == what && c.a == a) return true;
    return false;
  }

  std::vector<FrameCall> calls;
  std::wstring title;
  int icon = 0;
  WindowRegion region;
  bool minimised = false;
  std::vector<std::wstring> boxes;
  std::map<int, int> timers;
  std::vector<std::wstring> fonts{L"DejaVu Sans", L"DejaVu Sans", L"Liberation Serif"};

 private:
  void Note(const std::string& what, int a = 0, int b = 0, int c = 0, int d = 0) { calls.push_back({what, a, b, c, d}); }
};

// The fake view with a UI thread of its own: the test's thread; calls from
// other threads wait in a locked queue until the test runs them.
class MainView : public skintest::FakeView {
 public:
  bool IsUiThread() const override { return std::this_thread::get_id() == m_ui; }
  void RunOnUiThread(std::function<void()> call) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.push_back(std::move(call));
  }
  // Runs what was queued (and what that queues).
  int Drain() {
    int n = 0;
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_queue.empty()) return n;
        call = std::move(m_queue.front());
        m_queue.pop_front();
      }
      call();
      ++n;
    }
  }

 private:
  std::thread::id m_ui = std::this_thread::get_id();
  std::mutex m_lock;
  std::deque<std::function<void()>> m_queue;
};

class RecordingPages : public sender::PageRunner {
 public:
  int RunAbout(const sender::PageCall& c) override { return Note(5, c); }
  int RunQuestion(const sender::PageCall& c, const std::wstring& t, const std::wstring& x) override {
    return Note(9, c, t, x);
  }
  int RunMessage(const sender::PageCall& c, const std::wstring& t, const std::wstring& x) override {
    return Note(10, c, t, x);
  }
  int RunReconnecting(const sender::PageCall& c) override { return Note(16, c); }
  int RunStartupPicture(const sender::PageCall& c) override { return Note(17, c); }
  void ConfirmOpenPage() override {
    std::lock_guard<std::mutex> hold(lock);
    ++confirmed;
  }
  struct Run {
    int page;
    sender::PageCall call;
    std::wstring title, text;
    std::thread::id thread;
  };
  std::vector<Run> Runs() {
    std::lock_guard<std::mutex> hold(lock);
    return runs;
  }
  std::mutex lock;
  std::vector<Run> runs;
  int confirmed = 0;
  int answer = 2;

 private:
  int Note(int page, const sender::PageCall& c, const std::wstring& t = L"", const std::wstring& x = L"") {
    std::lock_guard<std::mutex> hold(lock);
    runs.push_back({page, c, t, x, std::this_thread::get_id()});
    return answer;
  }
};

class RecordingSequence : public sender::ConnectionSequenceSeam,
                          public sender::AutomationSeam,
                          public sender::UpdateAndWifiSeam {
 public:
  int QuickConnect(CQLinMainDlg&) override {
    Note("quick");
    return quickResult;
  }
  void SearchAfterFailedConnect(CQLinMainDlg&) override { Note("search"); }
  void ContinueConnection(CQLinMainDlg&) override { Note("continue"); }
  void OnReceiverEvent(CQLinMainDlg&, CQLHixClientEx*, const std::wstring& e) override {
    Note("event " + plat::win::ToNarrow(e));
  }
  void RunCommandFile(CQLinMainDlg&) override { Note("command file"); }
  int RunUpdateCheck(CQLinMainDlg&) override {
    Note("update");
    return updateResult;
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_seen;
  }
  int quickResult = 0;
  int updateResult = 0;

 private:
  void Note(const std::string& s) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_seen.push_back(s);
  }
  std::mutex m_lock;
  std::vector<std::string> m_seen;
};

struct ServiceLog {
  std::mutex lock;
  std::vector<std::string> calls;
  plat::user32::SystemParameterState written;
  void Note(const std::string& s) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(s);
  }
  bool Saw(const std::string& s) {
    std::lock_guard<std::mutex> hold(lock);
    return std::find(calls.begin(), calls.end(), s) != calls.end();
  }
};

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("HIX_BIN_DIR");
    plat::win::SetProgramFolder(bin ? bin : ".");
    // Nothing here reaches the machine's sound server or power settings.
    ::setenv("PULSE_SERVER", ("unix:" + home.Root() + "/no-sound").c_str(), 1);
    work = home.Folder("work");
    plat::win::SetCurrentFolder(work);
    std::filesystem::create_directories(UserFolder());
    skintest::UseWxCodec();
    sender::InstallPageRunner(std::unique_ptr<sender::PageRunner>(pages = new RecordingPages));
    sender::InstallMainWindowSeams({&seams, nullptr, &seams, &seams});
  }
  void TearDown() override {
    sender::InstallMainWindowSeams({});
    sender::InstallPageRunner(nullptr);
    plat::win::SetProgramFolder("");
  }

  std::string UserFolder() const { return home.Data() + "/Norvu_TV_Sender"; }
  std::string LogFolder() const { return UserFolder() + "/Log"; }
  void Settings(const std::string& lines) {
    hixtest::WriteText(work + "/Dupleto_Sender.ini", "[Dupleto_Sender]\nAutoPowerManager=false\n" + lines);
  }

  MainWindowServices Services() {
    MainWindowServices s;
    s.setDXEMode = [this](int m) { services.Note("dxe " + std::to_string(m)); };
    s.backupAccel = [this] { services.Note("backup accel"); };
    s.restoreAccel = [this] { services.Note("restore accel"); };
    s.restoreAllDispSetting = [this] { services.Note("restore display"); };
    s.setupFirewall = [this] {
      services.Note("firewall");
      return 1;
    };
    s.readSystemParameters = [] {
      plat::user32::SystemParameterState p;
      p.read = true;
      p.saverTimeout = 600;
      p.dpmsCapable = true;
      p.dpmsEnabled = true;
      p.dpmsOff = 900;
      return p;
    };
    s.writeSystemParameters = [this](const plat::user32::SystemParameterState& p) {
      services.Note("parameters");
      services.written = p;
      return true;
    };
    s.startReportWriter = [this](const std::string& r) { services.Note("report " + r); };
    s.pauseScale = 0;
    return s;
  }

  // A main window attached to the recording frame and view, initialised.
  std::unique_ptr<CQLinMainDlg> Open() {
    auto dlg = std::make_unique<CQLinMainDlg>(Services());
    dlg->AttachView(&view);
    dlg->AttachFrame(&frame);
    EXPECT_TRUE(dlg->OnInitDialog());
    return dlg;
  }

  hixtest::TempHome home;
  std::string work;
  RecordingFrame frame;
  MainView view;
  RecordingPages* pages = nullptr;
  RecordingSequence seams;
  ServiceLog services;
};

TEST_F(MainWindow, TheInitialisationSetsUpTheDockAndTheExitUndoesWhatItChanged) {
  Settings("LogFile=" + home.Root() + "/connection.log\n");
  plat::win::RegistryCreateKey(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT");
  hixtest::WriteText(LogFolder() + "/old.log", "earlier");
  auto dlg = Open();
  EXPECT_FALSE(std::filesystem::exists(LogFolder() + "/old.log")) << "the log folder is emptied";
  EXPECT_EQ(dlg->StartFolder(), ToWide(work));
  EXPECT_EQ(dlg->WindowsVersionCode(), 14) << "Windows 7 unless told otherwise";
  EXPECT_EQ(frame.title, L"Norvu TV Sender");
  EXPECT_EQ(frame.icon, 128);
  EXPECT_TRUE(frame.region.Contains(2, 0));
  EXPECT_FALSE(frame.region.Contains(0, 0));
  ASSERT_TRUE(frame.Has("rect", (1280 - 238) / 2));
  EXPECT_EQ(frame.timers[164], 200);
  EXPECT_EQ(dlg->m_strFaceName, L"Tahoma") << "no Microsoft Sans Serif installed";
  EXPECT_TRUE(sender::InstalledFontNames().empty()) << "the list is emptied again";
  EXPECT_EQ(dlg->GetChildCount(), 17u) << "the widgets of the main table";
  ASSERT_NE(dlg->Connection(), nullptr);
  EXPECT_EQ(dlg->Connection()->OwnerClassName(), L"CQLinMainDlg");
  EXPECT_EQ(dlg->Connection()->m_nPcAudio, 1) << "Windows 7 always has PC audio";
  EXPECT_EQ(services.calls, (std::vector<std::string>{"dxe 1", "report " + LogFolder() + "/System.log", "firewall",
                                                      "backup accel"}));
  EXPECT_EQ(plat::win::RegistryGetString(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT", L"LogPath"),
            ToWide(LogFolder()));
  // The start picture is queued for the UI thread.
  EXPECT_TRUE(pages->Runs().empty());
  view.Drain();
  ASSERT_EQ(pages->Runs().size(), 1u);
  EXPECT_EQ(pages->Runs()[0].page, 17);
  EXPECT_TRUE(pages->Runs()[0].call.layered);
  EXPECT_EQ(pages->Runs()[0].call.faceName, L"Tahoma");
  EXPECT_EQ(pages->Runs()[0].call.startFolder, ToWide(work));

  dlg->ExitApp();
  EXPECT_TRUE(frame.Has("show", plat::win::SW_HIDE));
  EXPECT_TRUE(frame.Has("end", IDOK));
  EXPECT_EQ(pages->confirmed, 1) << "an open page is confirmed";
  EXPECT_EQ(services.written.saverTimeout, 600) << "the system parameters as read at the start";
  EXPECT_EQ(services.written.dpmsOff, 900);
  dlg->ExitApp();
  EXPECT_EQ(frame.Count("end"), 1) << "one exit";
  dlg.reset();
  EXPECT_TRUE(services.Saw("restore accel"));
  EXPECT_TRUE(services.Saw("restore display"));
  const std::string log = hixtest::ReadText(LogFolder() + "/Vidrow_App.log");
  size_t at = 0;
  for (const char* line : {"| ================== Vidrow Log ==================", "| This program is compiled on ",
                           "| App exit", "| App exit", "| ================== End of Vidrow Log =================="}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    ++at;
  }
}

TEST_F(MainWindow, WithoutALogFileNoLogNoReportAndAnEmptyLogPath) {
  Settings("");
  plat::win::RegistrySetString(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT", L"LogPath", L"/earlier");
  hixtest::WriteText(LogFolder() + "/old.log", "earlier");
  auto dlg = Open();
  EXPECT_FALSE(std::filesystem::exists(LogFolder() + "/old.log"));
  EXPECT_FALSE(std::filesystem::exists(LogFolder() + "/Vidrow_App.log"));
  EXPECT_FALSE(services.Saw("report " + LogFolder() + "/System.log"));
  EXPECT_EQ(plat::win::RegistryGetString(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT", L"LogPath"), L"");
}

TEST_F(MainWindow, TheLogFolderIsMadeOnlyBesideAnExistingUserFolderAndTheKeyIsNeverMade) {
  std::filesystem::remove_all(UserFolder());
  auto dlg = Open();
  EXPECT_TRUE(std::filesystem::is_directory(UserFolder())) << "the settings' read makes the user folder";
  EXPECT_FALSE(std::filesystem::exists(LogFolder())) << "but the first start has no log folder";
  EXPECT_FALSE(plat::win::RegistryKeyExists(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT"));
  dlg.reset();
  auto again = Open();
  EXPECT_TRUE(std::filesystem::is_directory(LogFolder()));
}

TEST_F(MainWindow, MicrosoftSansSerifIsThePagesFontWhenInstalled) {
  frame.fonts = {L"Arial", L"Microsoft Sans Serif", L"Microsoft Sans Serif", L"Tahoma"};
  auto dlg = Open();
  EXPECT_EQ(dlg->m_strFaceName, L"Microsoft Sans Serif");
  EXPECT_TRUE(sender::InstalledFontNames().empty());
}

TEST_F(MainWindow, TheFirstTimerAppliesTheRegionOrLeavesItForTheRestoreThenConnects) {
  seams.quickResult = -1;
  auto dlg = Open();
  frame.calls.clear();
  dlg->OnTimer(164);
  EXPECT_TRUE(frame.Has("kill", 164));
  EXPECT_TRUE(frame.Has("region", 0));
  EXPECT_TRUE(frame.Has("size", 238));
  EXPECT_EQ(frame.timers[171], 500);
  EXPECT_TRUE(WaitFor([&] { return seams.Seen().size() >= 3; }, 5000));
  const auto seen = seams.Seen();
  EXPECT_EQ(seen[0], "quick");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "search"), 1) << "after a failed quick connect";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "update"), 1) << "the update check on its thread";

  // Minimised before the first timer: the region waits for the restore.
  auto early = Open();
  early->OnSysCommand(SC_MINIMIZE);
  frame.calls.clear();
  early->OnTimer(164);
  EXPECT_EQ(frame.Count("region"), 0);
  early->OnSysCommand(SC_RESTORE);
  EXPECT_EQ(frame.Count("region"), 1) << "applied at the restore";
  early->OnSysCommand(SC_MINIMIZE);
  early->OnSysCommand(SC_RESTORE);
  EXPECT_EQ(frame.Count("region"), 1) << "once";
}

TEST_F(MainWindow, AnUpdateTakenEndsTheProgramOnTheUiThread) {
  seams.updateResult = 1;
  auto dlg = Open();
  dlg->OnTimer(164);
  EXPECT_TRUE(WaitFor([&] {
    view.Drain();
    return frame.Has("end", IDOK);
  }, 5000));
}

TEST_F(MainWindow, TheExitIsRefusedSilentlyWhileASearchRuns) {
  auto dlg = Open();
  dlg->m_bSearchRunning = true;
  dlg->ExitApp();
  EXPECT_EQ(frame.Count("end"), 0);
  EXPECT_EQ(frame.Count("show"), 0);
  EXPECT_TRUE(frame.boxes.empty());
  dlg->m_bSearchRunning = false;
  dlg->ExitApp();
  EXPECT_EQ(frame.Count("end"), 1) << "asked again, it goes";
}

TEST_F(MainWindow, EnterSpaceAndEscapeAreSwallowedOtherKeysGoOn) {
  auto dlg = Open();
  EXPECT_TRUE(dlg->PreTranslateKeyDown(VK_RETURN));
  EXPECT_TRUE(dlg->PreTranslateKeyDown(VK_SPACE));
  EXPECT_TRUE(dlg->PreTranslateKeyDown(VK_ESCAPE));
  EXPECT_FALSE(dlg->PreTranslateKeyDown('A'));
  EXPECT_FALSE(dlg->PreTranslateKeyDown(0x09));
}

TEST_F(MainWindow, AMessageFromAnotherThreadReturnsAtOnceAndShowsOnTheUiThread) {
  auto dlg = Open();
  view.Drain();
  std::thread([&] { dlg->ShowMessage(L"Warning", L"Device disconnected."); }).join();
  EXPECT_EQ(pages->Runs().size(), 1u) << "only the start picture so far";
  view.Drain();
  const auto runs = pages->Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].page, 10);
  EXPECT_EQ(runs[1].title, L"Warning");
  EXPECT_EQ(runs[1].text, L"Device disconnected.");
  EXPECT_EQ(runs[1].thread, std::this_thread::get_id());
}

TEST_F(MainWindow, OtherProgramsReachTheWindowThroughItsClassAndTitle) {
  Settings("AutoWifi=true\n");
  auto dlg = Open();
  view.Drain();
  auto w = plat::win::FindWindow(L"NorvuSender", L"Norvu TV Sender");
  ASSERT_TRUE(w);
  EXPECT_FALSE(plat::win::IsIconic(*w));
  dlg->OnSysCommand(SC_MINIMIZE);
  EXPECT_TRUE(plat::win::IsIconic(*w)) << "answered without the UI thread";
  dlg->OnSysCommand(SC_RESTORE);

  ASSERT_TRUE(plat::win::ShowWindow(*w, plat::win::SW_HIDE));
  ASSERT_TRUE(plat::win::PostMessage(*w, plat::win::WM_COMMAND, 10291, 0));
  ASSERT_TRUE(plat::win::PostMessage(*w, plat::win::WM_COMMAND, 10296, 10297));
  ASSERT_TRUE(plat::win::PostMessage(*w, plat::win::WM_COMMAND, 50000, 50006));
  EXPECT_TRUE(WaitFor([&] {
    view.Drain();
    return seams.Seen().size() == 2;
  }, 5000));
  EXPECT_TRUE(frame.Has("show", plat::win::SW_HIDE));
  EXPECT_TRUE(frame.Has("show", plat::win::SW_SHOWNORMAL));
  EXPECT_EQ(seams.Seen(), (std::vector<std::string>{"command file", "continue"}));
  ASSERT_EQ(pages->Runs().size(), 2u);
  EXPECT_EQ(pages->Runs()[1].page, 16) << "the Auto Reconnecting page";
  ASSERT_EQ(frame.boxes.size(), 1u);
  EXPECT_EQ(frame.boxes[0].rfind(L"You are not using Windows to manage your wireless network", 0), 0u);
  EXPECT_FALSE(dlg->m_settings.m_bAutoWifi);
  EXPECT_EQ(dlg->ReadSetting(L"AutoWifi"), L"false");
  EXPECT_TRUE(dlg->m_bWifiResult);
  EXPECT_TRUE(frame.Has("kill", 171));
}

TEST_F(MainWindow, ReceiverEventsGoToTheUiThreadAndStopReachingTheWindowWhenItGoes) {
  auto dlg = Open();
  view.Drain();
  std::thread([&] { dlg->Connection()->OnChangeValue("volume", "3"); }).join();
  EXPECT_TRUE(seams.Seen().empty()) << "not on the library's thread";
  view.Drain();
  EXPECT_EQ(seams.Seen(), (std::vector<std::string>{"event OnChangeValue"}));
  // WM_DESTROY: the widgets go, and nothing of the connection reaches them.
  dlg->OnDialogWindowGone();
  EXPECT_EQ(dlg->Connection()->OwnerClassName(), L"");
  EXPECT_EQ(dlg->GetChildCount(), 0u);
  std::thread([&] { dlg->Connection()->OnChangeValue("volume", "4"); }).join();
  view.Drain();
  EXPECT_EQ(seams.Seen().size(), 1u);
  EXPECT_FALSE(plat::win::FindWindow(L"NorvuSender", L"Norvu TV Sender")) << "the window is gone for others too";
}

TEST_F(MainWindow, TheDocksOwnButtonsMinimiseAndExitAndBusyIgnoresEveryClick) {
  auto dlg = Open();
  CQLin* minimise = dlg->FindChildByName(L"QLINMAIN_MIN_BUTTON");
  CQLin* exitButton = dlg->FindChildByName(L"QLINMAIN_EXIT_BUTTON");
  ASSERT_TRUE(minimise && exitButton);
  dlg->m_bBusy = true;
  EXPECT_EQ(dlg->OnChildEvent(kChildClick, exitButton), -1);
  EXPECT_EQ(frame.Count("end"), 0);
  dlg->OnTimer(209);
  EXPECT_FALSE(dlg->m_bBusy) << "timer 209 ends the settling";
  EXPECT_TRUE(frame.Has("kill", 209));
  dlg->OnChildEvent(kChildClick, minimise);
  EXPECT_TRUE(frame.minimised);
  EXPECT_TRUE(dlg->m_bMinimised);
  dlg->OnChildEvent(kChildClick, exitButton);
  EXPECT_EQ(frame.Count("end"), 1);
}

}  // namespace
