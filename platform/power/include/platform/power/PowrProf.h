#pragma once
// Power schemes in place of the system's power-management library. On this
// platform the schemes are power-profiles-daemon's profiles; sleep and idle
// are kept away by a logind inhibitor. Everything that would change the
// machine goes through a PowerBackend, which tests replace.
//
// "Loading the library" (LoadPowrProf) succeeds only while the daemon is on
// the system bus: no daemon, no library. A loaded library is a light handle;
// the callers load it for each operation and drop it afterwards. What must
// outlive a handle (a held profile, an inhibitor) stays in this layer until it
// is released or the process ends: a hold dies with its bus connection, an
// inhibitor with its descriptor.
//
// Two sets of functions, as the two families of Windows offer them:
// - Windows Vista and 7: schemes are the profiles, each with a fixed
//   identifier ("performance" is High performance, "balanced" Balanced,
//   "power-saver" Power saver). The active scheme is the daemon's
//   ActiveProfile, which this layer never writes: activating a profile holds
//   it (HoldProfile), and activating the profile that was active before the
//   hold releases the hold again.
// - Windows XP: numbered schemes. Indexes 0 .. n-1 are the profiles (built in,
//   never deleted); schemes written by WritePwrScheme live in the platform store
//   file "power-schemes.ini" with their policy, as does the index of the active
//   scheme (it survives the process, as on Windows). Activating a built-in
//   scheme activates its profile as above; activating a written scheme releases
//   any hold; an active scheme whose policy never idles on AC (IdleTimeoutAc 0)
//   holds an inhibitor ("idle:sleep", who = the scheme's name).
// Names are UTF-8 text, compared byte by byte. All functions may be called
// from any thread; they are serialised inside.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::power {

// A scheme identifier, as the system's GUID.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const Guid& o) const;
  bool operator!=(const Guid& o) const { return !(*this == o); }
};

// "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"
std::string GuidText(const Guid& guid);
// The fixed identifier of a profile name.
Guid ProfileGuid(const std::string& profile);

// --- XP policy records (the fields of POWER_POLICY; all others are 0) ---
enum PowerAction : uint32_t { PowerActionNone = 0, PowerActionReserved = 1, PowerActionSleep = 2 };
constexpr uint32_t POWER_ACTION_QUERY_ALLOWED = 0x00000001;
constexpr uint32_t POWER_ACTION_CRITICAL = 0x80000000;
constexpr uint32_t PowerSystemSleeping1 = 2;

struct PowerActionPolicy {
  uint32_t action = 0;
  uint32_t flags = 0;
  uint32_t eventCode = 0;
};

struct UserPowerPolicy {
  uint32_t revision = 0;
  PowerActionPolicy idleAc, idleDc;
  uint32_t maxSleepAc = 0, maxSleepDc = 0;
  uint32_t idleTimeoutAc = 0, idleTimeoutDc = 0;
  uint8_t idleSensitivityAc = 0, idleSensitivityDc = 0;
  uint8_t throttlePolicyAc = 0, throttlePolicyDc = 0;
  uint32_t videoTimeoutAc = 0, videoTimeoutDc = 0;
  uint32_t spindownTimeoutAc = 0, spindownTimeoutDc = 0;
  uint8_t optimizeForPowerAc = 0, optimizeForPowerDc = 0;
  uint8_t fanThrottleToleranceAc = 0, fanThrottleToleranceDc = 0;
  uint8_t forcedThrottleAc = 0, forcedThrottleDc = 0;
};

struct MachinePowerPolicy {
  uint32_t revision = 0;
  uint32_t minSleepAc = 0, minSleepDc = 0;
  uint32_t reducedLatencySleepAc = 0, reducedLatencySleepDc = 0;
  uint32_t dozeTimeoutAc = 0, dozeTimeoutDc = 0;
  uint32_t dozeS4TimeoutAc = 0, dozeS4TimeoutDc = 0;
  uint8_t minThrottleAc = 0, minThrottleDc = 0;
  PowerActionPolicy overThrottledAc, overThrottledDc;
};

struct PowerPolicy {
  UserPowerPolicy user;
  MachinePowerPolicy mach;
};

// The policy the built-in schemes report (idles after 20 minutes on AC).
PowerPolicy BuiltInPolicy();
// true when a scheme with this policy keeps the PC from idling on AC.
bool NeverIdles(const PowerPolicy& policy);

// Result codes of the Vista functions (Win32 error numbers).
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;

// What power management on this machine is made of. The real one talks to
// power-profiles-daemon and logind on the system bus; tests script one.
class PowerBackend {
 public:
  virtual ~PowerBackend() = default;
  // Whether power-profiles-daemon is on the bus.
  virtual bool Available() = 0;
  // Whether the library offers that function (a scripted backend may hide one).
  virtual bool Exports(const char* /*function*/) { return true; }
  virtual bool Profiles(std::vector<std::string>& out) = 0;
  virtual bool ActiveProfile(std::string& out) = 0;
  // Holds a profile until ReleaseProfile (or the process ends).
  virtual bool HoldProfile(const std::string& profile, const std::string& reason, const std::string& applicationId,
                           uint32_t& cookie) = 0;
  virtual bool ReleaseProfile(uint32_t cookie) = 0;
  // Takes a block inhibitor until ReleaseInhibitor (or the process ends).
  virtual bool Inhibit(const std::string& what, const std::string& who, const std::string& why, int& handle) = 0;
  virtual void ReleaseInhibitor(int handle) = 0;
};

