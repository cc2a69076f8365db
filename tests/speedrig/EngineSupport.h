#pragma once
// What the engine's tests on a private X server share: a private home and
// current folder, the engine's libraries from the build's program folder, the
// times scaled down, the probe that reads the capture policy as another program
// does, and Python reading the registry record.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../platform_win/TempHome.h"
#include "Benchmark.h"
#include "BenchmarkEngine.h"
#include "BenchmarkLog.h"
#include "CpuMeter.h"
#include "Scores.h"
#include "platform/grabo/DisplayBackend.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"

namespace enginetest {

inline std::string BinDir() {
  const char* bin = std::getenv("HIX_BIN_DIR");
  return bin != nullptr ? bin : ".";
}

// The run's state as in a fresh wizard process, in a home and current folder of the test's own.
class EngineHome {
 public:
  explicit EngineHome(double timeScale) {
    plat::win::SetProgramFolder(BinDir());
    plat::win::SetCurrentFolder(home.Root());
    speedrig::ResetLibraryModules();
    speedrig::ResetCpuMeter();
    speedrig::ResetPublishedCpuLoad();
    plat::grabo::ResetDisplayState();
    speedrig::SetEngineTimes(speedrig::EngineTimes().Scaled(timeScale));
  }
  ~EngineHome() {
    speedrig::SetEngineTimes(speedrig::EngineTimes());
    speedrig::ResetLibraryModules();
    plat::win::SetProgramFolder(std::string());
    plat::grabo::ResetDisplayState();
  }
  hixtest::TempHome home;
};

// The capture policy as a separate program that binds the library by name reads it.
inline std::string ProbePolicy() {
  const std::string cmd = BinDir() + "/../tests/grabo_probe get-policy";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 128> buf{};
  while (pipe && fgets(buf.data(), buf.size(), pipe.get()) != nullptr) out += buf.data();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::string PolicyText(const speedrig::CapturePolicy& p) {
  return std::to_string(p.a) + " " + std::to_string(p.b) + " " + std::to_string(p.c);
}

// The registry record's values as Python's configparser reads the store file,
// "name=value ..." with the DWORDs as signed numbers; empty without the key.
inline std::string RegistryRecordByPython(const hixtest::TempHome& home) {
  const std::string out = home.Root() + "/record.txt";
  const char* script = R"(
import configparser, os, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
text = ''
if c.has_section('Software\\QUELT\\Grabo'):
    def signed(v):
        n = int(v.split(':', 1)[1])
        return n - (1 << 32) if n >= (1 << 31) else n
    text = ' '.join('%s=%d' % (k, signed(v)) for k, v in c['Software\\QUELT\\Grabo'].items())
with open(sys.argv[2], 'w') as f:
    f.write(text)
)";
  if (hixtest::RunPython(script, {plat::win::RegistryStorePath(plat::win::RegistryRoot::CurrentUser), out}) != 0) {
    return "python failed";
  }
  return hixtest::ReadText(out);
}

inline std::string ExpectedRecord(const speedrig::BenchmarkResult& r) {
  return "IsBenchmarked=1 CaptureSpeed=" + std::to_string(r.CaptureSpeed) +
         " CaptureSpeedOff=" + std::to_string(r.CaptureSpeedOff) + " GetPixelSpeed=" + std::to_string(r.GetPixelSpeed) +
         " JpegEncodeSpeed=" + std::to_string(r.JpegEncodeSpeed) + " CPULoading=" + std::to_string(r.CPULoading) +
         " CPULoadingOff=" + std::to_string(r.CPULoadingOff) +
         " Score.CaptureCapacity=" + std::to_string(r.CaptureCapacity) +
         " Score.EncodeCapacity=" + std::to_string(r.EncodeCapacity) +
         " Score.OverallCapacity=" + std::to_string(r.OverallCapacity);
}

// The lines of a "benchmark.log".
inline std::vector<std::string> LogLines(const std::string& path = speedrig::kBenchmarkLogFile) {
  std::vector<std::string> lines;
  std::istringstream in(hixtest::ReadText(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line against its pattern, after the time stamp and "| ".
inline void ExpectLog(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d \| )" + patterns[i])))
        << "line " << i << ": " << lines[i];
  }
}

// The lines of a full run on a screen of 1024 x 768 (its only mode).
inline std::vector<std::string> FullRunLogPatterns() {
  const std::string set0 = "W:1024 H:768 B:32 Acc:0 Aero:1 Ret:\\d+ \\d+fps";
  const std::string set5 = "W:1024 H:768 B:32 Acc:5 Aero:0 Ret:\\d+ \\d+fps";
  return {"={35}", "Benchmark libray, Version 20101019-1\\.", "CaptureTest " + set0, "FPSTest " + set0,
          "Loading:\\d+", "CaptureTest " + set5, "FPSTest " + set5, "Loading:\\d+", "GetPixelTest Ret:\\d+",
          "JpegTest W:1024 H:768 B:32 Ret:\\d+ \\d+fps", "Score:Capture=\\d Encode=\\d Overall=\\d\\."};
}

// The measurements of a full run as its log lines (FullRunLogPatterns) give them.
inline speedrig::BenchmarkResult MeasurementsFromLog(const std::vector<std::string>& lines) {
  auto number = [&](size_t line, const char* key) {
    if (line >= lines.size()) return -1;
    std::smatch m;
    const std::string& text = lines[line];
    if (!std::regex_search(text, m, std::regex(std::string(key) + "(\\d+)"))) return -1;
    return std::stoi(m[1]);
  };
  speedrig::BenchmarkResult r;
  r.CaptureSpeed = number(2, "Ret:");
  r.FpsSpeed = number(3, "Ret:");
  r.CPULoading = number(4, "Loading:");
  r.CaptureSpeedOff = number(5, "Ret:");
  r.FpsSpeedOff = number(6, "Ret:");
  r.CPULoadingOff = number(7, "Loading:");
  r.GetPixelSpeed = number(8, "Ret:");
  r.JpegEncodeSpeed = number(9, "Ret:");
  return r;
}

// A load in per cent of the machine: up to 100 when the frame rate reaches 30 XGA
// frames per second, more when it does not (the load is scaled to that rate).
inline void ExpectLoad(int load, int fpsSpeed, const char* which) {
  EXPECT_GE(load, 0) << which;
  if (speedrig::XgaRate(fpsSpeed) >= 30) {
    EXPECT_LE(load, 100) << which;
  }
}

// What a full run on a working screen measures: every speed above 0, loads as ExpectLoad.
inline void ExpectMeasured(const speedrig::BenchmarkResult& r) {
  EXPECT_GT(r.CaptureSpeed, 0);
  EXPECT_GT(r.CaptureSpeedOff, 0);
  EXPECT_GT(r.FpsSpeed, 0);
  EXPECT_GT(r.FpsSpeedOff, 0);
  EXPECT_GT(r.GetPixelSpeed, 0);
  EXPECT_GT(r.JpegEncodeSpeed, 0);
  ExpectLoad(r.CPULoading, r.FpsSpeed, "first frame-rate test");
  ExpectLoad(r.CPULoadingOff, r.FpsSpeedOff, "second frame-rate test");
}

}  // namespace enginetest
