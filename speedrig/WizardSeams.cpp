#include "WizardSeams.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/win/FileSystem.h"
#include "platform/win/ServiceScript.h"

namespace speedrig {

namespace {

constexpr const char* kEngineVariable = "HIX_SPEEDRIG_ENGINE";
constexpr const char* kTimeScaleVariable = "HIX_SPEEDRIG_TIME_SCALE";
constexpr const char* kTraceVariable = "HIX_SPEEDRIG_TRACE";
constexpr auto kHoldPoll = std::chrono::milliseconds(10);

class RealEngine : public WizardEngine {
 public:
  int RunFull(BenchmarkResult& result, const StopFlag* stop) override { return DoBenchmark(result, stop); }
  int RunQuick(BenchmarkResult& result, const StopFlag* stop) override { return DoQuickBenchmark(result, stop); }
};

uint32_t ScaleOne(uint32_t ms, double factor) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(ms * factor));
}

}  // namespace

std::unique_ptr<WizardEngine> MakeWizardEngine() {
  const char* script = std::getenv(kEngineVariable);
  if (script != nullptr && *script != '\0') {
    if (auto text = plat::win::ReadWholeFile(script)) return std::make_unique<ScriptedEngine>(*text);
  }
  return std::make_unique<RealEngine>();
}

ScriptedEngine::ScriptedEngine(const std::string& script) {
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto words = plat::win::SplitScriptWords(line);
    if (words.empty() || words[0][0] == '#') continue;
    m_lines.push_back(std::move(words));
  }
}

bool ScriptedEngine::SetField(BenchmarkResult& r, const std::string& name, int value) {
  struct Field {
    const char* name;
    int32_t BenchmarkResult::*member;
  };
  static const Field kFields[] = {
      {"CaptureSpeed", &BenchmarkResult::CaptureSpeed},       {"CaptureSpeedOff", &BenchmarkResult::CaptureSpeedOff},
      {"JpegEncodeSpeed", &BenchmarkResult::JpegEncodeSpeed}, {"GetPixelSpeed", &BenchmarkResult::GetPixelSpeed},
      {"FpsSpeed", &BenchmarkResult::FpsSpeed},               {"FpsSpeedOff", &BenchmarkResult::FpsSpeedOff},
      {"CPULoading", &BenchmarkResult::CPULoading},           {"CPULoadingOff", &BenchmarkResult::CPULoadingOff},
      {"RRW", &BenchmarkResult::RRW},                         {"RRH", &BenchmarkResult::RRH},
      {"SDW", &BenchmarkResult::SDW},                         {"SDH", &BenchmarkResult::SDH},
      {"CaptureCapacity", &BenchmarkResult::CaptureCapacity}, {"EncodeCapacity", &BenchmarkResult::EncodeCapacity},
      {"OverallCapacity", &BenchmarkResult::OverallCapacity},
  };
  if (name == "CanStay") {
    r.CanStay = static_cast<uint8_t>(value);
    return true;
  }
  for (const Field& f : kFields) {
    if (name == f.name) {
      r.*(f.member) = value;
      return true;
    }
  }
  return false;
}

int ScriptedEngine::Play(const char* run, BenchmarkResult& result, const StopFlag* stop) {
  WizardTrace(std::string("engine ") + run + " start");
  int code = 0;
  for (const auto& words : m_lines) {
    if (words.size() < 3 || words[0] != run) continue;
    if (words[1] == "hold") {
      while (plat::win::FileExists(words[2]) && !(stop != nullptr && stop->load())) {
        std::this_thread::sleep_for(kHoldPoll);
      }
    } else if (words[1] == "result") {
      code = std::atoi(words[2].c_str());
    } else {
      SetField(result, words[1], std::atoi(words[2].c_str()));
    }
    if (stop != nullptr && stop->load()) {
      WizardTrace(std::string("engine ") + run + " stopped");
      return kBenchmarkStopped;
    }
  }
  WizardTrace(std::string("engine ") + run + " end");
  return code;
}

int ScriptedEngine::RunFull(BenchmarkResult& result, const StopFlag* stop) { return Play("full", result, stop); }
int ScriptedEngine::RunQuick(BenchmarkResult& result, const StopFlag* stop) { return Play("quick", result, stop); }

WizardTimes WizardTimes::Scaled(double f) const {
  WizardTimes t;
  t.resultPauseMs = ScaleOne(resultPauseMs, f);
  t.tipShowDelayMs = ScaleOne(tipShowDelayMs, f);
  t.tipCheckMs = ScaleOne(tipCheckMs, f);
  t.tipDisplayLimitMs = ScaleOne(tipDisplayLimitMs, f);
  t.tipPopupDelayMs = ScaleOne(tipPopupDelayMs, f);
  t.tipPopupShowMs = ScaleOne(tipPopupShowMs, f);
  return t;
}

double TimeScale() {
  static const double factor = [] {
    const char* scale = std::getenv(kTimeScaleVariable);
    double f = 0.0;
    if (scale != nullptr) {
      // Read in the C locale: the toolkit sets the user's, whose decimal mark may be a comma.
      std::istringstream in(scale);
      in.imbue(std::locale::classic());
      in >> f;
    }
    return f > 0.0 ? f : 1.0;
  }();
  return factor;
}

uint32_t ScaledMs(uint32_t ms) { return ScaleOne(ms, TimeScale()); }

void ApplyEngineTimeScale() {
  if (TimeScale() != 1.0) SetEngineTimes(EngineTimes().Scaled(TimeScale()));
}

const WizardTimes& Times() {
  static const WizardTimes times = WizardTimes().Scaled(TimeScale());
  return times;
}

void WizardTrace(const std::string& line) {
  static const char* path = std::getenv(kTraceVariable);
  if (path == nullptr || *path == '\0') return;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace speedrig
