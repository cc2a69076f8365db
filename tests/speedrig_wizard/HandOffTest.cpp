// The hand-on at the wizard's close against a program folder of the test's
// own: the network-setup stand-in (which notes its start) and a recording
// program; ".\Log.ini" is read back with Python's configparser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../platform_win/TempHome.h"
#include "ChildProcess.h"
#include "HandOff.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Module.h"
#include "platform/win/StartRecord.h"

using speedrig::RunHandOff;

namespace {

class HandOff : public ::testing::Test {
 protected:
  hixtest::TempHome home;
  std::string program, work, starts;

  void SetUp() override {
    const char* bin = std::getenv("HIX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    program = home.Folder("program");
    work = home.Folder("work");
    starts = home.Root() + "/starts.log";
    std::filesystem::copy_file(std::string(bin) + "/Tesk.exe", program + "/Tesk.exe");
    // A program that notes its start as the stand-ins do, by its own name.
    hixtest::WriteText(program + "/Notes.exe",
                       "#!/bin/sh\nprintf 'Notes.exe\\t%s\\n' \"$(pwd)\" >> \"$" +
                           std::string(plat::win::kStartsLogVariable) + "\"\n");
    ::chmod((program + "/Notes.exe").c_str(), 0755);
    hixtest::WriteText(home.Root() + "/Notes.exe", "#!/bin/sh\necho planted >> \"$NORVU_STARTS_LOG\"\n");
    ::chmod((home.Root() + "/Notes.exe").c_str(), 0755);
    plat::win::SetProgramFolder(program);
    ::setenv(plat::win::kStartsLogVariable, starts.c_str(), 1);
    ASSERT_TRUE(plat::win::SetCurrentFolder(work));
  }
  void TearDown() override {
    ::unsetenv(plat::win::kStartsLogVariable);
    plat::win::SetProgramFolder("");
  }
  std::string Flags() { return hixtest::IniByConfigParser(work + "/Log.ini", home.Root() + "/flags.txt", " "); }
  std::vector<std::string> Started() {
    std::vector<std::string> names;
    std::istringstream in(hixtest::ReadText(starts));
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find('\t')));
    return names;
  }
};

TEST_F(HandOff, StartsTheNextProgramOfTheChainAndNotesItsOwnRun) {
  struct Case {
    const char* ini;
    std::vector<std::string> started;
    const char* flags;
    const char* why;
  };
  const Case cases[] = {
      {"[FLOW]\nSRLaunchedByClient=1\n", {"Tesk.exe"},
       "FLOW.SRLaunchedByClient=0 FLOW.SRToolDone=1 FLOW.TeskDone=1 FLOW.TeskLaunchedByClient=1",
       "network setup has not run: it is started (and notes that it ran)"},
      {"[FLOW]\nSRLaunchedByClient=1\nTeskDone=1\n[LOG]\nAppName=Notes\n", {"Notes.exe"},
       "FLOW.SRLaunchedByClient=0 FLOW.SRToolDone=1 FLOW.TeskDone=1 LOG.AppName=Notes",
       "network setup ran: the program AppName names, from the program folder"},
      {"[FLOW]\nSRLaunchedByClient=1\nTeskDone=1\n[LOG]\nAppName=\n", {},
       "FLOW.SRLaunchedByClient=0 FLOW.SRToolDone=1 FLOW.TeskDone=1 LOG.AppName=",
       "an empty AppName starts nothing, silently"},
      {"[FLOW]\nSRLaunchedByClient=1\nTeskDone=1\n[LOG]\nAppName=../Notes\n", {},
       "FLOW.SRLaunchedByClient=0 FLOW.SRToolDone=1 FLOW.TeskDone=1 LOG.AppName=../Notes",
       "a name that leaves the program folder is refused"},
      {"[FLOW]\nSRLaunchedByClient=0\n", {}, "FLOW.SRLaunchedByClient=0 FLOW.SRToolDone=1",
       "not started by the sender: nothing is started, the flags are still written"},
      {"", {}, "FLOW.SRLaunchedByClient=0 FLOW.SRToolDone=1", "no file: it is made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(starts);
    std::filesystem::remove(work + "/Log.ini");
    if (*c.ini != '\0') hixtest::WriteText(work + "/Log.ini", c.ini);
    RunHandOff();
    if (!c.started.empty()) {
      ASSERT_TRUE(hixtest::WaitFor([&] { return Started().size() == c.started.size(); }, 20000));
    }
    if (c.started == std::vector<std::string>{"Tesk.exe"}) {
      ASSERT_TRUE(hixtest::WaitFor([&] { return Flags().find("TeskDone=1") != std::string::npos; }, 20000));
    }
    EXPECT_EQ(Started(), c.started);
    EXPECT_EQ(Flags(), c.flags);
  }
  EXPECT_TRUE(speedrig::IsBareProgramName("Norvu"));
  EXPECT_FALSE(speedrig::IsBareProgramName("sub/Norvu"));
  EXPECT_FALSE(speedrig::IsBareProgramName(".."));
  EXPECT_FALSE(speedrig::IsBareProgramName(""));
}

}  // namespace
