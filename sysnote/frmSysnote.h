#pragma once
// The report writer's one form. It is never shown: loading it writes the
// report, and unloading it closes the file.
#include <cstdio>
#include <string>

#include "platform/wmi/Wmi.h"

class frmSysnote {
 public:
  frmSysnote() = default;
  frmSysnote(const frmSysnote&) = delete;
  frmSysnote& operator=(const frmSysnote&) = delete;
  ~frmSysnote() { Form_Unload(); }

  // The whole run for one command line; returns the program's exit status.
  int Form_Load(const std::string& commandLine);
  // Closes the output file when one is open; false when the file did not take
  // everything that was written to it.
  bool Form_Unload();

  // The message that explains a failed run (empty after a good one).
  const std::string& failure() const { return failure_; }

 private:
  plat::wmi::HResult DumpOperatingSystem();
  plat::wmi::HResult DumpSignedDrivers();
  plat::wmi::HResult DumpAudioDevices();
  plat::wmi::HResult DumpClass(const char* className, const char* const* properties, size_t count,
                               bool pumpAfterEachInstance);
  void PrintLine(const std::string& line);

  std::FILE* file_ = nullptr;
  std::string path_;
  int writeError_ = 0;  // errno of the first line the file did not take
  std::string failure_;
};
