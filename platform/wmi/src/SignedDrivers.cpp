// Win32_PnPSignedDriver: every device in sysfs that a kernel driver is bound
// to, bus by bus, with the driver's module version.
#include <algorithm>
#include <system_error>
#include <vector>

#include "SystemTree.h"

namespace plat::wmi::detail {

namespace {

std::vector<fs::path> SortedEntries(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The module's own version when it states one; a driver without one is part
// of the kernel tree and goes with the running kernel's release.
void SetDriverVersion(const SystemTree& tree, const fs::path& driverDir, Object& driver) {
  std::error_code ec;
  fs::path module = fs::canonical(driverDir / "module", ec);
  if (!ec) {
    std::string version;
    HResult status = ReadFirstLine(module / "version", version);
    if (!Failed(status) && !version.empty()) {
      driver.Set("DriverVersion", Variant::String(version));
      return;
    }
    if (Failed(status) && status != kNotFound) {
      driver.SetUnreadable("DriverVersion", status);
      return;
    }
  }
  std::string kernel;
  HResult status = tree.KernelRelease(kernel);
  if (Failed(status)) driver.SetUnreadable("DriverVersion", status);
  else driver.Set("DriverVersion", Variant::String(kernel));
}

Variant TextOrNull(const std::optional<std::string>& text) {
  return text ? Variant::String(*text) : Variant::Null();
}

}  // namespace

HResult SignedDriverInstances(const SystemTree& tree, ObjectSet& out) {
  std::error_code ec;
  std::vector<fs::path> buses = SortedEntries(tree.Path("sys/bus"), ec);
  if (ec) return StatusFromErrno(ec.value());

  for (const fs::path& bus : buses) {
    std::error_code busEc;
    const std::string busName = bus.filename().string();
    for (const fs::path& entry : SortedEntries(bus / "devices", busEc)) {
      std::error_code devEc;
      fs::path driverDir = fs::canonical(entry / "driver", devEc);
      if (devEc) continue;  // no driver bound
      fs::path deviceDir = fs::canonical(entry, devEc);
      if (devEc) deviceDir = entry;

      DeviceFacts facts = DescribeDevice(tree, deviceDir, busName);
      Object driver("Win32_PnPSignedDriver");
      driver.Set("Caption", Variant::String(ValidUtf8(facts.name ? *facts.name : entry.filename().string())));
      driver.Set("DriverName", Variant::String(ValidUtf8(driverDir.filename().string())));
      SetDriverVersion(tree, driverDir, driver);
      driver.Set("DriverDate", Variant::Null());
      driver.Set("DriverProviderName", Variant::Null());
      driver.Set("Manufacturer", TextOrNull(facts.vendor));
      driver.Set("InfName", Variant::Null());
      driver.Set("FriendlyName", TextOrNull(facts.name));
      out.push_back(std::move(driver));
    }
  }
  return kOk;
}

}  // namespace plat::wmi::detail
