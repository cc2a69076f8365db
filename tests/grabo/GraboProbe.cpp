// A separate program that binds GraboPP's display functions by name, as the
// performance wizard does, and runs one of them from its command line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/Module.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Loaded the way the wizard loads it: "GraboPP.dll" by name from the program folder.
  const char* bin = std::getenv("HIX_BIN_DIR");
  plat::win::SetProgramFolder(bin != nullptr ? bin : ".");
  void* lib = plat::win::LoadLibrary("GraboPP.dll");
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", plat::win::LastModuleErrorText().c_str());
    return 3;
  }
  // Unloaded on every way out, so that a leak checker sees nothing left behind.
  struct Unload {
    void* lib;
    ~Unload() { plat::win::FreeLibrary(lib); }
  } unload{lib};
  using Query = bool (*)(int*, int*, int*, int*);
  using SetDisp = bool (*)(int, int, int, int);
  using GetComp = int (*)();
  using SetComp = bool (*)(bool);
  using SetBench = int (*)(uint8_t, uint8_t, uint8_t);
  using GetBench = int (*)(uint8_t*, uint8_t*, uint8_t*);
  using SetDef = int (*)(int, int);
  using GetDef = int (*)(int*, int*);
  auto query = reinterpret_cast<Query>(plat::win::GetProcAddress(lib, "QueryDisplaySetting"));
  auto setDisplay = reinterpret_cast<SetDisp>(plat::win::GetProcAddress(lib, "SetDisplay"));
  auto getComp = reinterpret_cast<GetComp>(plat::win::GetProcAddress(lib, "GetComposition"));
  auto setComp = reinterpret_cast<SetComp>(plat::win::GetProcAddress(lib, "SetComposition"));
  auto setBench = reinterpret_cast<SetBench>(plat::win::GetProcAddress(lib, "SetBenchmarkSetting"));
  auto getBench = reinterpret_cast<GetBench>(plat::win::GetProcAddress(lib, "GetBenchmarkSetting"));
  auto setDef = reinterpret_cast<SetDef>(plat::win::GetProcAddress(lib, "SetDefaultResolution"));
  auto getDef = reinterpret_cast<GetDef>(plat::win::GetProcAddress(lib, "GetDefaultResolution"));
  if (!query || !setDisplay || !getComp || !setComp || !setBench || !getBench || !setDef || !getDef) return 4;

  const std::string cmd = argv[1];
  auto arg = [&](int i) { return i < argc ? std::atoi(argv[i]) : 0; };
  if (cmd == "set-default") {
    std::printf("%d\n", setDef(arg(2), arg(3)));
  } else if (cmd == "get-default") {
    int w = 0, h = 0;
    getDef(&w, &h);
    std::printf("%d %d\n", w, h);
  } else if (cmd == "set-policy") {
    std::printf("%d\n", setBench(static_cast<uint8_t>(arg(2)), static_cast<uint8_t>(arg(3)), static_cast<uint8_t>(arg(4))));
  } else if (cmd == "get-policy") {
    uint8_t a = 9, b = 9, c = 9;
    getBench(&a, &b, &c);
    std::printf("%d %d %d\n", a, b, c);
  } else if (cmd == "query") {
    int l = -1, w = -1, h = -1, bits = -1;
    bool ok = query(&l, &w, &h, &bits);
    std::printf("%d %d %d %d %d\n", ok ? 1 : 0, l, w, h, bits);
  } else if (cmd == "set-display") {
    bool ok = setDisplay(arg(2), arg(3), arg(4), arg(5));
    int l = -1, w = -1, h = -1, bits = -1;
    query(&l, &w, &h, &bits);
    std::printf("%d %d %d %d %d\n", ok ? 1 : 0, l, w, h, bits);
  } else if (cmd == "composition") {
    bool ok = setComp(arg(2) != 0);
    std::printf("%d %d\n", ok ? 1 : 0, getComp());
  } else {
    return 2;
  }
  return 0;
}
