#include "PowerSchemeManager.h"

#include "platform/win/OsVersion.h"

using plat::power::Guid;
using plat::power::LoadPowrProf;
using plat::power::PowrProf;

namespace {

PowerSchemeList g_schemeList;

// The group of the identifier that the built-in High performance plan carries.
constexpr const char* kHighPerformanceGroup = "59583";
constexpr int32_t kFallbackSchemeIndex = 0;

}  // namespace

PowerSchemeList& GetPowerSchemeList() { return g_schemeList; }

bool IsVistaOrSeven() {
  plat::win::OsVersionInfo info;
  if (!plat::win::GetVersionEx(info)) return false;
  return info.platformId == 2 && info.major == 6 && (info.minor == 0 || info.minor == 1);
}

plat::power::PowerPolicy ProjectionSchemePolicy() {
  using namespace plat::power;
  PowerPolicy p;
  p.user.revision = 1;
  p.user.idleAc = {PowerActionNone, POWER_ACTION_QUERY_ALLOWED, 0};
  p.user.idleDc = {PowerActionNone, 0, 0};
  p.user.idleTimeoutAc = 0;
  p.user.idleTimeoutDc = 300;
  p.user.idleSensitivityAc = 2;
  p.user.idleSensitivityDc = 2;
  p.user.throttlePolicyAc = 0;
  p.user.throttlePolicyDc = 0;
  p.user.maxSleepAc = PowerSystemSleeping1;
  p.user.maxSleepDc = PowerSystemSleeping1;
  p.user.videoTimeoutAc = p.user.videoTimeoutDc = 0;
  p.user.spindownTimeoutAc = p.user.spindownTimeoutDc = 0;
  p.user.optimizeForPowerAc = 1;
  p.user.optimizeForPowerDc = 1;
  p.user.fanThrottleToleranceAc = p.user.fanThrottleToleranceDc = 100;
  p.user.forcedThrottleAc = p.user.forcedThrottleDc = 100;
  p.mach.revision = 1;
  p.mach.minSleepAc = p.mach.minSleepDc = PowerSystemSleeping1;
  p.mach.reducedLatencySleepAc = p.mach.reducedLatencySleepDc = PowerSystemSleeping1;
  p.mach.dozeTimeoutAc = p.mach.dozeTimeoutDc = 0;
  p.mach.dozeS4TimeoutAc = p.mach.dozeS4TimeoutDc = 0;
  p.mach.minThrottleAc = p.mach.minThrottleDc = 0;
  p.mach.overThrottledAc = {PowerActionSleep, POWER_ACTION_CRITICAL, 0};
  p.mach.overThrottledDc = {PowerActionSleep, POWER_ACTION_CRITICAL, 0};
  return p;
}

uint32_t NewSchemeIndex(uint32_t highestListed) { return highestListed + 1 > 10 ? highestListed + 1 : 11; }

PowerSchemeManager::PowerSchemeManager() { g_schemeList.highestIndex = 0; }

int PowerSchemeManager::EnumerateXp(PowrProf& lib) {
  g_schemeList.entries.clear();
  return lib.EnumPwrSchemes([](uint32_t index, const std::string& name, const std::string&,
                               const plat::power::PowerPolicy&) {
           g_schemeList.entries.push_back({index, name});
           if (index > g_schemeList.highestIndex) g_schemeList.highestIndex = index;
           return true;
         })
             ? 1
             : 0;
}

int PowerSchemeManager::EnumerateVista(PowrProf& lib) {
  if (!lib.Has("PowerEnumerate") || !lib.Has("PowerReadFriendlyName")) return 0;
  for (uint32_t index = 0;; ++index) {
    Guid scheme;
    if (lib.PowerEnumerate(index, scheme) != plat::power::ERROR_SUCCESS) break;
    m_schemeBuffer = scheme;
    std::string friendlyName;  // read as the system does; not used
    lib.PowerReadFriendlyName(m_schemeBuffer, friendlyName);
    if (std::to_string(m_schemeBuffer.data2) == kHighPerformanceGroup) break;
  }
  return 1;
}

