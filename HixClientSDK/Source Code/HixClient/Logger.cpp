#include "Logger.h"

#include <cstdlib>
#include <string>

#include "platform/win/LocalTime.h"
#include "platform/win/OsVersion.h"
#include "platform/win/Text.h"

const char* LogSeverityTag(int32_t level) {
  switch (level) {
    case LOG_FATAL: return "FATAL ";
    case LOG_ALERT: return "ALERT ";
    case LOG_CRIT: return "CRIT  ";
    case LOG_ERROR: return "ERROR ";
    case LOG_WARN: return "WARN  ";
    case LOG_NOTICE: return "NOTICE";
    case LOG_INFO: return "INFO  ";
    case LOG_DEBUG: return "DEBUG ";
    default: return "UNKNOWN";
  }
}

Logger::~Logger() { Close(); }

void Logger::Close() {
  boost::recursive_mutex::scoped_lock guard(m_lock);
  m_on.store(false);
  m_sink = nullptr;
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

int Logger::Open(const char* path, int32_t threshold, bool append) {
  // Reopening a logger that other threads write through is allowed, so the
  // switch of file and sink happens under the line lock.
  boost::recursive_mutex::scoped_lock guard(m_lock);
  Close();
  m_threshold.store(threshold);
  if (path == nullptr) {
    m_sink = &Logger::WriteStdErr;
    m_on.store(true);
    return 0;
  }
  m_file = std::fopen(path, append ? "a+" : "w");
  if (m_file == nullptr) return -10;
  m_sink = &Logger::WriteFile;
  m_on.store(true);
  return 0;
}

bool Logger::Accepts(int32_t level) const {
  return m_on.load(std::memory_order_acquire) && level <= m_threshold.load(std::memory_order_relaxed);
}

void Logger::Dispatch(int32_t level, const char* format, ...) {
  if (!Accepts(level)) return;
  va_list args;
  va_start(args, format);
  DispatchV(level, format, args);
  va_end(args);
}

void Logger::DispatchV(int32_t level, const char* format, va_list args) {
  if (!Accepts(level)) return;
  boost::recursive_mutex::scoped_lock guard(m_lock);
  if (m_sink == nullptr) return;
  (this->*m_sink)(level, format, args);
}

void Logger::WriteFile(int32_t level, const char* format, va_list args) {
  boost::recursive_mutex::scoped_lock guard(m_lock);
  if (m_file != nullptr) WriteLine(m_file, level, format, args);
}

void Logger::WriteStdErr(int32_t level, const char* format, va_list args) {
  WriteLine(stderr, level, format, args);
}

void Logger::WriteLine(FILE* stream, int32_t level, const char* format, va_list args) {
  boost::recursive_mutex::scoped_lock guard(m_lock);
  const plat::win::SystemTime t = plat::win::GetLocalTime();
  std::fprintf(stream, "%02hu:%02hu:%02hu.%03hu %s| ", t.hour, t.minute, t.second, t.milliseconds,
               LogSeverityTag(level));
  std::vfprintf(stream, format, args);
  std::fputc('\n', stream);
  std::fflush(stream);
}

namespace {

// vsnprintf into a string; false when the text cannot be made.
bool FormatV(std::string& out, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
    return true;
  }
  try {
    out.resize(static_cast<size_t>(n) + 1);
  } catch (...) {
    return false;
  }
  std::vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return true;
}

}  // namespace

void LogMessage(Logger* logger, const char* sourcePath, int sourceLine, int32_t level, const char* format, ...) {
  if (logger == nullptr || !logger->Accepts(level)) return;
  std::string message;
  va_list args;
  va_start(args, format);
  bool ok = FormatV(message, format, args);
  va_end(args);
  if (!ok) return;
  // The location is added after formatting, so a '%' in a file name is never read as a conversion.
  try {
    message += " [";
    message += plat::win::BaseName(std::string(sourcePath ? sourcePath : ""));
    message += ":";
    message += std::to_string(sourceLine);
    message += "]";
  } catch (...) {
    return;
  }
  logger->Dispatch(level, "%s", message.c_str());
}

namespace LogBanner {

const char* const kBegin = "======== Begin HixClient Log ========";
const char* const kVersion = "Hix Client SDK Version: 110715";
const char* const kEnd = "======== End HixClient Log ========";

void WriteBegin(Logger* logger) {
  HIX_LOG(logger, LOG_INFO, "%s", kBegin);
  HIX_LOG(logger, LOG_INFO, "%s", kVersion);
  HIX_LOG(logger, LOG_INFO, "This program is compiled on %s %s", __DATE__, __TIME__);
  const plat::win::SystemTime t = plat::win::GetLocalTime();
  HIX_LOG(logger, LOG_INFO, "This log file is created on %4hu/%02hu/%02hu", t.year, t.month, t.day);
  plat::win::OsVersionInfo version;
  if (plat::win::GetVersionEx(version)) {
    HIX_LOG(logger, LOG_INFO, "Windows version: %d.%d.%d %d %s", version.major, version.minor, version.build,
            version.platformId, plat::win::ToNarrow(version.servicePack).c_str());
  } else {
    HIX_LOG(logger, LOG_NOTICE, "SetLog GetVersionEx failed");
  }
}

void WriteEnd(Logger* logger) { HIX_LOG(logger, LOG_INFO, "%s", kEnd); }

}  // namespace LogBanner
