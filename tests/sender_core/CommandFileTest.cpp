// The command file from both ends: what the writer puts on disk for each
// command line, byte for byte, and what the reader gets back from those
// bytes; the reader's line rules; the checks of addresses and codes; the
// default user name; and the executor's handling of the file itself (the
// automation flag, a missing or unknown action, the file gone once read).
// Nothing here reaches a receiver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "../platform_win/TempHome.h"
#include "Automation.h"
#include "AutomationWindowFake.h"
#include "CommandFile.h"
#include "MainApp.h"
#include "TempDir.h"
#include "UserName.h"
#include "platform/win/Text.h"

using namespace sender;
using plat::win::ToNarrow;
using plat::win::ToWide;

using hixtest::Slurp;

namespace {

std::string Written(const std::string& path, const std::wstring& commandLine, int* result = nullptr) {
  {
    CommandFileStream s;
    OpenCommandFileStream(s, ToWide(path), kCommandFileWrite);
    const int r = WriteCommandFile(s, commandLine);
    if (result != nullptr) *result = r;
  }
  return Slurp(path);
}

using Lines = std::vector<std::pair<const wchar_t*, std::wstring>>;

// Reads the keys in order, as the executor does.
Lines ReadBack(const std::string& path, const Lines& keys) {
  CommandFileStream s;
  OpenCommandFileStream(s, ToWide(path), kCommandFileRead);
  Lines out;
  for (const auto& k : keys) out.emplace_back(k.first, ReadCommandFileValue(s, k.first));
  return out;
}

struct RoundTrip {
  const wchar_t* line;
  int result;
  const char* bytes;  // on disk
  Lines read;         // key and the value read back, in the file's order
  const char* why;
};

const std::wstring kOddPath = L"/home/\u0437\u043e\u044f/\u6620\u753b \u2460.mp4";

const RoundTrip kRoundTrips[] = {
    {L"-C 10.0.0.5 1234", 1, "Action=Login\r\nIP=10.0.0.5\r\nLoginCode=1234",
     {{L"Action=", L"Login"}, {L"IP=", L"10.0.0.5"}, {L"LoginCode=", L"1234"}},
     "address and code, CR LF, none at the end"},
    {L"-C 10.0.0.5 -c 1234", 1, "Action=Login\r\nIP=10.0.0.5\r\nLoginCode=-c",
     {{L"Action=", L"Login"}, {L"IP=", L"10.0.0.5"}, {L"LoginCode=", L"-c"}},
     "the token behind the address, whatever it is"},
    {L"-C", 1, "Action=Login\r\nIP=\r\nLoginCode=", {{L"Action=", L"Login"}, {L"IP=", L""}, {L"LoginCode=", L""}},
     "missing values are empty"},
    {L"-P 10.0.0.5 -o 3", 1, "Action=Presentation\r\nIP=10.0.0.5\r\nID=3\r\nName=\r\nLoginCode=",
     {{L"Action=", L"Presentation"}, {L"IP=", L"10.0.0.5"}, {L"ID=", L"3"}, {L"Name=", L""}, {L"LoginCode=", L""}},
     "the quarter"},
    {L"-P 10.0.0.5 -u anna -c 0042 -o 2", 1,
     "Action=Presentation\r\nIP=10.0.0.5\r\nID=2\r\nName=anna\r\nLoginCode=0042",
     {{L"Action=", L"Presentation"}, {L"IP=", L"10.0.0.5"}, {L"ID=", L"2"}, {L"Name=", L"anna"},
      {L"LoginCode=", L"0042"}},
     "options anywhere"},
    {L"-P 10.0.0.5 -o", 1, "Action=Presentation\r\nIP=10.0.0.5\r\nID=\r\nName=\r\nLoginCode=",
     {{L"Action=", L"Presentation"}, {L"IP=", L"10.0.0.5"}, {L"ID=", L""}, {L"Name=", L""}, {L"LoginCode=", L""}},
     "-o at the end: no quarter"},
    {L"-V 10.0.0.5 \"/home/a/my film.mp4\" -u bob", 1,
     "Action=Video\r\nIP=10.0.0.5\r\nPath=/home/a/my film.mp4\r\nName=bob\r\nLoginCode=",
     {{L"Action=", L"Video"}, {L"IP=", L"10.0.0.5"}, {L"Path=", L"/home/a/my film.mp4"}, {L"Name=", L"bob"},
      {L"LoginCode=", L""}},
     "a quoted path keeps its blank"},
    {L"-V 10.0.0.5 /tmp/a.mp4", 1, "Action=Video\r\nIP=10.0.0.5\r\nPath=/tmp/a.mp4\r\nName=\r\nLoginCode=",
     {{L"Action=", L"Video"}, {L"IP=", L"10.0.0.5"}, {L"Path=", L"/tmp/a.mp4"}, {L"Name=", L""}, {L"LoginCode=", L""}},
     "a plain path"},
    {L"-V 10.0.0.5 \"/home/\u0437\u043e\u044f/\u6620\u753b \u2460.mp4\" -u \u00e9mile -c 1234", 1,
     "Action=Video\r\nIP=10.0.0.5\r\nPath=/home/\xd0\xb7\xd0\xbe\xd1\x8f/\xe6\x98\xa0\xe7\x94\xbb \xe2\x91\xa0.mp4\r\n"
     "Name=\xc3\xa9mile\r\nLoginCode=1234",
     {{L"Action=", L"Video"}, {L"IP=", L"10.0.0.5"}, {L"Path=", kOddPath}, {L"Name=", L"\u00e9mile"},
      {L"LoginCode=", L"1234"}},
     "a path and a name outside Latin-1 go as UTF-8 and come back whole"},
    {L"-X 10.0.0.5", 1, "Action=Stop\r\nIP=10.0.0.5", {{L"Action=", L"Stop"}, {L"IP=", L"10.0.0.5"}}, "stop"},
    {L"-F 10.0.0.5", 1, "Action=Pause\r\nIP=10.0.0.5", {{L"Action=", L"Pause"}, {L"IP=", L"10.0.0.5"}}, "pause"},
    {L"-A", 1, "Action=StopAll", {{L"Action=", L"StopAll"}}, "stop all"},
    {L"-K", 1, "Action=Exit", {{L"Action=", L"Exit"}}, "exit"},
    {L"-K -X 10.0.0.5 -C 1.2.3.4 5555", 1, "Action=Login\r\nIP=1.2.3.4\r\nLoginCode=5555",
     {{L"Action=", L"Login"}, {L"IP=", L"1.2.3.4"}, {L"LoginCode=", L"5555"}}, "-C before the others"},
    {L"CreateFireWall", -1, "", {{L"Action=", L""}}, "no option: nothing written, an empty action read"},
    {L"-c 1234 -k", -1, "", {{L"Action=", L""}}, "options are case-sensitive"},
};

TEST(CommandFile, EveryActionIsWrittenWithCrLfAndReadBackAsItWasGiven) {
  hixtest::TempDir dir("hix-cmdfile");
  const std::string path = dir.path() + "/commandline.txt";
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.why);
    int result = 0;
    EXPECT_EQ(Written(path, c.line, &result), c.bytes);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ReadBack(path, c.read), c.read);
    // Past the last line the reader has nothing more.
    Lines more = c.read;
    more.emplace_back(L"IP=", L"");
    EXPECT_EQ(ReadBack(path, more).back().second, L"");
  }
}

