#pragma once
// What the kernel tells about processors and their times, in the units of the
// Windows calls the programs were written against: times in 100 ns steps (file
// time), ticks in milliseconds.
//
// System times come from /proc/stat; like Windows, the kernel time includes the
// idle time. Process times come from getrusage. The processors a program counts
// are the CPUs this process may run on; the core layout comes from sysfs. Both
// source folders can be pointed elsewhere by tests.
#include <cstdint>
#include <string>
#include <vector>

namespace plat::win {

struct SystemTimes {
  uint64_t idle = 0;    // idle and waiting for I/O
  uint64_t kernel = 0;  // kernel work, interrupts and the idle time
  uint64_t user = 0;    // user work, niced work included
};

// All processors together since boot; false when /proc/stat cannot be read.
bool GetSystemTimes(SystemTimes& out);
// The "cpu" line of a /proc/stat text, with ticks of ticksPerSecond; false when there is none.
bool ParseProcStat(const std::string& text, long ticksPerSecond, SystemTimes& out);

// Kernel and user time of this process.
bool GetProcessTimes(uint64_t& kernel, uint64_t& user);

// The wall-clock time as a file time (100 ns steps since 1601).
uint64_t GetSystemTimeAsFileTime();
// Milliseconds of a monotonic clock, wrapping at 32 bits.
uint32_t GetTickCount();

// The number of CPUs this process may run on (at least 1).
int GetProcessorCount();

// One entry of the processor layout: a core (or a package) and the logical
// processors in it, as bits of a mask by CPU number (CPUs above 63 are left out).
enum class ProcessorRelationship { ProcessorCore = 0, ProcessorPackage = 3 };
struct LogicalProcessorInfo {
  ProcessorRelationship relationship = ProcessorRelationship::ProcessorCore;
  uint64_t processorMask = 0;
};
// The cores and packages of the machine, from the topology of every CPU that
// sysfs lists; false when none can be read.
bool GetLogicalProcessorInformation(std::vector<LogicalProcessorInfo>& out);

// Test seams: the file read for system times ("/proc/stat") and the folder
// holding cpu0, cpu1, ... ("/sys/devices/system/cpu"); empty goes back to them.
void SetProcStatPath(const std::string& path);
void SetSysfsCpuRoot(const std::string& folder);

}  // namespace plat::win
