#pragma once
#include <cstdint>

namespace plat::win {

struct SystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// The local wall-clock time, with milliseconds.
SystemTime GetLocalTime();

// Milliseconds of a monotonic clock; for measuring waits and time-outs only.
uint64_t MonotonicMs();

}  // namespace plat::win
