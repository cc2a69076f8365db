#pragma once
// The engine's own log, "benchmark.log" in the current folder. It is written
// only when the file exists already (a user or support person makes it to ask
// for a log); each line is the local time, "| " and the message, flushed at once.
// Lines may come from the run thread and from an encode thread; stdio keeps
// each line whole.
#include <cstdio>

namespace speedrig {

constexpr const char* kBenchmarkLogFile = "benchmark.log";

class BenchmarkLogFile {
 public:
  BenchmarkLogFile() = default;
  ~BenchmarkLogFile() { CloseBenchmarkLog(); }
  BenchmarkLogFile(const BenchmarkLogFile&) = delete;
  BenchmarkLogFile& operator=(const BenchmarkLogFile&) = delete;

  // Opens the file for appending when it can already be opened for reading; else logging stays off.
  void OpenBenchmarkLog();
  void CloseBenchmarkLog();
  bool IsOpen() const { return m_file != nullptr; }
  // One line, printf-style; nothing while the log is closed.
  void BenchmarkLog(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  FILE* m_file = nullptr;
};

}  // namespace speedrig
