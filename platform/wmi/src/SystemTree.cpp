#include "SystemTree.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace plat::wmi::detail {

HResult StatusFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kNotFound;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    default:
      return kFailed;
  }
}

std::string ValidUtf8(const std::string& bytes) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    auto b = static_cast<unsigned char>(bytes[i]);
    size_t len = 0;
    uint32_t c = 0;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      c = b & 0x07;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(bytes[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text either.
    if (ok && ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
               (c >= 0xD800 && c <= 0xDFFF))) {
      ok = false;
    }
    if (!ok) {
      out += kReplacement;
      ++i;
      continue;
    }
    out.append(bytes, i, len);
    i += len;
  }
  return out;
}

HResult ReadWholeFile(const fs::path& file, std::string& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  std::string bytes;
  char buf[4096];
  HResult status = kOk;
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      status = StatusFromErrno(errno);
      break;
    }
    if (got == 0) break;
    bytes.append(buf, static_cast<size_t>(got));
    if (bytes.size() > kMaxRecordBytes) {
      status = kFailed;
      break;
    }
  }
  ::close(fd);
  if (!Failed(status)) out = std::move(bytes);
  return status;
}

HResult ReadFirstLine(const fs::path& file, std::string& out) {
  std::string bytes;
  HResult status = ReadWholeFile(file, bytes);
  if (Failed(status)) return status;
  std::string line = bytes.substr(0, bytes.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  out = ValidUtf8(line);
  return kOk;
}

namespace {

bool ParseHex4(const std::string& line, size_t pos, unsigned& value) {
  if (line.size() < pos + 4) return false;
  value = 0;
  for (size_t k = pos; k < pos + 4; ++k) {
    char ch = line[k];
    unsigned digit;
    if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
    else return false;
    value = value * 16 + digit;
  }
  return true;
}

// "8086  Intel Corporation": the id, two blanks, the name.
bool ParseIdLine(const std::string& line, size_t pos, unsigned& id, std::string& name) {
  if (!ParseHex4(line, pos, id)) return false;
  size_t start = line.find_first_not_of(" \t", pos + 4);
  if (start == std::string::npos || start == pos + 4) return false;
  name = ValidUtf8(line.substr(start));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
  return !name.empty();
}

// A sysfs id attribute: "0x8086" (PCI) or "8086" (USB).
std::optional<unsigned> ReadId(const fs::path& file) {
  std::string text;
  if (Failed(ReadFirstLine(file, text)) || text.empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (end == text.c_str() || *end != '\0' || value > 0xFFFF) return std::nullopt;
  return static_cast<unsigned>(value);
}

std::optional<std::string> ReadText(const fs::path& file) {
  std::string text;
  if (Failed(ReadFirstLine(file, text))) return std::nullopt;
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  return text.substr(start);
}

}  // namespace

void HwIds::Load() {
  loaded_ = true;
  for (const char* folder : {"usr/share/misc", "usr/share/hwdata"}) {
    std::ifstream in(root_ / folder / fileName_, std::ios::binary);
    if (!in) continue;
    bool inVendor = false;
    unsigned vendor = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      unsigned id;
      std::string name;
      if (line[0] == '\t') {
        // Product lines follow their vendor; subsystem lines (two tabs) are not used.
        if (inVendor && line.size() > 1 && line[1] != '\t' && ParseIdLine(line, 1, id, name)) {
          products_.emplace(std::make_pair(vendor, id), name);
        }
        continue;
      }
      // Top-level lines are vendors until the class and other lists begin.
      inVendor = ParseIdLine(line, 0, id, name);
      if (inVendor) {
        vendor = id;
        vendors_.emplace(id, name);
      }
    }
    return;
  }
}

std::optional<std::string> HwIds::Vendor(unsigned vendor) {
  if (!loaded_) Load();
  auto it = vendors_.find(vendor);
  if (it == vendors_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> HwIds::Product(unsigned vendor, unsigned product) {
  if (!loaded_) Load();
  auto it = products_.find({vendor, product});
  if (it == products_.end()) return std::nullopt;
  return it->second;
}

bool SystemTree::IsRealRoot() const {
  std::error_code ec;
  return fs::equivalent(root_, "/", ec);
}

HResult SystemTree::KernelRelease(std::string& out) const {
  HResult status = ReadFirstLine(Path("proc/sys/kernel/osrelease"), out);
  if (!Failed(status) || !IsRealRoot()) return status;
  struct utsname names {};
  if (uname(&names) != 0) return StatusFromErrno(errno);
  out = ValidUtf8(names.release);
  return kOk;
}

HResult SystemTree::HostName(std::string& out) const {
  HResult status = ReadFirstLine(Path("proc/sys/kernel/hostname"), out);
  if (!Failed(status) || !IsRealRoot()) return status;
  struct utsname names {};
  if (uname(&names) != 0) return StatusFromErrno(errno);
  out = ValidUtf8(names.nodename);
  return kOk;
}

std::string BusOf(const fs::path& deviceDir) {
  std::error_code ec;
  fs::path target = fs::read_symlink(deviceDir / "subsystem", ec);
  if (ec) return std::string();
  return target.filename().string();
}

DeviceFacts DescribeDevice(const SystemTree& tree, const fs::path& deviceDir, const std::string& bus) {
  DeviceFacts facts;
  for (const char* attribute : {"product", "name", "model", "interface"}) {
    facts.name = ReadText(deviceDir / attribute);
    if (facts.name) break;
  }
  if (bus == "pci") {
    auto vendor = ReadId(deviceDir / "vendor");
    auto device = ReadId(deviceDir / "device");
    if (vendor && device && !facts.name) facts.name = tree.PciIds().Product(*vendor, *device);
    if (vendor) facts.vendor = tree.PciIds().Vendor(*vendor);
    if (!facts.vendor) facts.vendor = ReadText(deviceDir / "vendor");
  } else if (bus == "usb") {
    // An interface takes its names from the device it belongs to.
    fs::path usbDevice = deviceDir;
    if (!fs::exists(usbDevice / "idVendor")) usbDevice = deviceDir.parent_path();
    if (!facts.name) facts.name = ReadText(usbDevice / "product");
    facts.vendor = ReadText(usbDevice / "manufacturer");
    auto vendor = ReadId(usbDevice / "idVendor");
    auto product = ReadId(usbDevice / "idProduct");
    if (vendor && product && !facts.name) facts.name = tree.UsbIds().Product(*vendor, *product);
    if (vendor && !facts.vendor) facts.vendor = tree.UsbIds().Vendor(*vendor);
    if (!facts.vendor) facts.vendor = ReadText(usbDevice / "idVendor");
  } else {
    facts.vendor = ReadText(deviceDir / "vendor");
  }
  return facts;
}

}  // namespace plat::wmi::detail
