#pragma once
// The wizard's dialog: 500 x 332 client pixels, centred, titled "Speedrig",
// without a system menu. Its pages and their decisions come from
// WizardPages.h; this class forwards the events there and does what it is
// told. It is the assessment path's owner too.
//
// Threads: everything here runs on the UI thread except the full-benchmark
// thread (BenchmarkThreadProc) and the quick-test thread (QuickTestThreadProc),
// which fill the record and reach the windows only through CallAfter. While
// one of them or an assessment works, button 2 asks the run to stop and the
// dialog ends once it has; the record lives until then.
//
// The destructor hands on along the first-run chain (HandOff.h) after putting
// the power scheme back.
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "BenchmarkResult.h"
#include "COXToolTipCtrl.h"
#include "PowerSchemeManager.h"
#include "WinSatPath.h"
#include "WizardPages.h"
#include "WizardSeams.h"
#include "platform/win/WindowMessages.h"

class wxButton;
class wxComboBox;
class wxGauge;
class wxRadioButton;
class wxStaticBitmap;
class wxTextCtrl;

namespace speedrig {

// The window class and the single-instance lock of the wizard.
constexpr const wchar_t* kWizardWindowClass = L"QUELT_SRTOOL";
// The power scheme the wizard holds while it runs.
constexpr const char* kWizardSchemeName = "SRTool";
// The one-shot timer of the pause before the result page after a quick test.
constexpr int kResultPauseTimerId = 1495;

class CSpeedrigDlg : public wxDialog, public WizardView, public WinSatOwner {
 public:
  CSpeedrigDlg();
  ~CSpeedrigDlg() override;

  // OnInitDialog, then the modal run.
  int DoModal();

  // WizardView
  void SetControlText(int id, const std::string& text) override;
  void ShowControl(int id, bool show) override;
  void MoveControl(int id, const Rect& rect) override;
  void CheckRadio(int id) override;
  void SetPicture(int id, int bitmap) override;
  void SetWindowTitle(const std::string& title) override;
  int TextWidth(int id, const std::string& text) override;

  // WinSatOwner
  BenchmarkResult* Result() override { return m_pResult.get(); }
  void SetProgressPosition(int position) override;
  void SetProgressCounter(int value) override { m_nProgress = value; }
  void ArmProgressTimer(uint32_t periodMs) override;
  void StartBenchmarkThread() override;
  void RunQuickTestAndWait() override;
  void FinishBenchmark() override;
  void PostToUi(std::function<void()> task) override;

 private:
  class EventFilter;

  void CreateControls();
  bool OnInitDialog();
  void CreateFonts();
  void CenterDialog();
  void ShowPage(int state);
  void StartBenchmark();
  void BenchmarkThreadProc();
  void RunFullBenchmark();
  void QuickTestThreadProc();
  void ShowResultPage();
  void SetRecommendationTips();
  void FillResolutionCombo();
  void SetSettingNote();
  void LoadSavedResult();
  void ApplyResolutionChoice();
  void SaveResult();
  void EndWizard();
  void SetState(int state);
  // Arms timer 1494 with a period as the wizard names it; it runs scaled (ScaledMs).
  void SetTimer(uint32_t periodMs);
  bool WorkRunning() const;
  int64_t OnWindowRequest(const plat::win::WindowRequest& request);

  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnResultPause(wxTimerEvent& event);
  void OnNext(wxCommandEvent& event);
  void OnFinish(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  // PreTranslateMessage: the tip first; Esc, Help and F1 go nowhere.
  int PreTranslateMessage(wxEvent& event);
  wxIcon OnQueryDragIcon() const { return m_hIcon; }
  void OnCtlColor(int id, wxWindow* control);

  int UserSelectedW = -1;
  int UserSelectedH = -1;
  std::unique_ptr<PowerSchemeManager> m_pPowerSchemeManager;
  std::thread m_hBenchmarkThread;
  std::unique_ptr<BenchmarkResult> m_pResult;
  wxFont m_fontArial14Bold;
  wxFont m_fontTahoma16Bold;
  wxFont m_fontTahoma13;
  std::map<int, wxWindow*> m_controls;
  COXToolTipCtrl m_tooltip;
  wxGauge* m_progress = nullptr;
  wxIcon m_hIcon;
  std::atomic<int> m_nDone{0};
  uint32_t m_nStartTick = 0;
  std::atomic<int> m_nState{0};
  int m_nProgress = 0;
  int m_nOsKind = 0;
  std::string m_strFolder;
  std::unique_ptr<WinSatPath> m_winsat;

  // Work in progress and the stop asked by button 2.
  std::unique_ptr<WizardEngine> m_engine;
  StopFlag m_stop{false};
  bool m_fullRunning = false;
  bool m_quickRunning = false;
  bool m_closePending = false;
  bool m_threadStarted = false;
  std::atomic<bool> m_quickDone{false};
  wxGUIEventLoop* m_quickLoop = nullptr;
  std::mutex m_pauseLock;
  std::condition_variable m_pauseWake;

  wxTimer m_progressTimer;
  wxTimer m_pauseTimer;
  std::unique_ptr<EventFilter> m_filter;
  std::unique_ptr<plat::win::WindowEndpoint> m_endpoint;
};

}  // namespace speedrig
