#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>

#include "LogCapture.h"
#include "QLErrorHandler.h"
#include "platform/win/Text.h"

namespace {

class Handler : public QLErrorHandler {};

struct RenderCase {
  friend void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  int code;
  std::wstring arg1;
  std::wstring arg2;
  std::wstring expected;
};

std::wstring SystemText(int code) { return plat::win::ToWide(std::strerror(code)); }

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, RendersTextArgumentsAndLocation) {
  const RenderCase& c = GetParam();
  Handler h;
  h.SetError(c.code, c.arg1.c_str(), c.arg2.c_str(), "C:\\work\\src\\Source.cpp", 1234);
  EXPECT_EQ(h.GetErrorCode(), c.code);
  // A result code (0 or more) keeps the source file of the last error: here there was none.
  const std::wstring location = c.code < 0 ? L" [Source.cpp:1234]" : L" [:1234]";
  EXPECT_EQ(h.GetErrorString(), c.expected + location);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RenderTest,
    ::testing::Values(
        RenderCase{"TableRowWithoutArguments", HIXERR_DISCONNECTED, L"", L"", L"HixClient is disconnected."},
        RenderCase{"TableRowTwoArguments", HIXERR_NO_CONNECTION, L"10.0.0.5", L"3268 389 ",
                   L"No TCP connection could be built to IP:10.0.0.5 Port:3268 389 "},
        RenderCase{"ArgumentsInOrder", HIXERR_CHANGE_VALUE, L"volume", L"7",
                   L"Device returned fail on changing value -> name:volume, value:7"},
        RenderCase{"LoginShowsOnlyStandIn", HIXERR_LOGIN_REJECTED, L"alice", L"xxxx",
                   L"Login rejected. User name = alice, Password = xxxx"},
        RenderCase{"QuotedPath", HIXERR_CREATE_LOG, L"/no/such/x.log", L"",
                   L"Failed to create log file \"/no/such/x.log\""},
        RenderCase{"NonAsciiArgument", HIXERR_OPEN_VIDEO_FILE, L"Gr\u00f6\u00dfe \u65e5\u672c.mp4", L"",
                   L"Can't open video file: Gr\u00f6\u00dfe \u65e5\u672c.mp4"},
        RenderCase{"PercentInArgumentIsText", HIXERR_FILE_MISSING, L"100%s%d.txt", L"",
                   L"File does not exist: 100%s%d.txt"},
        RenderCase{"SystemCodeThenArgument", -ECONNREFUSED, L" (connect)", L"",
                   SystemText(ECONNREFUSED) + L" (connect)"},
        RenderCase{"SystemCodeWithoutText", -99999, L"only the argument", L"", L"only the argument"},
        RenderCase{"ZeroIsOk", 0, L"ignored", L"", L"OK"},
        RenderCase{"PositiveResultIsOk", 17, L"", L"", L"OK"}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(ErrorHandler, TableHasEveryFamilyAndEndsWithZeroRow) {
  EXPECT_NE(FindErrorFormat(-6527001), nullptr);
  EXPECT_NE(FindErrorFormat(-6528604), nullptr);
  EXPECT_EQ(FindErrorFormat(-6528003), nullptr);
  EXPECT_EQ(FindErrorFormat(-6528311), nullptr);
  size_t rows = 0;
  while (ErrorCodeTable[rows].format != nullptr) ++rows;
  EXPECT_EQ(ErrorCodeTable[rows].code, 0);
}

TEST(ErrorHandler, LongArgumentIsCutAtTheBufferWithoutFailing) {
  Handler h;
  const std::wstring huge(5000, L'a');
  h.SetError(HIXERR_OPEN_CAPTURE, huge.c_str(), L"", "f.cpp", 1);
  const std::wstring text = h.GetErrorString();
  const std::wstring suffix = L" [f.cpp:1]";
  ASSERT_GT(text.size(), suffix.size());
  EXPECT_EQ(text.size() - suffix.size(), 1023u);
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
}

TEST(ErrorHandler, NewHandlerIsCleanAndLogsNowhere) {
  Handler h;
  EXPECT_EQ(h.GetErrorCode(), 0);
  EXPECT_EQ(h.GetErrorString(), L"OK [:0]");
  ASSERT_NE(h.GetLogger(), nullptr);
  EXPECT_FALSE(h.GetLogger()->Accepts(LOG_FATAL));
}

TEST(ErrorHandler, NegativeCodeIsLoggedAtErrorLevelWithRenderedText) {
  LogFile file;
  Logger logger;
  ASSERT_EQ(logger.Open(file.path().c_str(), LOG_DEBUG, false), 0);
  Handler h;
  h.SetLogger(&logger);
  h.SetError(HIXERR_DISCONNECTED, L"", L"", "dir/F.cpp", 1234);
  h.SetError(0, L"", L"", "dir/G.cpp", 9);  // clearing writes no line
  h.SetError(HIXERR_FILE_MISSING, L"\u00e9t\u00e9.avi", L"", "a\\b\\H.cpp", 7);
  const auto lines = file.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d ERROR \| ErrorCode=-6528306 -> HixClient is disconnected\. \[F\.cpp:1234\])")))
      << lines[0];
  EXPECT_NE(lines[1].find("ErrorCode=-6528325 -> File does not exist: \xc3\xa9t\xc3\xa9.avi [H.cpp:7]"), std::string::npos)
      << lines[1];
}

TEST(ErrorHandler, ClearingKeepsTheSourceFileButTakesTheLine) {
  Handler h;
  h.SetError(HIXERR_DISCONNECTED, L"", L"", "F.cpp", 10);
  h.SetError(0, L"", L"", "G.cpp", 20);
  EXPECT_EQ(h.GetErrorString(), L"OK [F.cpp:20]");
  EXPECT_EQ(h.GetErrorLocation(), L"F.cpp:20");
}

TEST(ErrorHandler, SaveAndRestoreKeepTheFirstCause) {
  Handler h;
  h.SetError(HIXERR_NO_CONNECTION, L"1.2.3.4", L"515 ", "first.cpp", 11);
  const std::wstring first = h.GetErrorString();
  h.SaveError();
  h.SetError(HIXERR_STILL_CLOSING, L"", L"", "cleanup.cpp", 99);
  h.RestoreError();
  EXPECT_EQ(h.GetErrorCode(), HIXERR_NO_CONNECTION);
  EXPECT_EQ(h.GetErrorString(), first);
  EXPECT_EQ(h.GetErrorLocation(), L"first.cpp:11");
}

TEST(ErrorHandler, CopyErrorTakesCodeTextsAndLocation) {
  Handler part, container;
  part.SetError(HIXERR_NO_RESPONSE, L"Login", L"10", "part.cpp", 42);
  container.SetError(HIXERR_DISCONNECTED, L"", L"", "container.cpp", 1);
  container.CopyError(&part);
  EXPECT_EQ(container.GetErrorCode(), HIXERR_NO_RESPONSE);
  EXPECT_EQ(container.GetErrorString(), L"Login command failed to receive response packet within 10 seconds. [part.cpp:42]");
}

}  // namespace
