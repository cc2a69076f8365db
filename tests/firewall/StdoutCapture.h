#pragma once
// Captures what the process writes to its standard output while a function runs.
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace hixtest {

inline std::string CaptureStdout(const std::function<void()>& run) {
  fflush(stdout);
  FILE* sink = tmpfile();
  if (sink == nullptr) return "<no capture>";
  int saved = dup(STDOUT_FILENO);
  dup2(fileno(sink), STDOUT_FILENO);
  run();
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  rewind(sink);
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, sink)) > 0) text.append(buf, n);
  fclose(sink);
  return text;
}

inline std::string Repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

}  // namespace hixtest
