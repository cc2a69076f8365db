#include "frmSysnote.h"

#include <cerrno>
#include <cstring>

#include "platform/win/MessagePump.h"
#include "platform/win/Text.h"

namespace {

using plat::wmi::HResult;

const char kMoniker[] = "winmgmts:{impersonationLevel=impersonate}";
const std::string kDashes(56, '-');

// Each class's properties, in the order their lines are written.
const char* const kOperatingSystemProperties[] = {"Caption", "Version", "Locale", "OSLanguage", "Manufacturer"};
const char* const kSignedDriverProperties[] = {"Caption",      "DriverName", "DriverVersion", "DriverDate",
                                               "DriverProviderName", "Manufacturer", "InfName",
                                               "FriendlyName"};
const char* const kSoundDeviceProperties[] = {"Caption",     "CreationClassName",      "Description", "DeviceID",
                                              "InstallDate", "Manufacturer",           "Name",        "ProductName",
                                              "SystemCreationClassName", "SystemName"};

template <size_t N>
constexpr size_t CountOf(const char* const (&)[N]) {
  return N;
}

}  // namespace

int frmSysnote::Form_Load(const std::string& commandLine) {
  failure_.clear();
  // One character or none names no file.
  if (plat::win::ToWide(commandLine).size() > 1) {
    path_ = commandLine;
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
      failure_ = "cannot open \"" + path_ + "\" for writing: " + std::strerror(errno);
    } else {
      HResult status = DumpOperatingSystem();
      if (!plat::wmi::Failed(status)) status = DumpSignedDrivers();
      if (!plat::wmi::Failed(status)) status = DumpAudioDevices();
    }
  }
  // What was written stays in the file, also when a dump stopped the run.
  bool closed = Form_Unload();
  if (!closed && failure_.empty()) {
    failure_ = "writing \"" + path_ + "\" failed: " + std::strerror(writeError_ != 0 ? writeError_ : EIO);
  }
  return failure_.empty() ? 0 : 1;
}

bool frmSysnote::Form_Unload() {
  if (file_ == nullptr) return true;
  bool good = std::ferror(file_) == 0 && writeError_ == 0;
  if (std::fclose(file_) != 0) {
    if (writeError_ == 0) writeError_ = errno;
    good = false;
  }
  file_ = nullptr;
  return good;
}

HResult frmSysnote::DumpOperatingSystem() {
  return DumpClass("Win32_OperatingSystem", kOperatingSystemProperties, CountOf(kOperatingSystemProperties), true);
}

HResult frmSysnote::DumpSignedDrivers() {
  return DumpClass("Win32_PnPSignedDriver", kSignedDriverProperties, CountOf(kSignedDriverProperties), true);
}

HResult frmSysnote::DumpAudioDevices() {
  return DumpClass("Win32_SoundDevice", kSoundDeviceProperties, CountOf(kSoundDeviceProperties), false);
}

HResult frmSysnote::DumpClass(const char* className, const char* const* properties, size_t count,
                              bool pumpAfterEachInstance) {
  // Reaching the service and the class stops the run when it fails ...
  plat::wmi::Services services;
  HResult status = plat::wmi::GetObject(kMoniker, services);
  if (plat::wmi::Failed(status)) {
    failure_ = std::string("cannot reach WMI through \"") + kMoniker + "\": " + plat::wmi::ErrorText(status);
    return status;
  }
  plat::wmi::ObjectSet instances;
  status = services.InstancesOf(className, instances);
  if (plat::wmi::Failed(status)) {
    failure_ = std::string("cannot get the instances of ") + className + ": " + plat::wmi::ErrorText(status);
    return status;
  }

  // ... from here on a property that fails only loses its own line.
  PrintLine(std::string(className) + " Start " + kDashes);
  size_t number = 0;
  for (const plat::wmi::Object& instance : instances) {
    PrintLine("Device" + std::to_string(++number));
    for (size_t i = 0; i < count; ++i) {
      plat::wmi::Variant value;
      if (plat::wmi::Failed(instance.Get(properties[i], value))) continue;
      PrintLine(std::string(properties[i]) + "= " + value.ToText());
    }
    PrintLine(std::string());
    if (pumpAfterEachInstance) plat::win::DispatchPendingMessages(plat::win::PumpFilter::All);
  }
  PrintLine(std::string(className) + " End");
  PrintLine(kDashes);
  return plat::wmi::kOk;
}

void frmSysnote::PrintLine(const std::string& line) {
  if (file_ == nullptr) return;
  std::string bytes = line + "\r\n";
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() && writeError_ == 0) {
    writeError_ = errno != 0 ? errno : EIO;
  }
}
