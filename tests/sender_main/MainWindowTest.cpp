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
#include "AppGlobals.h"
#include "CQLinMainDlg.h"
#include "MainApp.h"
#include "MainWindowFixture.h"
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

}  // namespace

using namespace mainwintest;

namespace {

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

TEST_F(MainWindow, TimersAreArmedAndKilledFromAnyThreadOnTheUiThread) {
  auto dlg = Open();
  view.Drain();
  std::thread([&] {
    dlg->SetTimer(209, 2600);
    dlg->SetTimer(211, 1000);
    dlg->KillTimer(211);
  }).join();
  EXPECT_EQ(frame.timers.count(209), 0u) << "not from the library's thread";
  view.Drain();
  EXPECT_EQ(frame.timers[209], 2600);
  EXPECT_EQ(frame.timers.count(211), 0u) << "in the order asked";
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

namespace {

TEST_F(MainWindow, TheCommandFileIsRunByTheAutomationsExecutorUnlessAnotherIsInstalled) {
  sender::InstallMainWindowSeams({&seams, nullptr, nullptr, &seams});
  auto dlg = Open();
  view.Drain();
  const std::string file = plat::win::ToNarrow(sender::CommandFilePath());
  hixtest::WriteText(file, "Action=NoSuchAction\r\n");
  dlg->PostCommand(10291, 0);
  EXPECT_TRUE(dlg->AutomationFlag()) << "the command file has been run";
  EXPECT_FALSE(std::filesystem::exists(file)) << "read and removed";
  EXPECT_TRUE(seams.Seen().empty());
}

}  // namespace
