#pragma once
// A temporary folder laid out like the parts of /etc, /proc and /sys that the
// WMI stand-in reads, with sysfs's relative links.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

class FixtureTree {
 public:

  FixtureTree() {
    char name[] = "/tmp/sysnote-fixture-XXXXXX";
    const char* made = mkdtemp(name);
    root_ = made != nullptr ? made : "";
  }
  ~FixtureTree() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  std::string root() const { return root_.string(); }
  std::filesystem::path Path(const std::string& relative) const { return root_ / relative; }

  void File(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(Path(relative).parent_path());
    std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
    out << content;
  }

  // A link at relative pointing, by a relative target as sysfs has them, to target.
  void Link(const std::string& relative, const std::string& target) const {
    std::filesystem::path link = Path(relative);
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directories(Path(target));
    std::filesystem::create_symlink(std::filesystem::relative(Path(target), link.parent_path()), link);
  }

  void OsRelease(const std::string& content) const { File("etc/os-release", content); }

  void Kernel(const std::string& release, const std::string& host) const {
    File("proc/sys/kernel/osrelease", release + "\n");
    File("proc/sys/kernel/hostname", host + "\n");
  }

  // A device at sys/devices/<devicePath> on a bus, bound to driver when that is
  // not empty, the driver coming from module when that is not empty.
  void Device(const std::string& bus, const std::string& devicePath, const std::string& driver,
              const std::string& module = std::string(),
              const std::map<std::string, std::string>& attributes = {}) const {
    const std::string device = "sys/devices/" + devicePath;
    std::filesystem::create_directories(Path(device));
    for (const auto& [name, value] : attributes) File(device + "/" + name, value);
    const std::string name = std::filesystem::path(devicePath).filename().string();
    Link("sys/bus/" + bus + "/devices/" + name, device);
    if (!std::filesystem::exists(Path(device + "/subsystem"))) Link(device + "/subsystem", "sys/bus/" + bus);
    if (driver.empty()) return;
    const std::string driverDir = "sys/bus/" + bus + "/drivers/" + driver;
    Link(device + "/driver", driverDir);
    if (!module.empty() && !std::filesystem::exists(Path(driverDir + "/module"))) {
      Link(driverDir + "/module", "sys/module/" + module);
    }
  }

  void ModuleVersion(const std::string& module, const std::string& version) const {
    File("sys/module/" + module + "/version", version + "\n");
  }

  // An ALSA card's sysfs side: sys/class/sound/cardN and its device link.
  void SoundCard(int number, const std::string& id, const std::string& devicePath) const {
    const std::string card = "card" + std::to_string(number);
    const std::string cardDir = "sys/devices/" + devicePath + "/sound/" + card;
    File(cardDir + "/id", id + "\n");
    File(cardDir + "/number", std::to_string(number) + "\n");
    Link(cardDir + "/device", "sys/devices/" + devicePath);
    Link("sys/class/sound/" + card, cardDir);
  }

 private:
  std::filesystem::path root_;
};
