#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "Logger.h"
#include "platform/win/OsVersion.h"

namespace {

const std::regex kLine(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d) (.{6,7})\| (.*))");

TEST(Logger, LineHasTimeTagMessageAndLocation) {
  LogFile file;
  Logger logger;
  ASSERT_EQ(logger.Open(file.path().c_str(), LOG_DEBUG, false), 0);
  LogMessage(&logger, "C:\\src\\CmdClient.cpp", 321, LOG_INFO, "Login %s %d", "bob", 5);
  const auto lines = file.Lines();
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << lines[0];
  EXPECT_LT(std::stoi(m[1]), 24);
  EXPECT_LT(std::stoi(m[2]), 60);
  EXPECT_EQ(m[5].str(), "INFO  ");
  EXPECT_EQ(m[6].str(), "Login bob 5 [CmdClient.cpp:321]");
}

struct LevelCase {
  int32_t threshold;
  int32_t level;
  const char* tag;  // nullptr: nothing written
};

class LevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTest, ThresholdAndTag) {
  const LevelCase& c = GetParam();
  LogFile file;
  Logger logger;
  ASSERT_EQ(logger.Open(file.path().c_str(), c.threshold, false), 0);
  LogMessage(&logger, "f.cpp", 1, c.level, "x");
  const auto lines = file.Lines();
  if (c.tag == nullptr) {
    EXPECT_TRUE(lines.empty());
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kLine));
  EXPECT_EQ(m[5].str(), c.tag);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest,
                         ::testing::Values(LevelCase{700, LOG_FATAL, "FATAL "}, LevelCase{700, LOG_ALERT, "ALERT "},
                                           LevelCase{700, LOG_CRIT, "CRIT  "}, LevelCase{700, LOG_ERROR, "ERROR "},
                                           LevelCase{700, LOG_WARN, "WARN  "}, LevelCase{700, LOG_NOTICE, "NOTICE"},
                                           LevelCase{700, LOG_INFO, "INFO  "}, LevelCase{700, LOG_DEBUG, "DEBUG "},
                                           LevelCase{700, 650, "UNKNOWN"}, LevelCase{600, 650, nullptr},
                                           LevelCase{600, LOG_DEBUG, nullptr}, LevelCase{0, LOG_FATAL, "FATAL "},
                                           LevelCase{0, LOG_ALERT, nullptr}, LevelCase{-1, LOG_FATAL, nullptr}));

TEST(Logger, PercentInFileNameIsNeverAConversion) {
  LogFile file;
  Logger logger;
  ASSERT_EQ(logger.Open(file.path().c_str(), LOG_DEBUG, false), 0);
  LogMessage(&logger, "dir/100%s%n.cpp", 7, LOG_DEBUG, "rate %d%%", 50);
  const auto lines = file.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("| rate 50% [100%s%n.cpp:7]"), std::string::npos) << lines[0];
}

TEST(Logger, NoPathWritesToStandardError) {
  Logger logger;
  ASSERT_EQ(logger.Open(nullptr, LOG_INFO, false), 0);
  ::testing::internal::CaptureStderr();
  LogMessage(&logger, "x.cpp", 3, LOG_WARN, "to stderr");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARN  | to stderr [x.cpp:3]\n"), std::string::npos) << err;
}

TEST(Logger, UnopenableFileReturnsMinusTenAndStaysSilent) {
  Logger logger;
  EXPECT_EQ(logger.Open("/nonexistent-folder-hix/x.log", LOG_DEBUG, false), -10);
  EXPECT_FALSE(logger.Accepts(LOG_FATAL));
  ::testing::internal::CaptureStderr();
  LogMessage(&logger, "x.cpp", 3, LOG_FATAL, "dropped");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Logger, ReopenAppendsOrTruncates) {
  LogFile file;
  {
    Logger logger;
    ASSERT_EQ(logger.Open(file.path().c_str(), LOG_DEBUG, false), 0);
    LogMessage(&logger, "a.cpp", 1, LOG_INFO, "one");
    ASSERT_EQ(logger.Open(file.path().c_str(), LOG_DEBUG, true), 0);  // closes the first file
    LogMessage(&logger, "a.cpp", 2, LOG_INFO, "two");
  }
  EXPECT_EQ(file.Lines().size(), 2u);
  Logger logger;
  ASSERT_EQ(logger.Open(file.path().c_str(), LOG_DEBUG, false), 0);
  LogMessage(&logger, "a.cpp", 3, LOG_INFO, "three");
  const auto lines = file.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("three"), std::string::npos);
}

TEST(Logger, ThreadsWriteWholeLines) {
  LogFile file;
  Logger logger;
  ASSERT_EQ(logger.Open(file.path().c_str(), LOG_DEBUG, false), 0);
  const std::string payload(300, 'z');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) LogMessage(&logger, "t.cpp", t, LOG_INFO, "%d-%d %s", t, i, payload.c_str());
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = file.Lines();
  ASSERT_EQ(lines.size(), 8u * 200u);
  const std::regex whole(R"(\d\d:\d\d:\d\d\.\d\d\d INFO  \| (\d)-\d+ z{300} \[t\.cpp:(\d)\])");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    EXPECT_EQ(m[1].str(), m[2].str());
  }
}

TEST(LogBanner, BeginLinesAndWindowsVersion) {
  LogFile file;
  Logger logger;
  ASSERT_EQ(logger.Open(file.path().c_str(), LOG_INFO, false), 0);
  plat::win::OsVersionInfo xp;
  xp.major = 5;
  xp.minor = 1;
  xp.build = 2600;
  xp.servicePack = L"Service Pack 3";
  plat::win::SetOsVersionOverride(xp);
  LogBanner::WriteBegin(&logger);
  plat::win::SetOsVersionOverride(std::nullopt);
  LogBanner::WriteBegin(&logger);
  plat::win::ClearOsVersionOverride();
  LogBanner::WriteEnd(&logger);
  const auto lines = file.Lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_NE(lines[0].find("| ======== Begin HixClient Log ======== ["), std::string::npos);
  EXPECT_NE(lines[1].find("| Hix Client SDK Version: 110715 ["), std::string::npos);
  EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"(\| This program is compiled on [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d \[)")))
      << lines[2];
  EXPECT_TRUE(std::regex_search(lines[3], std::regex(R"(\| This log file is created on \d{4}/\d\d/\d\d \[)"))) << lines[3];
  EXPECT_NE(lines[4].find("INFO  | Windows version: 5.1.2600 2 Service Pack 3 ["), std::string::npos) << lines[4];
  EXPECT_NE(lines[9].find("NOTICE| SetLog GetVersionEx failed ["), std::string::npos) << lines[9];
  EXPECT_NE(lines[10].find("| ======== End HixClient Log ======== ["), std::string::npos);
}

}  // namespace
