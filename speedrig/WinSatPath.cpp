#include "WinSatPath.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/win/SystemInfo.h"

namespace speedrig {

namespace {

using plat::winsat::HRESULT;

// A score's star level: its whole part, at most 5.
int ScoreLevel(double score) {
  if (!(score < 5.0)) return std::isnan(score) ? 0 : 5;
  if (score <= -1e9) return -1000000000;
  return static_cast<int>(std::trunc(score));
}

}  // namespace

bool QueryWinSATXml(const std::string& xpath, std::string& text) {
  plat::winsat::CQueryWinSAT query;
  std::unique_ptr<plat::winsat::XmlNodeList> nodes;
  if (query.get_XML(xpath, std::string(), &nodes) < 0 || !nodes) return false;
  std::string node;
  for (long i = 0, n = nodes->get_length(); i < n && nodes->nextNode(node); ++i) text += node;
  return true;
}

bool CountProcessorCores(int& cores, int& logical) {
  std::vector<plat::win::LogicalProcessorInfo> entries;
  if (!plat::win::GetLogicalProcessorInformation(entries)) return false;
  cores = 0;
  logical = 0;
  for (const auto& e : entries) {
    if (e.relationship != plat::win::ProcessorRelationship::ProcessorCore) continue;
    ++cores;
    logical += __builtin_popcountll(e.processorMask);
  }
  return true;
}

double ParseScore(const std::string& text) {
  // GTK sets the user's numeric locale; the assessment writes "5.9" in every language.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c == static_cast<locale_t>(nullptr)) return std::atof(text.c_str());
  return strtod_l(text.c_str(), nullptr, c);
}

void ApplyWinSatScores(double cpu, double graphics, BenchmarkResult& r) {
  const int cpuLevel = ScoreLevel(cpu);
  const int graphicsLevel = ScoreLevel(graphics);
  r.EncodeCapacity = std::min(cpuLevel, 5);
  r.CaptureCapacity = std::min(graphicsLevel, 5);
  const int m = std::min(graphicsLevel, cpuLevel);
  r.OverallCapacity = std::min(m, 5);
  if (m < 3) {
    r.RRW = 800;
    r.RRH = 600;
    r.CanStay = 0;
  } else {
    r.RRW = r.RRH = -1;
    r.CanStay = 1;
  }
  r.SDW = 800;
  r.SDH = 600;
}

bool ReadWinSATScores(BenchmarkResult& result) {
  std::string cpuText;
  if (!QueryWinSATXml(kCpuScoreXPath, cpuText) || cpuText.empty()) return false;
  double cpu = ParseScore(cpuText);
  int cores = 0, logical = 0;
  // Two threads on one core count three quarters of the score.
  if (CountProcessorCores(cores, logical) && cores > 0 && logical > 0 && logical > cores) {
    cpu = (cores + 0.5 * (logical - cores)) * cpu / logical;
  }
  std::string graphicsText;
  if (!QueryWinSATXml(kGraphicsScoreXPath, graphicsText) || graphicsText.empty()) return false;
  ApplyWinSatScores(cpu, ParseScore(graphicsText), result);
  return true;
}

// --- sink ------------------------------------------------------------------

HRESULT CWinSATCallbacks::QueryInterface(plat::winsat::InterfaceId id, void** object) {
  if (object == nullptr) return plat::winsat::E_POINTER;
  if (id == plat::winsat::InterfaceId::Unknown || id == plat::winsat::InterfaceId::WinSATInitiateEvents) {
    *object = static_cast<plat::winsat::IWinSATInitiateEvents*>(this);
    AddRef();
    return plat::winsat::S_OK;
  }
  *object = nullptr;
  return plat::winsat::E_NOINTERFACE;
}

uint32_t CWinSATCallbacks::AddRef() { return ++m_count; }

uint32_t CWinSATCallbacks::Release() {
  const uint32_t left = --m_count;
  if (left == 0) delete this;
  return left;
}

HRESULT CWinSATCallbacks::WinSATComplete(HRESULT hresult, const std::wstring&) {
  if (m_path != nullptr) m_path->OnWinSATComplete(hresult);
  return plat::winsat::S_OK;
}

HRESULT CWinSATCallbacks::WinSATUpdate(uint32_t currentTick, uint32_t tickTotal, const std::wstring&) {
  if (m_path != nullptr) m_path->OnWinSATUpdate(currentTick, tickTotal);
  return plat::winsat::S_OK;
}

// --- path ------------------------------------------------------------------

WinSatPath::WinSatPath(WinSatOwner& owner) : m_owner(owner) {}

WinSatPath::~WinSatPath() {
  m_assessment.reset();  // cancels the tool and waits for its thread
  if (m_sink != nullptr) {
    m_sink->Detach();
    m_sink->Release();
  }
}

bool WinSatPath::ReadWinSATScores() {
  BenchmarkResult* result = m_owner.Result();
  return result != nullptr && speedrig::ReadWinSATScores(*result);
}

bool WinSatPath::StartWinSATAssessment() {
  if (m_sink != nullptr) {
    m_sink->Detach();
    m_sink->Release();
    m_sink = nullptr;
  }
  m_assessment.reset();
  WinSatOwner& owner = m_owner;
  auto assessment = std::make_unique<plat::winsat::CInitiateWinSAT>(
      [&owner](std::function<void()> task) { owner.PostToUi(std::move(task)); });
  auto* sink = new CWinSATCallbacks(this);
  if (assessment->InitiateFormalAssessment(sink, nullptr) < 0) {
    sink->Detach();
    sink->Release();
    return false;
  }
  m_assessment = std::move(assessment);
  m_sink = sink;
  return true;
}

void WinSatPath::OnWinSATUpdate(uint32_t currentTick, uint32_t tickTotal) {
  // A tool that names no total gives nothing to move the bar by.
  if (tickTotal == 0) return;
  const double position = static_cast<double>(currentTick) * 100 * 0.9 / tickTotal;
  m_owner.SetProgressPosition(static_cast<int>(std::min(position, 100.0)));
}

void WinSatPath::OnWinSATComplete(HRESULT hresult) {
  if (hresult < 0 || !ReadWinSATScores()) {
    m_owner.StartBenchmarkThread();
    return;
  }
  m_owner.SetProgressCounter(kAssessmentDoneCounter);
  m_owner.ArmProgressTimer(kAssessmentTimerMs);
  std::weak_ptr<int> alive = m_alive;
  m_owner.RunQuickTestAndWait();
  // The nested event loop may have closed the dialog, and this path with it.
  if (alive.expired() || m_owner.Result() == nullptr) return;
  m_owner.FinishBenchmark();
}

}  // namespace speedrig
