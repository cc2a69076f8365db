#pragma once
// The path that rates the PC from the system assessment tool's scores (on the
// Windows versions the wizard calls 13, which this platform reports): the most
// recent assessment's scores when there are some, else a formal assessment
// followed by its progress events; then the engine's quick run. Without
// scores the wizard falls back to the full run.
//
// Everything here runs on the UI thread: the assessment's events arrive there
// through the owner's PostToUi. The wizard's window is the owner; it does what
// touches windows, timers and threads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BenchmarkResult.h"
#include "platform/winsat/WinSat.h"

namespace speedrig {

constexpr const char* kCpuScoreXPath = "WinSAT/WinSPR/CpuScore";
constexpr const char* kGraphicsScoreXPath = "WinSAT/WinSPR/GraphicsScore";
// After a completed assessment the progress counter starts here and the
// progress timer steps every kAssessmentTimerMs.
constexpr int kAssessmentDoneCounter = 90;
constexpr uint32_t kAssessmentTimerMs = 1600;

// What the assessment path asks of the wizard's window. Called on the UI
// thread, except PostToUi, which any thread may call.
class WinSatOwner {
 public:
  virtual ~WinSatOwner() = default;
  // The dialog's record; nullptr once the dialog has let it go.
  virtual BenchmarkResult* Result() = 0;
  // Sets the progress bar and redraws it at once.
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetProgressCounter(int value) = 0;
  // (Re)arms the progress timer with this period.
  virtual void ArmProgressTimer(uint32_t periodMs) = 0;
  // Starts the full run on its thread (at most once per dialog).
  virtual void StartBenchmarkThread() = 0;
  // Runs the quick test on its thread and dispatches events until it ends.
  virtual void RunQuickTestAndWait() = 0;
  // After the quick test: the bar at 100, the pause, the done flag, the result page, the next state.
  virtual void FinishBenchmark() = 0;
  // Runs task on the UI thread (the window's CallAfter).
  virtual void PostToUi(std::function<void()> task) = 0;
};

// The texts of the nodes the XPath selects in the most recent assessment,
// joined; false when there is no assessment or it cannot be read.
bool QueryWinSATXml(const std::string& xpath, std::string& text);
// Cores and logical processors of the machine; false when the layout cannot be read.
bool CountProcessorCores(int& cores, int& logical);
// A score text as the leading number in it, with a "." always (whatever the user's locale); 0 without one.
double ParseScore(const std::string& text);
// Scores, recommendation and CanStay from the two scores (the processor score
// already scaled for threads sharing cores).
void ApplyWinSatScores(double cpu, double graphics, BenchmarkResult& result);
// Reads both scores into result; false (result unchanged) when either is missing or empty.
bool ReadWinSATScores(BenchmarkResult& result);

class WinSatPath;

// The assessment's event sink. Its count starts at 1; Release deletes it at 0,
// on whichever thread lets the last reference go (its destructor touches
// nothing else). Events reach the path only while it is attached.
class CWinSATCallbacks final : public plat::winsat::IWinSATInitiateEvents {
 public:
  explicit CWinSATCallbacks(WinSatPath* path) : m_path(path) {}
  plat::winsat::HRESULT QueryInterface(plat::winsat::InterfaceId id, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  plat::winsat::HRESULT WinSATComplete(plat::winsat::HRESULT hresult, const std::wstring& description) override;
  plat::winsat::HRESULT WinSATUpdate(uint32_t currentTick, uint32_t tickTotal,
                                     const std::wstring& currentState) override;
  // The path is going: later events are dropped (UI thread).
  void Detach() { m_path = nullptr; }

 private:
  ~CWinSATCallbacks() override = default;
  std::atomic<uint32_t> m_count{1};
  WinSatPath* m_path;
};

class WinSatPath {
 public:
  explicit WinSatPath(WinSatOwner& owner);
  // Ends a running assessment; events still on their way are dropped.
  ~WinSatPath();
  WinSatPath(const WinSatPath&) = delete;
  WinSatPath& operator=(const WinSatPath&) = delete;

  // Into the owner's record; false when there are no scores (or no record).
  bool ReadWinSATScores();
  // true when a formal assessment runs; its events then come to the two handlers below.
  bool StartWinSATAssessment();
  void OnWinSATUpdate(uint32_t currentTick, uint32_t tickTotal);
  void OnWinSATComplete(plat::winsat::HRESULT hresult);

 private:
  WinSatOwner& m_owner;
  std::unique_ptr<plat::winsat::CInitiateWinSAT> m_assessment;
  CWinSATCallbacks* m_sink = nullptr;
  // Gone with the path: lets a handler that ran a nested event loop see that.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace speedrig
