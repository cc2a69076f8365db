#pragma once
// The wizard's own code for the running Windows version, computed once when
// the dialog starts. Only 13 (Vista and 7, which this platform reports)
// changes what the wizard does: the assessment path, the composition texts
// and the flag read back from a saved result.
#include <optional>
#include <string>

#include "platform/win/OsVersion.h"

namespace speedrig {

constexpr int kOsKindDefault = 13;  // what this platform's default version gives

struct OsKindResult {
  int kind = 0;
  // An NT 5.x of another minor version: the "Version : %d" box shows this minor.
  std::optional<int> versionBoxMinor;
};

OsKindResult OsKindOf(const plat::win::OsVersionInfo& version);
// From plat::win::GetVersionEx; a failed query gives 0.
OsKindResult ComputeOsKind();

// "Version : %d" with the minor version.
std::string VersionBoxText(int minor);

}  // namespace speedrig
