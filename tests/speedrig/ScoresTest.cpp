// Scores from a run's measurements, the capture policy, the thresholds file as
// Python's configparser writes it, and the registry record as Python reads it.
#include <gtest/gtest.h>

#include <string>

#include "../platform_win/TempHome.h"
#include "Scores.h"
#include "platform/win/Registry.h"
#include "platform/win/ShellFolders.h"

namespace {

using speedrig::BenchmarkResult;
using speedrig::CapturePolicy;
using speedrig::ScoreThresholds;

// A speed in pixels per ms that gives exactly this many XGA frames per second.
int32_t XgaSpeed(int fps) { return static_cast<int32_t>((fps * speedrig::kXgaPixels + 999) / 1000); }

struct ScoreCase {
  const char* why;
  int32_t captureSpeed, captureSpeedOff, jpegSpeed, load, loadOff;
  int processors;
  bool windows6;
  int canStay, rrw, capture, encode, overall;
};

TEST(Scores, TableOfEdgeCases) {
  const ScoreCase cases[] = {
      // Level 5 needs enc >= 1.3 x 30 = 39 and 1.3 x est <= 10, that is est <= 7: 3000 / 39 / 11 = 6.99.
      {"level 5 at enc 39 on 11 processors", 1000, XgaSpeed(500), XgaSpeed(39), 10, 10, 11, true, 1, -1, 5, 5, 5},
      {"enc 38 misses levels 3 to 5", 1000, XgaSpeed(500), XgaSpeed(38), 10, 10, 11, true, 1, -1, 5, 2, 2},
      // Level 1 needs only est <= 76: 3000 / 10 / 4 = 75.
      {"est 75 passes level 1", 1000, XgaSpeed(500), XgaSpeed(10), 10, 10, 4, true, 1, -1, 5, 1, 1},
      {"est 100 fails every level", 1000, XgaSpeed(500), XgaSpeed(10), 10, 10, 3, true, 1, -1, 5, 0, 0},
      {"no JPEG speed: est 3000, score 0", 1000, XgaSpeed(500), 0, 10, 10, 8, true, 1, -1, 5, 0, 0},
      {"a JPEG speed below one XGA frame: est 3000, no division by zero", 1000, XgaSpeed(500), 700, 10, 10, 8, true,
       1, -1, 5, 0, 0},
      // CanStay: 46 > 40 + 5 and 46 > 40 gives 0; 45 gives 1.
      {"load 46 against 40: CanStay 0", 1000, XgaSpeed(500), XgaSpeed(39), 46, 40, 11, true, 0, -1, 4, 5, 4},
      {"load 45 against 40: CanStay 1", 1000, XgaSpeed(500), XgaSpeed(39), 45, 40, 11, true, 1, -1, 5, 5, 5},
      {"load 40 against 30: above 35 but not above 40", 1000, XgaSpeed(500), XgaSpeed(39), 40, 30, 11, true, 1, -1, 5, 5, 5},
      // Recommendation: CPULoadingOff 50 gives SDW x SDH, 49 native.
      {"load off 50 recommends 800 x 600", 1000, XgaSpeed(500), XgaSpeed(39), 50, 50, 11, true, 1, 800, 5, 5, 5},
      {"load off 49 recommends native", 1000, XgaSpeed(500), XgaSpeed(39), 49, 49, 11, true, 1, -1, 5, 5, 5},
      // Windows 6: CanStay 1 gives 5 unless the raw capture speed is below 30.
      {"raw capture 29 gives 4", 29, XgaSpeed(500), XgaSpeed(39), 10, 10, 11, true, 1, -1, 4, 5, 4},
      {"raw capture 30 gives 5", 30, XgaSpeed(1), XgaSpeed(39), 10, 10, 11, true, 1, -1, 5, 5, 5},
      {"CanStay 0, off 400: 4", 1000, XgaSpeed(400), XgaSpeed(39), 60, 10, 11, true, 0, -1, 4, 5, 4},
      {"CanStay 0, off 250: 3", 1000, XgaSpeed(250), XgaSpeed(39), 60, 10, 11, true, 0, -1, 3, 5, 3},
      {"CanStay 0, off 100: 2", 1000, XgaSpeed(100), XgaSpeed(39), 60, 10, 11, true, 0, -1, 2, 5, 2},
      {"CanStay 0, off 99: 1", 1000, XgaSpeed(99), XgaSpeed(39), 60, 10, 11, true, 0, -1, 1, 5, 1},
      // Before Windows 6: CanStay 1 looks at the rate with acceleration off, CanStay 0 tops out at 3.
      {"XP CanStay 1, off 399: 4", 10, XgaSpeed(399), XgaSpeed(39), 10, 10, 11, false, 1, -1, 4, 5, 4},
      {"XP CanStay 1, off 400: 5", 10, XgaSpeed(400), XgaSpeed(39), 10, 10, 11, false, 1, -1, 5, 5, 5},
      {"XP CanStay 0, off 500: 3", 1000, XgaSpeed(500), XgaSpeed(39), 60, 10, 11, false, 0, -1, 3, 5, 3},
  };
  const ScoreThresholds defaults;
  for (const ScoreCase& c : cases) {
    BenchmarkResult r;
    r.CaptureSpeed = c.captureSpeed;
    r.CaptureSpeedOff = c.captureSpeedOff;
    r.JpegEncodeSpeed = c.jpegSpeed;
    r.CPULoading = c.load;
    r.CPULoadingOff = c.loadOff;
    r.SDW = 800;
    r.SDH = 600;
    speedrig::CalcBenchmarkScore(r, defaults, c.processors, c.windows6);
    EXPECT_EQ(r.CanStay, c.canStay) << c.why;
    EXPECT_EQ(r.RRW, c.rrw) << c.why;
    EXPECT_EQ(r.RRH, c.rrw == -1 ? -1 : 600) << c.why;
    EXPECT_EQ(r.CaptureCapacity, c.capture) << c.why;
    EXPECT_EQ(r.EncodeCapacity, c.encode) << c.why;
    EXPECT_EQ(r.OverallCapacity, c.overall) << c.why;
  }
}

TEST(Scores, ALaterLevelThatPassesOverridesAFailedOne) {
  ScoreThresholds t;
  t.fps[2] = 1000;  // level 2 out of reach
  BenchmarkResult r;
  r.CaptureSpeed = 1000;
  r.JpegEncodeSpeed = XgaSpeed(39);
  speedrig::CalcBenchmarkScore(r, t, 11, true);
  EXPECT_EQ(r.EncodeCapacity, 5);
}

struct PolicyCase {
  const char* why;
  int32_t capture, captureOff, pixel;
  uint8_t canStay;
  bool windows6;
  CapturePolicy expected;
};

TEST(Scores, FullRunPolicyBits) {
  const PolicyCase cases[] = {
      {"Windows 6, CanStay 1: nothing off", 1000, 1000, 0, 1, true, {0, 0, 0}},
      {"Windows 6, CanStay 0: composition off", 1000, 1000, 0, 0, true, {0, 1, 0}},
      {"XP, CanStay 0: acceleration off", 1000, 1000, 0, 0, false, {1, 0, 0}},
      {"XP, CanStay 1: nothing off", 1000, 1000, 0, 1, false, {0, 0, 0}},
      {"slow capture, fast pixels: c", 149, 149, 151, 1, true, {0, 0, 1}},
      {"capture 150 is not slow", 150, 149, 151, 1, true, {0, 0, 0}},
      {"pixels 150 are not fast", 149, 149, 150, 1, true, {0, 0, 0}},
  };
  for (const PolicyCase& c : cases) {
    BenchmarkResult r;
    r.CaptureSpeed = c.capture;
    r.CaptureSpeedOff = c.captureOff;
    r.GetPixelSpeed = c.pixel;
    r.CanStay = c.canStay;
    const CapturePolicy p = speedrig::FullRunPolicy(r, c.windows6);
    EXPECT_EQ(p.a, c.expected.a) << c.why;
    EXPECT_EQ(p.b, c.expected.b) << c.why;
    EXPECT_EQ(p.c, c.expected.c) << c.why;
  }
}

TEST(Scores, QuickRunPolicyAndRecommendation) {
  BenchmarkResult q;
  q.SDW = 800;
  q.SDH = 600;
  q.CanStay = 1;
  q.CPULoadingOff = 50;
  EXPECT_TRUE(speedrig::ApplyQuickRunPolicy(q, true) == (CapturePolicy{0, 1, 0}));
  EXPECT_EQ(q.CanStay, 0);
  EXPECT_EQ(q.RRW, 800);
  EXPECT_EQ(q.RRH, 600);
  q.CPULoadingOff = 49;
  EXPECT_TRUE(speedrig::ApplyQuickRunPolicy(q, false) == (CapturePolicy{1, 0, 0}));
  EXPECT_EQ(q.RRW, -1);
  EXPECT_EQ(q.RRH, -1);
}

// Python writes the thresholds; keys it leaves out keep their defaults and a
// value that is not a number reads 0, as atoi reads it.
TEST(Scores, ThresholdsFileWrittenByConfigparser) {
  hixtest::TempHome home;
  const std::string ini = home.Root() + "/Benchmark.ini";
  const char* script = R"(
import configparser, sys
c = configparser.ConfigParser()
c.optionxform = str
c['Benchmark'] = {'BenchmarkScore.FPS2': '12', 'BenchmarkScore.FPS5': 'fast',
                  'BenchmarkScore.CPULoading3': '25x', 'BenchmarkScore.CPULoading5': ' 7'}
with open(sys.argv[1], 'w') as f:
    c.write(f)
)";
  ASSERT_EQ(hixtest::RunPython(script, {ini}), 0);
  const ScoreThresholds t = speedrig::ReadScoreThresholds(ini);
  EXPECT_EQ(t.fps[2], 12);
  EXPECT_EQ(t.fps[3], 30) << "missing key: default";
  EXPECT_EQ(t.fps[4], 30);
  EXPECT_EQ(t.fps[5], 0) << "not a number: 0";
  EXPECT_EQ(t.load[2], 50);
  EXPECT_EQ(t.load[3], 25) << "atoi reads the leading number";
  EXPECT_EQ(t.load[4], 20);
  EXPECT_EQ(t.load[5], 7);
  EXPECT_EQ(t.fps[1], 0) << "level 1 is fixed";
  EXPECT_EQ(t.load[1], 100);