// power-profiles-daemon and logind on the system bus ($DBUS_SYSTEM_BUS_ADDRESS
// when set), a new connection per call; a hold keeps its own connection open.
std::unique_ptr<PowerBackend> MakeDbusPowerBackend();

// A power system made of script lines (the "power" lines of the service script):
//   profiles NAME...    the daemon's profiles, in order (default: power-saver balanced performance)
//   active NAME         the daemon's ActiveProfile (default: balanced)
//   absent              the daemon is not on the bus
//   missing FUNCTION    the library lacks that function
//   fail hold|release|inhibit
//   record PATH         appends "hold P", "release P", "inhibit WHAT WHO", "uninhibit WHO" to PATH
//   dbus                use the real D-Bus backend instead (tests on a private bus)
class ScriptedPowerBackend : public PowerBackend {
 public:
  ScriptedPowerBackend();
  bool LoadLines(const std::vector<std::string>& lines);

  bool Available() override { return available; }
  bool Exports(const char* function) override;
  bool Profiles(std::vector<std::string>& out) override;
  bool ActiveProfile(std::string& out) override;
  bool HoldProfile(const std::string& profile, const std::string& reason, const std::string& applicationId,
                   uint32_t& cookie) override;
  bool ReleaseProfile(uint32_t cookie) override;
  bool Inhibit(const std::string& what, const std::string& who, const std::string& why, int& handle) override;
  void ReleaseInhibitor(int handle) override;

  bool available = true;
  std::vector<std::string> profiles;
  std::string active;
  std::vector<std::string> missing;
  bool failHold = false, failRelease = false, failInhibit = false;
  std::string recordPath;
  // Live state, for tests that hold the object.
  std::vector<std::pair<uint32_t, std::string>> holds;
  std::vector<std::pair<int, std::string>> inhibitors;  // handle, who
  std::vector<std::string> events;                      // what "record" writes

 private:
  void Record(const std::string& line);
  uint32_t nextCookie_ = 1;
  int nextHandle_ = 1;
};

// Replaces the backend of this process (tests) and returns the previous one
// (nullptr for the default); nullptr goes back to the default: the scripted
// backend of the service script's "power" lines when the script is set (unless
// they say "dbus"), else D-Bus. Releases nothing.
std::shared_ptr<PowerBackend> SetPowerBackend(std::shared_ptr<PowerBackend> backend);

// Drops every hold and inhibitor this process has taken (exit, tests).
void ReleaseAll();

// One loaded "powrprof.dll".
class PowrProf {
 public:
  // Windows XP.
  using SchemeCallback = std::function<bool(uint32_t index, const std::string& name,
                                            const std::string& description, const PowerPolicy& policy)>;
  // Calls back for each scheme in index order until the callback says false; false on failure.
  bool EnumPwrSchemes(const SchemeCallback& callback);
  bool GetActivePwrScheme(uint32_t& index);
  bool ReadPwrScheme(uint32_t index, PowerPolicy& policy);
  // Writes a scheme under that index (a built-in's index is refused).
  bool WritePwrScheme(uint32_t index, const std::string& name, const std::string& description,
                      const PowerPolicy& policy);
  // globalPolicy: unused on this platform (pass null). policy: the scheme's
  // policy to apply, or null for the stored one.
  bool SetActivePwrScheme(uint32_t index, const void* globalPolicy, const PowerPolicy* policy);
  // The active scheme and built-in schemes cannot be deleted.
  bool DeletePwrScheme(uint32_t index);

  // Windows Vista and 7 (results are Win32 error numbers).
  uint32_t PowerEnumerate(uint32_t index, Guid& scheme);
  uint32_t PowerReadFriendlyName(const Guid& scheme, std::string& name);
  uint32_t PowerGetActiveScheme(std::unique_ptr<Guid>& active);
  uint32_t PowerSetActiveScheme(const Guid& scheme);

  // Whether the library has a function of that name (GetProcAddress).
  bool Has(const char* function) const;

 private:
  friend std::unique_ptr<PowrProf> LoadPowrProf();
  explicit PowrProf(std::shared_ptr<PowerBackend> backend) : backend_(std::move(backend)) {}
  // The backend that was current at the load, kept for the library's life.
  std::shared_ptr<PowerBackend> backend_;
};

// null when power-profiles-daemon is not on the bus.
std::unique_ptr<PowrProf> LoadPowrProf();

// The platform store file of the XP schemes.
std::string SchemeStorePath();

}  // namespace plat::power