TEST(CommandFile, TheFileIsTheUsersAloneAndAnOlderLooserOneIsNarrowed) {
  hixtest::TempDir dir("hix-cmdfile");
  const std::string path = dir.path() + "/commandline.txt";
  std::ofstream(path) << "old";
  ::chmod(path.c_str(), 0644);
  Written(path, L"-C 10.0.0.5 1234");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds a login code";
  std::filesystem::remove(path);
  Written(path, L"-A");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CommandFileStream missing;
  OpenCommandFileStream(missing, ToWide(dir.path() + "/none/x.txt"), kCommandFileWrite);
  EXPECT_TRUE(missing.Fail());
}

TEST(CommandFile, EachReadTakesOneLineFoundOrNot) {
  hixtest::TempDir dir("hix-cmdfile");
  const std::string longValue(1500, 'x');
  const std::string path = dir.Save(
      "Action=Login\r\nLoginCode=1234\r\nIP=a=IP=b\nName=" + longValue + "\r\nID=7\r\nPath=\xff\xfe", "f.txt");
  CommandFileStream s;
  OpenCommandFileStream(s, ToWide(path), kCommandFileRead);
  ASSERT_FALSE(s.Fail());
  EXPECT_EQ(ReadCommandFileValue(s, L"Action="), L"Login");
  EXPECT_EQ(ReadCommandFileValue(s, L"IP="), L"") << "not in this line, and the line is gone";
  EXPECT_EQ(ReadCommandFileValue(s, L"IP="), L"a=IP=b") << "behind the first occurrence; a bare LF ends a line too";
  const std::wstring cut = ReadCommandFileValue(s, L"Name=");
  EXPECT_EQ(cut, std::wstring(kCommandLineMaxChars - 5, L'x')) << "the line is cut at the limit";
  EXPECT_EQ(ReadCommandFileValue(s, L"ID="), L"7") << "the rest of the long line was skipped";
  EXPECT_EQ(ReadCommandFileValue(s, L"Path="), L"\uFFFD\uFFFD") << "bytes that are not UTF-8";
  EXPECT_EQ(ReadCommandFileValue(s, L"Path="), L"");

  CommandFileStream none;
  OpenCommandFileStream(none, ToWide(dir.path() + "/missing.txt"), kCommandFileRead);
  EXPECT_TRUE(none.Fail());
  EXPECT_EQ(ReadCommandFileValue(none, L"Action="), L"") << "a missing file reads as an empty action";
}

