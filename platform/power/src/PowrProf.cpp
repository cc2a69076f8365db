#include "platform/power/PowrProf.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/win/FileSystem.h"
#include "platform/win/Profile.h"
#include "platform/win/ServiceScript.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

namespace plat::power {

namespace {

std::recursive_mutex g_lock;
std::shared_ptr<PowerBackend> g_backend;
std::shared_ptr<PowerBackend> g_default;

constexpr const char* kStoreFileName = "power-schemes.ini";
constexpr const char* kStateSection = "Schemes";
constexpr const char* kActiveKey = "Active";
constexpr const char* kSchemePrefix = "Scheme";
constexpr const char* kHoldReason = "Power scheme of the running program";
constexpr const char* kInhibitWhat = "idle:sleep";
constexpr const char* kInhibitWhy = "The active power scheme never idles";

// What this process holds. Kept here, not in a handle: the callers load the
// library for each operation, but a hold must last until it is released.
struct HeldState {
  std::optional<uint32_t> cookie;
  std::string heldProfile;
  std::string profileBeforeHold;
  std::optional<int> inhibitor;
  std::string inhibitorWho;
};
HeldState g_held;

std::shared_ptr<PowerBackend> Backend() {
  if (g_backend != nullptr) return g_backend;
  if (!g_default) {
    auto lines = plat::win::ScriptedServiceLines("power", "dbus");
    if (!lines) {
      g_default = MakeDbusPowerBackend();
    } else {
      auto scripted = std::make_unique<ScriptedPowerBackend>();
      scripted->LoadLines(*lines);
      g_default = std::move(scripted);
    }
  }
  return g_default;
}

std::string ProgramName() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "program";
  return plat::win::BaseName(std::string(buf, static_cast<size_t>(n)));
}

// --- the XP policy in the store file, field by field ---

struct IntField {
  const char* key;
  uint32_t (*get)(const PowerPolicy&);
  void (*set)(PowerPolicy&, uint32_t);
};

#define HIX_POLICY_FIELD(name, expr) \
  IntField { name, [](const PowerPolicy& p) -> uint32_t { return p.expr; }, \
             [](PowerPolicy& p, uint32_t v) { p.expr = static_cast<decltype(p.expr)>(v); } }

const IntField kPolicyFields[] = {
    HIX_POLICY_FIELD("UserRevision", user.revision),
    HIX_POLICY_FIELD("IdleAcAction", user.idleAc.action),
    HIX_POLICY_FIELD("IdleAcFlags", user.idleAc.flags),
    HIX_POLICY_FIELD("IdleAcEventCode", user.idleAc.eventCode),
    HIX_POLICY_FIELD("IdleDcAction", user.idleDc.action),
    HIX_POLICY_FIELD("IdleDcFlags", user.idleDc.flags),
    HIX_POLICY_FIELD("IdleDcEventCode", user.idleDc.eventCode),
    HIX_POLICY_FIELD("MaxSleepAc", user.maxSleepAc),
    HIX_POLICY_FIELD("MaxSleepDc", user.maxSleepDc),
    HIX_POLICY_FIELD("IdleTimeoutAc", user.idleTimeoutAc),
    HIX_POLICY_FIELD("IdleTimeoutDc", user.idleTimeoutDc),
    HIX_POLICY_FIELD("IdleSensitivityAc", user.idleSensitivityAc),
    HIX_POLICY_FIELD("IdleSensitivityDc", user.idleSensitivityDc),
    HIX_POLICY_FIELD("ThrottlePolicyAc", user.throttlePolicyAc),
    HIX_POLICY_FIELD("ThrottlePolicyDc", user.throttlePolicyDc),
    HIX_POLICY_FIELD("VideoTimeoutAc", user.videoTimeoutAc),
    HIX_POLICY_FIELD("VideoTimeoutDc", user.videoTimeoutDc),
    HIX_POLICY_FIELD("SpindownTimeoutAc", user.spindownTimeoutAc),
    HIX_POLICY_FIELD("SpindownTimeoutDc", user.spindownTimeoutDc),
    HIX_POLICY_FIELD("OptimizeForPowerAc", user.optimizeForPowerAc),
    HIX_POLICY_FIELD("OptimizeForPowerDc", user.optimizeForPowerDc),
    HIX_POLICY_FIELD("FanThrottleToleranceAc", user.fanThrottleToleranceAc),
    HIX_POLICY_FIELD("FanThrottleToleranceDc", user.fanThrottleToleranceDc),
    HIX_POLICY_FIELD("ForcedThrottleAc", user.forcedThrottleAc),
    HIX_POLICY_FIELD("ForcedThrottleDc", user.forcedThrottleDc),
    HIX_POLICY_FIELD("MachineRevision", mach.revision),
    HIX_POLICY_FIELD("MinSleepAc", mach.minSleepAc),
    HIX_POLICY_FIELD("MinSleepDc", mach.minSleepDc),
    HIX_POLICY_FIELD("ReducedLatencySleepAc", mach.reducedLatencySleepAc),
    HIX_POLICY_FIELD("ReducedLatencySleepDc", mach.reducedLatencySleepDc),
    HIX_POLICY_FIELD("DozeTimeoutAc", mach.dozeTimeoutAc),
    HIX_POLICY_FIELD("DozeTimeoutDc", mach.dozeTimeoutDc),
    HIX_POLICY_FIELD("DozeS4TimeoutAc", mach.dozeS4TimeoutAc),
    HIX_POLICY_FIELD("DozeS4TimeoutDc", mach.dozeS4TimeoutDc),
    HIX_POLICY_FIELD("MinThrottleAc", mach.minThrottleAc),
    HIX_POLICY_FIELD("MinThrottleDc", mach.minThrottleDc),
    HIX_POLICY_FIELD("OverThrottledAcAction", mach.overThrottledAc.action),
    HIX_POLICY_FIELD("OverThrottledAcFlags", mach.overThrottledAc.flags),
    HIX_POLICY_FIELD("OverThrottledAcEventCode", mach.overThrottledAc.eventCode),
    HIX_POLICY_FIELD("OverThrottledDcAction", mach.overThrottledDc.action),
    HIX_POLICY_FIELD("OverThrottledDcFlags", mach.overThrottledDc.flags),
    HIX_POLICY_FIELD("OverThrottledDcEventCode", mach.overThrottledDc.eventCode),
};
#undef HIX_POLICY_FIELD

struct StoredScheme {
  uint32_t index = 0;
  std::string name;
  std::string description;
  PowerPolicy policy;
};

std::string SectionOf(uint32_t index) { return kSchemePrefix + std::to_string(index); }

// A decimal 32-bit value, as the store writes them.
bool ParseIndex(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

plat::win::IniDocument LoadStore() {
  auto doc = plat::win::LoadIniFile(SchemeStorePath());
  return doc ? *doc : plat::win::IniDocument();
}

std::vector<StoredScheme> StoredSchemes(const plat::win::IniDocument& doc) {
  std::vector<StoredScheme> schemes;
  const std::string prefix = kSchemePrefix;
  for (const std::string& section : doc.SectionNames()) {
    uint32_t index = 0;
    if (section.compare(0, prefix.size(), prefix) != 0 || !ParseIndex(section.substr(prefix.size()), index)) continue;
    StoredScheme s;
    s.index = index;
    s.name = doc.Get(section, "Name").value_or("");
    s.description = doc.Get(section, "Description").value_or("");
    for (const IntField& f : kPolicyFields) {
      uint32_t v = 0;
      if (ParseIndex(doc.Get(section, f.key).value_or("0"), v)) f.set(s.policy, v);
    }
    schemes.push_back(std::move(s));
  }
  std::sort(schemes.begin(), schemes.end(), [](const StoredScheme& a, const StoredScheme& b) { return a.index < b.index; });
  return schemes;
}

bool SaveStore(const std::function<bool(plat::win::IniDocument&)>& edit) {
  const std::string path = SchemeStorePath();
  std::string folder = path.substr(0, path.rfind('/'));
  if (!plat::win::FolderExists(folder) && !plat::win::CreateFolderWithParents(folder)) return false;
  return plat::win::UpdateIniFile(path, edit);
}

// Makes `profile` the one in force without ever writing ActiveProfile.
bool ActivateProfile(PowerBackend* backend, const std::string& profile) {
  if (g_held.cookie) {
    if (profile == g_held.heldProfile) return true;
    if (!backend->ReleaseProfile(*g_held.cookie)) return false;
    g_held.cookie.reset();
    if (profile == g_held.profileBeforeHold) return true;
  } else {
    std::string active;
    if (!backend->ActiveProfile(active)) return false;
    if (active == profile) return true;
    g_held.profileBeforeHold = active;
  }
  uint32_t cookie = 0;
  if (!backend->HoldProfile(profile, kHoldReason, ProgramName(), cookie)) return false;
  g_held.cookie = cookie;
  g_held.heldProfile = profile;
  return true;
}

// Drops any hold, so that the daemon's own choice is in force again.
bool ReleaseHold(PowerBackend* backend) {
  if (!g_held.cookie) return true;
  if (!backend->ReleaseProfile(*g_held.cookie)) return false;
  g_held.cookie.reset();
  return true;
}

void DropInhibitor(PowerBackend* backend) {
  if (!g_held.inhibitor) return;
  backend->ReleaseInhibitor(*g_held.inhibitor);
  g_held.inhibitor.reset();
  g_held.inhibitorWho.clear();
}

bool TakeInhibitor(PowerBackend* backend, const std::string& who) {
  if (g_held.inhibitor && g_held.inhibitorWho == who) return true;
  int handle = -1;
  if (!backend->Inhibit(kInhibitWhat, who, kInhibitWhy, handle)) return false;
  DropInhibitor(backend);
  g_held.inhibitor = handle;
  g_held.inhibitorWho = who;
  return true;
}

}  // namespace

bool Guid::operator==(const Guid& o) const {
  return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

std::string GuidText(const Guid& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

Guid ProfileGuid(const std::string& profile) {
  struct Known {
    const char* profile;
    Guid guid;
  };
  // The identifiers the three plans carry on Windows.
  static const Known kKnown[] = {
      {"performance", {0x8c5e7fda, 0xe8bf, 0x4a96, {0x9a, 0x85, 0xa6, 0xe2, 0x3a, 0x8c, 0x63, 0x5c}}},
      {"balanced", {0x381b4222, 0xf694, 0x41f0, {0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e}}},
      {"power-saver", {0xa1841308, 0x3541, 0x4fab, {0xbc, 0x81, 0xf7, 0x15, 0x56, 0xf2, 0x0b, 0x4a}}},
  };
  for (const Known& k : kKnown) {
    if (profile == k.profile) return k.guid;
  }
  // Any other profile: a stable identifier from its name (FNV-1a), never in
  // the High performance plan's group.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : profile) h = (h ^ c) * 1099511628211ull;
  Guid g;
  g.data1 = static_cast<uint32_t>(h >> 32);
  g.data2 = 0x0001;
  g.data3 = static_cast<uint16_t>(h >> 16);
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(h >> (i * 8));
  return g;
}

PowerPolicy BuiltInPolicy() {
  PowerPolicy p;
  p.user.revision = 1;
  p.user.idleAc.action = PowerActionSleep;
  p.user.idleDc.action = PowerActionSleep;
  p.user.idleTimeoutAc = 1200;
  p.user.idleTimeoutDc = 600;
  p.user.maxSleepAc = p.user.maxSleepDc = PowerSystemSleeping1;
  p.user.videoTimeoutAc = 900;
  p.user.videoTimeoutDc = 300;
  p.mach.revision = 1;
  return p;
}

bool NeverIdles(const PowerPolicy& policy) { return policy.user.idleTimeoutAc == 0; }

std::string SchemeStorePath() { return plat::win::JoinPath(plat::win::GetPlatformStoreFolder(), kStoreFileName); }

std::shared_ptr<PowerBackend> SetPowerBackend(std::shared_ptr<PowerBackend> backend) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  std::shared_ptr<PowerBackend> previous = std::move(g_backend);
  g_backend = std::move(backend);
  return previous;
}

void ReleaseAll() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  const std::shared_ptr<PowerBackend> backend = Backend();
  ReleaseHold(backend.get());
  g_held.cookie.reset();
  DropInhibitor(backend.get());
}

std::unique_ptr<PowrProf> LoadPowrProf() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  std::shared_ptr<PowerBackend> backend = Backend();
  if (!backend->Available()) return nullptr;
  return std::unique_ptr<PowrProf>(new PowrProf(std::move(backend)));
}

