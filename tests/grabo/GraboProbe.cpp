// A separate program that binds GraboPP's display functions by name, as the
// performance wizard does, and runs one of them from its command line.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* bin = std::getenv("HIX_BIN_DIR");
  std::string path = std::string(bin != nullptr ? bin : ".") + "/libGraboPP.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  using Query = bool (*)(int*, int*, int*, int*);
  using SetDisp = bool (*)(int, int, int, int);
  using GetComp = int (*)();
  using SetComp = bool (*)(bool);
  using SetBench = int (*)(uint8_t, uint8_t, uint8_t);
  using GetBench = int (*)(uint8_t*, uint8_t*, uint8_t*);
  using SetDef = int (*)(int, int);
  using GetDef = int (*)(int*, int*);
  auto query = reinterpret_cast<Query>(dlsym(lib, "QueryDisplaySetting"));
  auto setDisplay = reinterpret_cast<SetDisp>(dlsym(lib, "SetDisplay"));
  auto getComp = reinterpret_cast<GetComp>(dlsym(lib, "GetComposition"));
  auto setComp = reinterpret_cast<SetComp>(dlsym(lib, "SetComposition"));
  auto setBench = reinterpret_cast<SetBench>(dlsym(lib, "SetBenchmarkSetting"));
  auto getBench = reinterpret_cast<GetBench>(dlsym(lib, "GetBenchmarkSetting"));
  auto setDef = reinterpret_cast<SetDef>(dlsym(lib, "SetDefaultResolution"));
  auto getDef = reinterpret_cast<GetDef>(dlsym(lib, "GetDefaultResolution"));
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
