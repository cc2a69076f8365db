#include "BenchmarkLog.h"

#include <cstdarg>

#include "platform/win/LocalTime.h"

namespace speedrig {

void BenchmarkLogFile::OpenBenchmarkLog() {
  CloseBenchmarkLog();
  FILE* probe = std::fopen(kBenchmarkLogFile, "r");
  if (probe == nullptr) return;
  std::fclose(probe);
  m_file = std::fopen(kBenchmarkLogFile, "a+");
}

void BenchmarkLogFile::CloseBenchmarkLog() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
}

void BenchmarkLogFile::BenchmarkLog(const char* format, ...) {
  if (m_file == nullptr) return;
  const plat::win::SystemTime t = plat::win::GetLocalTime();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02hd:%02hd:%02hd.%03hd", static_cast<short>(t.hour), static_cast<short>(t.minute),
                static_cast<short>(t.second), static_cast<short>(t.milliseconds));
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // One call per line, so that lines of two threads never interleave.
  std::fprintf(m_file, "%s | %s\n", stamp, message);
  std::fflush(m_file);
}

}  // namespace speedrig
