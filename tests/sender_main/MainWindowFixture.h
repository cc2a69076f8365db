#pragma once
// The main window without a display: a recording frame and a fake view whose
// UI thread is the test's, recording pages and seams, recording services, and
// a private home with the program folder of the build.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "../platform_win/TempHome.h"
#include "../skin_kit/SkinFakes.h"
#include "CQLinMainDlg.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace mainwintest {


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
    // Nothing here reaches the machine's sound server (unless a test starts
    // a private one) or its power settings.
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

}  // namespace mainwintest