bool PowrProf::Has(const char* function) const {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return backend_->Exports(function);
}

// --- XP ---

bool PowrProf::EnumPwrSchemes(const SchemeCallback& callback) {
  std::vector<StoredScheme> all;
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!backend_->Exports("EnumPwrSchemes")) return false;
    std::vector<std::string> profiles;
    if (!backend_->Profiles(profiles)) return false;
    for (size_t i = 0; i < profiles.size(); ++i) {
      all.push_back({static_cast<uint32_t>(i), profiles[i], profiles[i], BuiltInPolicy()});
    }
    for (StoredScheme& s : StoredSchemes(LoadStore())) {
      if (s.index >= profiles.size()) all.push_back(std::move(s));
    }
  }
  // The callback runs without the lock: it may call back into the library.
  for (const StoredScheme& s : all) {
    if (!callback(s.index, s.name, s.description, s.policy)) break;
  }
  return true;
}

bool PowrProf::GetActivePwrScheme(uint32_t& index) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("GetActivePwrScheme")) return false;
  std::vector<std::string> profiles;
  if (!backend_->Profiles(profiles)) return false;
  plat::win::IniDocument doc = LoadStore();
  uint32_t stored = 0;
  if (ParseIndex(doc.Get(kStateSection, kActiveKey).value_or(""), stored) &&
      (stored < profiles.size() || doc.HasSection(SectionOf(stored)))) {
    index = stored;
    return true;
  }
  std::string active;
  if (!backend_->ActiveProfile(active)) return false;
  index = 0;
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (profiles[i] == active) index = static_cast<uint32_t>(i);
  }
  return true;
}

