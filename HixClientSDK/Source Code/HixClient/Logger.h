#pragma once
// A small levelled log sink: time-stamped lines to a file or to standard error.
#include <atomic>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// The level of a line; lower is more severe.
enum LogSeverity : int32_t {
  LOG_FATAL = 0,
  LOG_ALERT = 100,
  LOG_CRIT = 200,
  LOG_ERROR = 300,
  LOG_WARN = 400,
  LOG_NOTICE = 500,
  LOG_INFO = 600,
  LOG_DEBUG = 700,
};

// The tag written for a level: six characters, or "UNKNOWN" for any other number.
const char* LogSeverityTag(int32_t level);

class Logger {
 public:
  using Sink = void (Logger::*)(int32_t level, const char* format, va_list args);

  Logger() = default;
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // path == nullptr logs to standard error. Returns 0, or -10 when the file cannot be opened
  // (the logger then stays off).
  int Open(const char* path, int32_t threshold, bool append);
  void Close();

  // True when a line of this level would be written.
  bool Accepts(int32_t level) const;
  int32_t Threshold() const { return m_threshold.load(std::memory_order_relaxed); }

  // printf-style; writes one line when the level passes.
  void Dispatch(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void DispatchV(int32_t level, const char* format, va_list args);

  void WriteFile(int32_t level, const char* format, va_list args);
  void WriteStdErr(int32_t level, const char* format, va_list args);

 private:
  void WriteLine(FILE* stream, int32_t level, const char* format, va_list args);

  boost::recursive_mutex m_lock;
  FILE* m_file = nullptr;
  std::atomic<int32_t> m_threshold{0};
  Sink m_sink = nullptr;
  // Mirrors whether a sink is set, so the level test needs no lock.
  std::atomic<bool> m_on{false};
};

// The entry for ordinary log lines: appends " [file:line]" to the message.
// A null logger writes nothing.
void LogMessage(Logger* logger, const char* sourcePath, int sourceLine, int32_t level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

#define HIX_LOG(logger, level, ...) LogMessage((logger), __FILE__, __LINE__, (level), __VA_ARGS__)

// Texts of the connection log banners.
namespace LogBanner {
extern const char* const kBegin;    // "======== Begin HixClient Log ========"
extern const char* const kVersion;  // "Hix Client SDK Version: 110715"
extern const char* const kEnd;      // "======== End HixClient Log ========"
// Writes the opening banner lines (begin, version, build time, creation date, Windows version).
void WriteBegin(Logger* logger);
// Writes the closing banner line.
void WriteEnd(Logger* logger);
}  // namespace LogBanner
