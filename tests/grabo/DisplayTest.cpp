// Display functions: state kept by the layer, display modes through a backend,
// and the settings file shared between processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "TempDir.h"
#include "platform/grabo/DisplayBackend.h"
#include "platform/grabo/GraboPP.h"

namespace {

using plat::grabo::DisplayMode;
using plat::grabo::ScriptedDisplayBackend;

// Runs the probe program (a separate process binding the functions by name) and returns its output.
std::string Probe(const std::string& env, const std::string& args) {
  const char* bin = std::getenv("HIX_BIN_DIR");
  std::string cmd = env + " " + std::string(bin != nullptr ? bin : ".") + "/../tests/grabo_probe " + args;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> buf{};
  while (pipe && fgets(buf.data(), buf.size(), pipe.get()) != nullptr) out += buf.data();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.Ok());
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ASSERT_TRUE(backend.LoadText("mode 1920 1080 32\nmode 1280 720 32\nmode 1024 768 32\n"));
    plat::grabo::ResetDisplayState();
    previous = plat::grabo::SetDisplayBackend(owned);
  }
  void TearDown() override {
    plat::grabo::SetDisplayBackend(previous);
    plat::grabo::ResetDisplayState();
  }
  hixtest::TempDir temp{"grabo-display"};
  const std::string dir = temp.path();
  std::shared_ptr<ScriptedDisplayBackend> owned = std::make_shared<ScriptedDisplayBackend>();
  ScriptedDisplayBackend& backend = *owned;
  std::shared_ptr<plat::grabo::DisplayBackend> previous;
};

TEST_F(DisplayTest, ModeSwitchesGoThroughTheBackendAndAreRestored) {
  int l = -1, w = 0, h = 0, b = 0;
  ASSERT_TRUE(QueryDisplaySetting(&l, &w, &h, &b));
  EXPECT_EQ(l, 0);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(b, 32);

  EXPECT_TRUE(SetDisplay(5, 1024, 768, 32));
  ASSERT_EQ(backend.applied.size(), 1u);
  EXPECT_EQ(backend.applied[0], (DisplayMode{1024, 768, 32}));
  ASSERT_TRUE(QueryDisplaySetting(&l, &w, &h, &b));
  EXPECT_EQ(l, 5);
  EXPECT_EQ(w, 1024);

  // Bits 0 keep the depth; a second switch still restores to the first mode.
  EXPECT_EQ(SetDisplayEx(0, 1280, 720, 0, 1), 0);
  EXPECT_EQ(backend.current, (DisplayMode{1280, 720, 32}));
  EXPECT_NE(RestoreAllDispSetting(), 0);
  EXPECT_EQ(backend.current, (DisplayMode{1920, 1080, 32}));
}

TEST_F(DisplayTest, SwitchesThatCannotBeMadeFailAndOnesThatChangeNothingSucceed) {
  struct Case {
    int level, w, h, bits;
    bool ok;
  } cases[] = {
      {0, 1920, 1080, 32, true},   // already so: nothing to switch
      {0, 800, 600, 32, false},    // not offered
      {0, 1024, 768, 16, false},   // the depth of a running X server stays
      {6, 1024, 768, 32, false},   // no such acceleration level
      {3, 1920, 1080, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetDisplay(c.level, c.w, c.h, c.bits), c.ok) << c.w << "x" << c.h << "x" << c.bits << " l" << c.level;
    EXPECT_EQ(SetDisplayEx(c.level, c.w, c.h, c.bits, 1) == 0, c.ok);
  }
  EXPECT_TRUE(backend.applied.empty());
  backend.failApply = true;
  EXPECT_FALSE(SetDisplay(0, 1024, 768, 32));
  backend.readable = false;
  int l, w, h, b;
  EXPECT_FALSE(QueryDisplaySetting(&l, &w, &h, &b));
}

TEST_F(DisplayTest, AccelerationCompositionAndUacAreKeptAndRestored) {
  EXPECT_EQ(GetAccel(), 0);
  BackupAccel();
  EXPECT_NE(SetAccel(5), 0);
  EXPECT_EQ(GetAccel(), 5);
  EXPECT_EQ(SetAccel(7), 0);
  RestoreAccel();
  EXPECT_EQ(GetAccel(), 0);

  EXPECT_EQ(GetComposition(), 1);
  BackupComposition();
  EXPECT_TRUE(SetComposition(false));
  EXPECT_EQ(GetComposition(), 0);
  BackupUAC();
  SetUAC(0, 0);
  SetAccel(5);
  BackupAccel();
  SetAccel(0);
  RestoreAllDispSetting();
  EXPECT_EQ(GetComposition(), 1);
  EXPECT_EQ(GetAccel(), 5);
}

TEST_F(DisplayTest, DefaultResolutionAndPolicyWrittenByOneProcessAreReadByAnother) {
  const std::string env = "XDG_CONFIG_HOME='" + dir + "'";
  EXPECT_EQ(Probe(env, "get-default"), "-1 -1");  // nothing stored: the receiver decides
  EXPECT_EQ(Probe(env, "get-policy"), "0 0 0");
  EXPECT_EQ(Probe(env, "set-default 1024 768"), "1");
  EXPECT_EQ(Probe(env, "set-policy 1 0 1"), "0");
  EXPECT_EQ(Probe(env, "get-default"), "1024 768");
  EXPECT_EQ(Probe(env, "get-policy"), "1 0 1");
  // And by this process, through the linked library.
  int w = 0, h = 0;
  GetDefaultResolution(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_NE(SetDefaultResolution(-1, -1), 0);
  EXPECT_EQ(Probe(env, "get-default"), "-1 -1");
  EXPECT_EQ(Probe(env, "get-policy"), "1 0 1");  // the other keys stay
  // Somewhere else, nothing.
  EXPECT_EQ(Probe("XDG_CONFIG_HOME='" + dir + "/other'", "get-default"), "-1 -1");
}

TEST_F(DisplayTest, ABoundProgramSwitchesThroughTheScriptedDisplay) {
  const std::string script = dir + "/display.txt";
  const std::string record = dir + "/applied.txt";
  std::ofstream(script) << "mode 1366 768 32\nmode 1024 768 32\nrecord " << record << "\n";
  const std::string env = "HIX_GRABO_DISPLAY_SCRIPT='" + script + "'";
  EXPECT_EQ(Probe(env, "query"), "1 0 1366 768 32");
  EXPECT_EQ(Probe(env, "set-display 5 1024 768 32"), "1 5 1024 768 32");
  EXPECT_EQ(Probe(env, "set-display 0 640 480 32"), "0 0 1366 768 32");
  EXPECT_EQ(Probe(env, "composition 0"), "1 0");
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "apply 1024 768 32");
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