int PowerSchemeManager::Enumerate() {
  std::unique_ptr<PowrProf> lib = LoadPowrProf();
  if (!lib) return 0;
  return IsVistaOrSeven() ? EnumerateVista(*lib) : EnumerateXp(*lib);
}

int32_t PowerSchemeManager::GetActive() {
  std::unique_ptr<PowrProf> lib = LoadPowrProf();
  if (!lib) return -1;
  if (IsVistaOrSeven()) {
    std::unique_ptr<Guid> active;
    if (lib->PowerGetActiveScheme(active) != plat::power::ERROR_SUCCESS) return -1;
    m_pPreviousScheme = std::move(active);
    return 0;
  }
  uint32_t index = 0;
  if (!lib->GetActivePwrScheme(index)) return -1;
  return static_cast<int32_t>(index);
}

int PowerSchemeManager::SetActive(const Guid* scheme, int32_t index) {
  if (IsVistaOrSeven()) {
    if (scheme == nullptr) return 1;
    std::unique_ptr<PowrProf> lib = LoadPowrProf();
    if (!lib) return 0;
    return lib->PowerSetActiveScheme(*scheme) == plat::power::ERROR_SUCCESS ? 1 : 0;
  }
  if (index < 0) return 0;
  std::unique_ptr<PowrProf> lib = LoadPowrProf();
  if (!lib || !lib->Has("ReadPwrScheme") || !lib->Has("SetActivePwrScheme")) return 0;
  plat::power::PowerPolicy policy;
  if (!lib->ReadPwrScheme(static_cast<uint32_t>(index), policy)) return 0;
  return lib->SetActivePwrScheme(static_cast<uint32_t>(index), nullptr, &policy) ? 1 : 0;
}

bool PowerSchemeManager::CreateScheme() {
  std::unique_ptr<PowrProf> lib = LoadPowrProf();
  if (!lib) return false;
  uint32_t index = NewSchemeIndex(g_schemeList.highestIndex);
  lib->WritePwrScheme(index, m_strName, m_strName, ProjectionSchemePolicy());
  return false;  // never active yet
}

bool PowerSchemeManager::Apply(const std::string& name) {
  int32_t active = GetActive();
  if (active < 0) return false;
  m_nPreviousIndex = IsVistaOrSeven() ? 0 : active;
  if (Enumerate() == 0) return false;
  m_strName = name;
  if (!IsVistaOrSeven()) {
    CreateScheme();
    if (SetActive(nullptr, 0) == 0) return false;
    if (Enumerate() == 0) return false;
    bool found = false;
    for (size_t i = 0; i < g_schemeList.entries.size(); ++i) {
      if (g_schemeList.entries[i].name == m_strName) {
        m_nOwnIndex = static_cast<int32_t>(g_schemeList.entries[i].index);
        m_nOwnPosition = static_cast<int32_t>(i);
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  if (SetActive(&m_schemeBuffer, m_nOwnIndex) == 0) return false;
  return Enumerate() != 0;
}

bool PowerSchemeManager::Restore() {
  int32_t index = m_nPreviousIndex;
  if (!IsVistaOrSeven() && Enumerate() != 0) {
    // A scheme of our own name remembered as the active one was left by a run
    // that never restored: it is about to be deleted, so fall back to the first.
    for (const PowerSchemeEntry& e : g_schemeList.entries) {
      if (static_cast<int32_t>(e.index) == index && e.name == m_strName) index = kFallbackSchemeIndex;
    }
  }
  SetActive(m_pPreviousScheme.get(), index);
  m_pPreviousScheme.reset();
  return Delete() != 0;
}

int PowerSchemeManager::Delete() {
  if (IsVistaOrSeven()) return 1;
  std::unique_ptr<PowrProf> lib = LoadPowrProf();
  if (!lib || !lib->Has("DeletePwrScheme")) return 0;
  if (EnumerateXp(*lib) == 0) return 0;
  int result = 1;
  for (const PowerSchemeEntry& e : g_schemeList.entries) {
    if (e.name == m_strName) result = lib->DeletePwrScheme(e.index) ? 1 : 0;
  }
  return result;
}