bool PowrProf::ReadPwrScheme(uint32_t index, PowerPolicy& policy) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("ReadPwrScheme")) return false;
  std::vector<std::string> profiles;
  if (!backend_->Profiles(profiles)) return false;
  if (index < profiles.size()) {
    policy = BuiltInPolicy();
    return true;
  }
  for (const StoredScheme& s : StoredSchemes(LoadStore())) {
    if (s.index == index) {
      policy = s.policy;
      return true;
    }
  }
  return false;
}

bool PowrProf::WritePwrScheme(uint32_t index, const std::string& name, const std::string& description,
                              const PowerPolicy& policy) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("WritePwrScheme")) return false;
  std::vector<std::string> profiles;
  if (!backend_->Profiles(profiles) || index < profiles.size()) return false;
  return SaveStore([&](plat::win::IniDocument& doc) {
    const std::string section = SectionOf(index);
    doc.DeleteSection(section);
    if (!doc.Set(section, "Name", name) || !doc.Set(section, "Description", description)) return false;
    for (const IntField& f : kPolicyFields) {
      if (!doc.Set(section, f.key, std::to_string(f.get(policy)))) return false;
    }
    return true;
  });
}

bool PowrProf::SetActivePwrScheme(uint32_t index, const void* /*globalPolicy*/, const PowerPolicy* policy) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("SetActivePwrScheme")) return false;
  std::vector<std::string> profiles;
  if (!backend_->Profiles(profiles)) return false;
  std::string who;
  PowerPolicy applied;
  if (index < profiles.size()) {
    who = profiles[index];
    applied = policy != nullptr ? *policy : BuiltInPolicy();
    if (!ActivateProfile(backend_.get(), profiles[index])) return false;
  } else {
    bool found = false;
    for (const StoredScheme& s : StoredSchemes(LoadStore())) {
      if (s.index == index) {
        found = true;
        who = s.name;
        applied = policy != nullptr ? *policy : s.policy;
      }
    }
    if (!found || !ReleaseHold(backend_.get())) return false;
  }
  if (NeverIdles(applied)) {
    if (!TakeInhibitor(backend_.get(), who)) return false;
  } else {
    DropInhibitor(backend_.get());
  }
  return SaveStore([&](plat::win::IniDocument& doc) { return doc.Set(kStateSection, kActiveKey, std::to_string(index)); });
}

