#pragma once
// Keeps the PC from dimming, sleeping or throttling while the sender projects
// (name "Norvu TV Sender") or the wizard measures ("SRTool"): remembers the
// active power scheme, switches to one suited to projection and later back.
// On Windows XP (and every system that is not Vista or 7) it writes a scheme
// of its own under the name and deletes it again; on Vista and 7 it activates
// the built-in High performance plan.
//
// The power library is loaded for each operation and unloaded after it; a
// missing library or function fails the operation. Failures are reported by
// the results only. Names are UTF-8 and compared byte by byte. One thread (the
// UI thread) uses a manager; the scheme list is process-wide.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/power/PowrProf.h"

// One entry of the process-wide scheme list that each enumeration rebuilds.
struct PowerSchemeEntry {
  uint32_t index = 0;
  std::string name;
};

// The scheme list: built before start-up, destroyed at exit.
struct PowerSchemeList {
  std::vector<PowerSchemeEntry> entries;
  uint32_t highestIndex = 0;
};
PowerSchemeList& GetPowerSchemeList();

// NT 6.0 and 6.1 only; later Windows versions take the XP path.
bool IsVistaOrSeven();

// The fixed policy of the XP scheme.
plat::power::PowerPolicy ProjectionSchemePolicy();

// The index a new scheme gets: the highest listed index + 1 when that is above
// 10, else 11.
uint32_t NewSchemeIndex(uint32_t highestListed);

class PowerSchemeManager {
 public:
  PowerSchemeManager();

  // true when the manager's scheme is active afterwards.
  bool Apply(const std::string& name);
  // Re-activates the remembered scheme and deletes the own scheme; true when
  // the deletion succeeded.
  bool Restore();
  // Vista and 7: the identifier (null does nothing and succeeds); XP: the index.
  int SetActive(const plat::power::Guid* scheme, int32_t index);
  int Delete();
  // Non-zero on success.
  int Enumerate();
  // XP: the active index; Vista and 7: 0, with the identifier remembered. -1 on failure.
  int32_t GetActive();

  const std::string& Name() const { return m_strName; }

 private:
  int EnumerateXp(plat::power::PowrProf& lib);
  int EnumerateVista(plat::power::PowrProf& lib);
  bool CreateScheme();

  std::unique_ptr<plat::power::Guid> m_pPreviousScheme;  // Vista and 7
  plat::power::Guid m_schemeBuffer;                       // the plan found by the enumeration
  int32_t m_nPreviousIndex = 0;                           // XP
  int32_t m_nOwnIndex = 0;                                // XP
  int32_t m_nOwnPosition = 0;                             // XP: in the scheme list
  std::string m_strName;
};
