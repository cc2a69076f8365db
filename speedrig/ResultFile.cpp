#include "ResultFile.h"

#include <cstdlib>

#include "platform/grabo/GraboPP.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Profile.h"
#include "platform/win/ShellFolders.h"

namespace speedrig {

namespace {

constexpr size_t kValueBufferChars = 64;

int ReadInt(const std::string& path, const char* key) {
  const std::string text = plat::win::GetPrivateProfileStringA(kResultSection, key, "0", path, kValueBufferChars);
  return std::atoi(text.c_str());
}

void WriteInt(const std::string& path, const char* key, int value) {
  plat::win::WritePrivateProfileStringA(kResultSection, key, std::to_string(value), path);
}

}  // namespace

std::string GetDataFolder() { return plat::win::JoinPath(plat::win::GetLocalAppDataFolder(), kResultFolderName); }

std::string ResultFilePath() { return plat::win::JoinPath(GetDataFolder(), kResultFileName); }

bool IsTestedBefore() { return plat::win::FileExists(ResultFilePath()); }

void LoadSavedResult(BenchmarkResult& r, int osKind) {
  const std::string path = ResultFilePath();
  r.EncodeCapacity = ReadInt(path, "CPU");
  r.CaptureCapacity = ReadInt(path, "Graphic");
  r.OverallCapacity = ReadInt(path, "Overall");
  r.SDW = ReadInt(path, "SDW");
  r.SDH = ReadInt(path, "SDH");
  r.RRW = ReadInt(path, "UserSelectedW");
  r.RRH = ReadInt(path, "UserSelectedH");
  uint8_t a = 0, b = 0, c = 0;
  GetBenchmarkSetting(&a, &b, &c);
  r.CanStay = (osKind == kOsKindVistaOrSeven ? b : a) == 0 ? 1 : 0;
}

ResolutionChoice ApplyResolutionChoice(const std::string& comboText, const std::string& nativeText,
                                       const BenchmarkResult& r) {
  const std::string shown = comboText.empty() ? comboText : comboText.substr(1);
  ResolutionChoice choice;
  if (shown == nativeText) {
    choice = {-1, -1};
  } else {
    choice = {r.SDW, r.SDH};
  }
  SetDefaultResolution(choice.width, choice.height);
  return choice;
}

void SaveResult(const BenchmarkResult& r, const ResolutionChoice& choice) {
  const std::string path = ResultFilePath();
  if (!plat::win::FileExists(path)) {
    plat::win::CreateFolderWithParents(GetDataFolder());
    plat::win::ReplaceFileContents(path, std::string());
  }
  // One write per key, in the file's order; a failed write is not reported.
  WriteInt(path, "CPU", r.EncodeCapacity);
  WriteInt(path, "Graphic", r.CaptureCapacity);
  WriteInt(path, "Overall", r.OverallCapacity);
  WriteInt(path, "SDW", r.SDW);
  WriteInt(path, "SDH", r.SDH);
  WriteInt(path, "UserSelectedW", choice.width);
  WriteInt(path, "UserSelectedH", choice.height);
  WriteInt(path, "RRW", r.RRW);
  WriteInt(path, "RRH", r.RRH);
  plat::win::WritePrivateProfileStringA(kResultSection, "Poor", r.RRW == -1 && r.RRH == -1 ? "False" : "True", path);
}

}  // namespace speedrig
