#pragma once
// Reading the system's records below the root folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/wmi/Wmi.h"

namespace plat::wmi::detail {

namespace fs = std::filesystem;

// The status that a failed system call's errno stands for.
HResult StatusFromErrno(int err);

// Replaces bytes that are not UTF-8 with U+FFFD, so that every value is text.
std::string ValidUtf8(const std::string& bytes);

// Records larger than this are not system records; reading one fails.
constexpr size_t kMaxRecordBytes = 1 << 20;

// A whole file's bytes.
HResult ReadWholeFile(const fs::path& file, std::string& out);

// The first line of a file, without its line end and trailing blanks.
HResult ReadFirstLine(const fs::path& file, std::string& out);

// The id databases (pci.ids, usb.ids: Debian's packages of those names, or hwdata
// elsewhere), loaded on first use.
class HwIds {
 public:
  HwIds(fs::path root, std::string fileName) : root_(std::move(root)), fileName_(std::move(fileName)) {}
  std::optional<std::string> Vendor(unsigned vendor);
  std::optional<std::string> Product(unsigned vendor, unsigned product);

 private:
  void Load();
  fs::path root_;
  std::string fileName_;
  bool loaded_ = false;
  std::map<unsigned, std::string> vendors_;
  std::map<std::pair<unsigned, unsigned>, std::string> products_;
};

class SystemTree {
 public:
  explicit SystemTree(const std::string& root) : root_(root.empty() ? "/" : root) {}

  // A path below the root ("sys/bus" gives <root>/sys/bus).
  fs::path Path(const std::string& relative) const { return root_ / relative; }
  bool IsRealRoot() const;

  // The running kernel's release and the host name; the real root falls back
  // to uname when /proc is not there.
  HResult KernelRelease(std::string& out) const;
  HResult HostName(std::string& out) const;

  HwIds& PciIds() const { return pciIds_; }
  HwIds& UsbIds() const { return usbIds_; }

 private:
  fs::path root_;
  mutable HwIds pciIds_{root_, "pci.ids"};
  mutable HwIds usbIds_{root_, "usb.ids"};
};

// What the kernel and the id databases tell of one device in sysfs.
struct DeviceFacts {
  std::optional<std::string> name;    // product or model name
  std::optional<std::string> vendor;  // maker, by name where known, else its id
};
DeviceFacts DescribeDevice(const SystemTree& tree, const fs::path& deviceDir, const std::string& bus);

// The bus a sysfs device belongs to ("pci", "usb", ...), empty when unknown.
std::string BusOf(const fs::path& deviceDir);

HResult OperatingSystemInstances(const SystemTree& tree, ObjectSet& out);
HResult SignedDriverInstances(const SystemTree& tree, ObjectSet& out);
HResult SoundDeviceInstances(const SystemTree& tree, ObjectSet& out);

}  // namespace plat::wmi::detail