bool PowrProf::DeletePwrScheme(uint32_t index) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("DeletePwrScheme")) return false;
  uint32_t active = 0;
  if (GetActivePwrScheme(active) && active == index) return false;
  return SaveStore([&](plat::win::IniDocument& doc) { return doc.DeleteSection(SectionOf(index)); });
}

// --- Vista and 7 ---

uint32_t PowrProf::PowerEnumerate(uint32_t index, Guid& scheme) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("PowerEnumerate")) return ERROR_PROC_NOT_FOUND;
  std::vector<std::string> profiles;
  if (!backend_->Profiles(profiles)) return ERROR_SERVICE_NOT_ACTIVE;
  if (index >= profiles.size()) return ERROR_NO_MORE_ITEMS;
  scheme = ProfileGuid(profiles[index]);
  return ERROR_SUCCESS;
}

uint32_t PowrProf::PowerReadFriendlyName(const Guid& scheme, std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("PowerReadFriendlyName")) return ERROR_PROC_NOT_FOUND;
  std::vector<std::string> profiles;
  if (!backend_->Profiles(profiles)) return ERROR_SERVICE_NOT_ACTIVE;
  for (const std::string& p : profiles) {
    if (ProfileGuid(p) == scheme) {
      name = p;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

uint32_t PowrProf::PowerGetActiveScheme(std::unique_ptr<Guid>& active) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("PowerGetActiveScheme")) return ERROR_PROC_NOT_FOUND;
  std::string profile;
  if (!backend_->ActiveProfile(profile)) return ERROR_SERVICE_NOT_ACTIVE;
  active = std::make_unique<Guid>(ProfileGuid(profile));
  return ERROR_SUCCESS;
}

uint32_t PowrProf::PowerSetActiveScheme(const Guid& scheme) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!backend_->Exports("PowerSetActiveScheme")) return ERROR_PROC_NOT_FOUND;
  std::vector<std::string> profiles;
  if (!backend_->Profiles(profiles)) return ERROR_SERVICE_NOT_ACTIVE;
  for (const std::string& p : profiles) {
    if (ProfileGuid(p) == scheme) return ActivateProfile(backend_.get(), p) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace plat::power
