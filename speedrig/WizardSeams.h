#pragma once
// What the wizard's window calls to rate the PC, and the test seams of the
// program, each declared as such.
//
// WizardEngine is the engine as the dialog sees it: the full run on the
// full-benchmark thread, the quick run on the quick-test thread, each filling
// the record it is given and checking the stop flag the dialog hands it. The
// program's engine is the benchmark engine itself (DoBenchmark,
// DoQuickBenchmark).
//
// Test seams, read from the environment once at start:
//   HIX_SPEEDRIG_ENGINE      a script that replaces the engine (ScriptedEngine)
//   HIX_SPEEDRIG_TIME_SCALE  a factor for every period of the wizard (timers,
//                            the pause before the result page, the tip's times)
//                            and of the engine (its measuring times and waits)
//   HIX_SPEEDRIG_TRACE       a file that gets a line per page, state, timer,
//                            bar position and engine event, so that a test
//                            knows where the wizard is; a timer's line names
//                            the period the wizard asks for, before scaling
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Benchmark.h"
#include "BenchmarkResult.h"

namespace speedrig {

class WizardEngine {
 public:
  virtual ~WizardEngine() = default;
  virtual int RunFull(BenchmarkResult& result, const StopFlag* stop) = 0;
  virtual int RunQuick(BenchmarkResult& result, const StopFlag* stop) = 0;
};

// The engine the program runs with: the scripted one when HIX_SPEEDRIG_ENGINE
// names a readable script, else DoBenchmark and DoQuickBenchmark.
std::unique_ptr<WizardEngine> MakeWizardEngine();

// Test seam: an engine played from a script, a line each:
//   full|quick FIELD VALUE   sets a field of the record (the BenchmarkResult names)
//   full|quick hold PATH     blocks while PATH exists, or until the stop flag is set
//   full|quick result N      what the run returns (default 0)
// Lines run in order; "#" starts a comment.
class ScriptedEngine : public WizardEngine {
 public:
  explicit ScriptedEngine(const std::string& script);
  int RunFull(BenchmarkResult& result, const StopFlag* stop) override;
  int RunQuick(BenchmarkResult& result, const StopFlag* stop) override;
  // Sets a field by name; false for a name the record does not have.
  static bool SetField(BenchmarkResult& result, const std::string& name, int value);

 private:
  int Play(const char* run, BenchmarkResult& result, const StopFlag* stop);
  std::vector<std::vector<std::string>> m_lines;
};

// The factor of HIX_SPEEDRIG_TIME_SCALE when it holds one above 0, else 1.
double TimeScale();
// A period of the wizard as it runs: ms times TimeScale(), at least 1 ms.
uint32_t ScaledMs(uint32_t ms);
// Hands the scale to the engine (SetEngineTimes); nothing without the variable.
void ApplyEngineTimeScale();

// The periods of the wizard that are not the progress timer's, in milliseconds.
struct WizardTimes {
  uint32_t resultPauseMs = 2000;     // the bar at 100 before the result page
  uint32_t tipShowDelayMs = 500;     // tooltip timer 1
  uint32_t tipCheckMs = 500;         // tooltip timer 2
  uint32_t tipDisplayLimitMs = 13000;
  uint32_t tipPopupDelayMs = 159;    // tooltip timer 3
  uint32_t tipPopupShowMs = 8700;    // tooltip timer 4

  // Every period multiplied by factor, at least 1 ms.
  WizardTimes Scaled(double factor) const;
};

// The periods, scaled by TimeScale().
const WizardTimes& Times();

// Appends a line to the HIX_SPEEDRIG_TRACE file (any thread); nothing without the variable.
void WizardTrace(const std::string& line);

}  // namespace speedrig