  // The default file name is in the current folder.
  plat::win::SetCurrentFolder(home.Root());
  EXPECT_EQ(speedrig::ReadScoreThresholds().fps[2], 12);
  const ScoreThresholds none = speedrig::ReadScoreThresholds(home.Root() + "/missing.ini");
  EXPECT_EQ(none.fps[2], 15);
  EXPECT_EQ(none.load[5], 10);
}

TEST(Scores, RegistryRecordReadBackByPython) {
  hixtest::TempHome home;
  BenchmarkResult r;
  r.CaptureSpeed = 512;
  r.CaptureSpeedOff = -3;  // a failed test is stored as its DWORD
  r.GetPixelSpeed = 77;
  r.JpegEncodeSpeed = 23000;
  r.CPULoading = 41;
  r.CPULoadingOff = 12;
  r.CaptureCapacity = 4;
  r.EncodeCapacity = 3;
  r.OverallCapacity = 3;
  ASSERT_TRUE(speedrig::SaveBenchmarkResult(r));
  const std::string out = home.Root() + "/values.txt";
  const char* script = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
s = c['Software\\QUELT\\Grabo']
with open(sys.argv[2], 'w') as f:
    f.write(' '.join(k + '=' + v for k, v in s.items()))
)";
  ASSERT_EQ(hixtest::RunPython(script, {plat::win::RegistryStorePath(plat::win::RegistryRoot::CurrentUser), out}), 0);
  EXPECT_EQ(hixtest::ReadText(out),
            "IsBenchmarked=dword:1 CaptureSpeed=dword:512 CaptureSpeedOff=dword:4294967293 GetPixelSpeed=dword:77 "
            "JpegEncodeSpeed=dword:23000 CPULoading=dword:41 CPULoadingOff=dword:12 Score.CaptureCapacity=dword:4 "
            "Score.EncodeCapacity=dword:3 Score.OverallCapacity=dword:3");
}

TEST(Scores, ARegistryThatCannotBeWrittenIsReported) {
  hixtest::TempHome home;
  // A folder where the store's file should be: the key cannot be made.
  home.Folder("config/" + std::string(plat::win::kPlatformStoreFolder) + "/registry-HKCU.ini");
  EXPECT_FALSE(speedrig::SaveBenchmarkResult(BenchmarkResult{}));
}

}  // namespace
