#pragma once
// A connection log in a temporary file, opened at DEBUG, and what was written to it.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Logger.h"

namespace hixtest {

class TestLog {
 public:
  explicit TestLog(int32_t threshold = LOG_DEBUG) {
    char name[] = "/tmp/hix-test-log-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    logger_.Open(path_.c_str(), threshold, false);
  }
  ~TestLog() {
    logger_.Close();
    std::remove(path_.c_str());
  }
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  Logger* logger() { return &logger_; }
  const std::string& path() const { return path_; }

  std::string Text() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The lines that contain `containing` (all lines for an empty text).
  std::vector<std::string> Lines(const std::string& containing = std::string()) const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.find(containing) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // How often `s` occurs in the whole log.
  int Count(const std::string& s) const {
    const std::string t = Text();
    int n = 0;
    for (size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1)) ++n;
    return n;
  }

 private:
  std::string path_;
  Logger logger_;
};

}  // namespace hixtest