TEST(CommandFile, ArgumentsAreJoinedByBlanksAndOneWithABlankIsQuoted) {
  const char* argv[] = {"Norvu", "-V", "10.0.0.5", "/home/a/my film.mp4", "-u", "bob"};
  EXPECT_EQ(JoinCommandLine(6, argv), L"-V 10.0.0.5 \"/home/a/my film.mp4\" -u bob");
  EXPECT_EQ(JoinCommandLine(1, argv), L"");
  const char* fw[] = {"Norvu", "CreateFireWall"};
  EXPECT_EQ(JoinCommandLine(2, fw), L"CreateFireWall");
}

// ---- the checks ----

TEST(AutomationChecks, AddressesAreFourPlainDecimalPartsBelow256) {
  const struct {
    const wchar_t* text;
    bool valid;
    const char* why;
  } cases[] = {
      {L"10.0.0.5", true, "plain"},
      {L"0.0.0.0", true, "single zeros are no leading zeros"},
      {L"255.255.255.255", true, "the largest parts"},
      {L"192.168.100.9", true, "three digits"},
      {L"10.0.0.05", false, "a leading zero on two digits"},
      {L"10.0.0.005", false, "and on three"},
      {L"010.0.0.5", false, "in the first part too"},
      {L"10.0.0.256", false, "256"},
      {L"10.0.0.1000", false, "four digits"},
      {L"10.0.0", false, "three parts"},
      {L"10.0.0.5.6", false, "five parts"},
      {L"10..0.5", false, "an empty part"},
      {L"10.0.0.", false, "an empty last part"},
      {L".10.0.0", false, "an empty first part"},
      {L"10.0.0.5 ", false, "a trailing blank"},
      {L" 10.0.0.5", false, "a leading blank"},
      {L"10.0.0.x", false, "a letter"},
      {L"10.0.0.-1", false, "a sign"},
      {L"10.0.0.\u0665", false, "a digit of another script"},
      {L"", false, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidIPv4Text(c.text), c.valid) << c.why;
}

TEST(AutomationChecks, ACodeIsEmptyOrFourDigits) {
  const struct {
    const wchar_t* code;
    bool valid;
    const char* why;
  } cases[] = {
      {L"", true, "empty: the receiver may take its default code"},
      {L"1234", true, "four digits"},
      {L"0000", true, "zeros"},
      {L"123", false, "three digits"},
      {L"12345", false, "five"},
      {L"12a4", false, "a letter"},
      {L"-c", false, "an option taken for the code"},
      {L"12 4", false, "a blank"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidLoginCode(c.code), c.valid) << c.why;
}

// Sets or clears an environment variable for one scope.
class EnvValue {
 public:
  EnvValue(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvValue() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(AutomationChecks, TheDefaultUserNameIsUsernameThenUserThenTheAccount) {
  {
    EnvValue a(kUserNameVariable, "anna");
    EnvValue b(kUserVariable, "bob");
    EXPECT_EQ(DefaultUserName(), L"anna");
  }
  {
    EnvValue a(kUserNameVariable, "");
    EnvValue b(kUserVariable, "b\xc3\xb6rje");
    EXPECT_EQ(DefaultUserName(), L"b\u00f6rje") << "an empty USERNAME names nobody";
  }
  {
    EnvValue a(kUserNameVariable, nullptr);
    EnvValue b(kUserVariable, nullptr);
    // The password database as Python reads it.
    hixtest::TempDir dir("hix-account");
    const std::string out = dir.path() + "/name";
    ASSERT_EQ(hixtest::RunPython("import os, pwd, sys\nopen(sys.argv[1], 'w').write(pwd.getpwuid(os.getuid()).pw_name)",
                                 {out}),
              0);
    EXPECT_EQ(ToNarrow(DefaultUserName()), Slurp(out));
    EXPECT_FALSE(Slurp(out).empty());
  }
}

// ---- the executor and the file ----

class CommandFileRun : public ::testing::Test {
 protected:
  hixtest::TempHome home;
  automationtest::FakeWindow window;

  std::string File() const { return ToNarrow(CommandFilePath()); }
  void Leave(const std::wstring& commandLine) { automationtest::LeaveCommandFile(commandLine); }
};

TEST_F(CommandFileRun, TheFileIsReadOnceAndThenGone) {
  for (const wchar_t* line : {L"-A", L"-X 10.0.0.5", L"-C 10.0.0.05 1234"}) {
    Leave(line);
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ProcessCommandFile(window);
    EXPECT_FALSE(std::filesystem::exists(File())) << ToNarrow(line);
  }
  // An action of another letter case is no action, and is removed all the same.
  std::filesystem::create_directories(std::filesystem::path(File()).parent_path());
  std::ofstream(File(), std::ios::binary) << "Action=exit";
  ProcessCommandFile(window);
  EXPECT_FALSE(std::filesystem::exists(File()));
  EXPECT_TRUE(window.Exits().empty());
  // Exit without connections still asks the window to exit.
  Leave(L"-K");
  ProcessCommandFile(window);
  EXPECT_EQ(window.Exits(), (std::vector<std::vector<int>>{{}}));
  EXPECT_TRUE(window.connections.empty());
  EXPECT_TRUE(window.Seen().empty());
}

// The window's own connection stops passing its receiver's stop-video event
// once the command file has run, even a missing one.
TEST_F(CommandFileRun, TheAutomationFlagSilencesTheOwnConnectionsStopVideo) {
  CQLHixClientEx own;
  window.own = &own;
  own.SetOwner(&window, "CQLinMainDlg");
  const uint8_t data[4] = {0, 0, 0, 0};
  own.OnStopVideo(data, sizeof data);
  EXPECT_EQ(window.Seen(), (std::vector<std::string>{"own OnStopVideo"}));
  EXPECT_FALSE(window.flag);
  ASSERT_FALSE(std::filesystem::exists(File()));
  ProcessCommandFile(window);
  EXPECT_TRUE(window.flag);
  own.OnStopVideo(data, sizeof data);
  own.OnStopPlayImage(0);
  EXPECT_EQ(window.Seen(), (std::vector<std::string>{"own OnStopVideo", "own OnStopPlayImage"}))
      << "only the stop-video event is held back";
  own.SetOwner(nullptr, "");
}

}  // namespace
