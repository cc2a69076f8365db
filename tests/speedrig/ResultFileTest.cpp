// The result file as Python's configparser reads it, the saved result read
// back, and the resolution choice handed to the capture library.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "../platform_win/TempHome.h"
#include "ResultFile.h"
#include "platform/grabo/GraboPP.h"
#include "platform/win/FileSystem.h"

namespace {

using speedrig::BenchmarkResult;

const char* const kNative = "Determined by the Remoting Device";
const char* const kLower = "Lower the Resolution to increase the speed";

// The keys of "BenchMark" in file order, as Python reads them.
std::string KeysByPython(const hixtest::TempHome& home) {
  const std::string out = home.Root() + "/keys.txt";
  const char* script = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
with open(sys.argv[2], 'w') as f:
    f.write(' '.join(k + '=' + v for k, v in c['BenchMark'].items()))
)";
  if (hixtest::RunPython(script, {speedrig::ResultFilePath(), out}) != 0) return "python failed";
  return hixtest::ReadText(out);
}

std::string ProbeDefault() {
  const char* bin = std::getenv("HIX_BIN_DIR");
  const std::string cmd = std::string(bin != nullptr ? bin : ".") + "/../tests/grabo_probe get-default";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::array<char, 64> buf{};
  std::string out = pipe && fgets(buf.data(), buf.size(), pipe.get()) != nullptr ? buf.data() : "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

BenchmarkResult Scored() {
  BenchmarkResult r;
  r.EncodeCapacity = 3;
  r.CaptureCapacity = 4;
  r.OverallCapacity = 3;
  r.SDW = 800;
  r.SDH = 600;
  r.RRW = -1;
  r.RRH = -1;
  return r;
}

TEST(ResultFile, FinishWritesTheTenKeysInOrder) {
  hixtest::TempHome home;
  EXPECT_FALSE(speedrig::IsTestedBefore());
  EXPECT_EQ(speedrig::GetDataFolder(), home.Data() + "/Speedrig");
  const BenchmarkResult r = Scored();
  const speedrig::ResolutionChoice choice = speedrig::ApplyResolutionChoice(std::string(" ") + kNative, kNative, r);
  EXPECT_EQ(choice.width, -1);
  EXPECT_EQ(choice.height, -1);
  EXPECT_EQ(ProbeDefault(), "-1 -1");
  speedrig::SaveResult(r, choice);
  EXPECT_TRUE(speedrig::IsTestedBefore());
  EXPECT_EQ(KeysByPython(home),
            "CPU=3 Graphic=4 Overall=3 SDW=800 SDH=600 UserSelectedW=-1 UserSelectedH=-1 RRW=-1 RRH=-1 Poor=False");
}

TEST(ResultFile, TheLowerEntryStoresTheNearestModeAndASecondVisitKeepsIt) {
  hixtest::TempHome home;
  BenchmarkResult r = Scored();
  const speedrig::ResolutionChoice lower = speedrig::ApplyResolutionChoice(std::string(" ") + kLower, kNative, r);
  EXPECT_EQ(lower.width, 800);
  EXPECT_EQ(lower.height, 600);
  EXPECT_EQ(ProbeDefault(), "800 600");
  speedrig::SaveResult(r, lower);

  // The tested-before page's second choice: the last choice comes back as the recommendation.
  BenchmarkResult again;
  SetBenchmarkSetting(0, 1, 0);
  speedrig::LoadSavedResult(again, speedrig::kOsKindVistaOrSeven);
  EXPECT_EQ(again.EncodeCapacity, 3);
  EXPECT_EQ(again.CaptureCapacity, 4);
  EXPECT_EQ(again.OverallCapacity, 3);
  EXPECT_EQ(again.RRW, 800);
  EXPECT_EQ(again.RRH, 600);
  EXPECT_EQ(again.CanStay, 0) << "composition is turned off";
  speedrig::SaveResult(again, lower);
  EXPECT_EQ(KeysByPython(home),
            "CPU=3 Graphic=4 Overall=3 SDW=800 SDH=600 UserSelectedW=800 UserSelectedH=600 RRW=800 RRH=600 Poor=True");
}

TEST(ResultFile, CanStayFollowsThePolicyBitOfTheWindowsVersion) {
  hixtest::TempHome home;
  struct Case {
    uint8_t a, b;
    int osKind;
    int canStay;
  } cases[] = {{0, 0, 13, 1}, {1, 0, 13, 1}, {0, 1, 13, 0}, {0, 1, 11, 1}, {1, 0, 11, 0}, {1, 0, 9, 0}};
  for (const Case& c : cases) {
    SetBenchmarkSetting(c.a, c.b, 0);
    BenchmarkResult r;
    speedrig::LoadSavedResult(r, c.osKind);
    EXPECT_EQ(r.CanStay, c.canStay) << "a " << int(c.a) << " b " << int(c.b) << " OsKind " << c.osKind;
  }
}

TEST(ResultFile, MissingKeysReadAsZero) {
  hixtest::TempHome home;
  hixtest::WriteText(speedrig::ResultFilePath(), "[BenchMark]\nOverall=2\nUserSelectedW=-1\n");
  EXPECT_TRUE(speedrig::IsTestedBefore());
  BenchmarkResult r;
  speedrig::LoadSavedResult(r, speedrig::kOsKindVistaOrSeven);
  EXPECT_EQ(r.OverallCapacity, 2);
  EXPECT_EQ(r.EncodeCapacity, 0);
  EXPECT_EQ(r.SDW, 0);
  EXPECT_EQ(r.RRW, -1);
  EXPECT_EQ(r.RRH, 0);
}

}  // namespace
