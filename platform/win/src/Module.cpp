#include "platform/win/Module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <memory>
#include <mutex>

namespace plat::win {

namespace {

std::mutex g_lock;
std::string g_folderOverride;
std::shared_ptr<ModuleBackend> g_backend;

thread_local int t_lastError = 0;
thread_local std::string t_lastErrorText;

void SetLast(int code, std::string text) {
  t_lastError = code;
  t_lastErrorText = std::move(text);
}

class DlBackend : public ModuleBackend {
 public:
  ModuleHandle Open(const std::string& absolutePath) override {
    // RTLD_LOCAL: the maker's libraries must not lend their symbols to each other.
    errno = 0;
    ModuleHandle handle = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* text = dlerror();
      SetLast(errno != 0 ? errno : ENOENT, text != nullptr ? text : "dlopen failed");
    }
    return handle;
  }
  void* Symbol(ModuleHandle module, const char* name) override {
    dlerror();
    void* sym = dlsym(module, name);
    if (sym == nullptr) {
      const char* text = dlerror();
      SetLast(1, text != nullptr ? text : "symbol not found");
    }
    return sym;
  }
  void Close(ModuleHandle module) override { dlclose(module); }
};

const std::shared_ptr<ModuleBackend> g_dlBackend = std::make_shared<DlBackend>();

std::shared_ptr<ModuleBackend> Backend() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_backend != nullptr ? g_backend : g_dlBackend;
}

std::string OwnFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_folderOverride.empty()) return g_folderOverride;
  }
  return OwnFolder();
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_folderOverride = folder;
  while (g_folderOverride.size() > 1 && g_folderOverride.back() == '/') g_folderOverride.pop_back();
}

std::string ModuleFileName(const std::string& name) {
  std::string base = name;
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (base.size() > 4) {
    std::string tail = base.substr(base.size() - 4);
    for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (tail == ".dll") base.resize(base.size() - 4);
  }
  return "lib" + base + ".so";
}

std::string ProgramFilePath(const std::string& fileName) {
  std::string folder = ProgramFolder();
  if (folder == "/") return "/" + fileName;
  return folder + "/" + fileName;
}

std::shared_ptr<ModuleBackend> SetModuleBackend(std::shared_ptr<ModuleBackend> backend) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::shared_ptr<ModuleBackend> previous = std::move(g_backend);
  g_backend = std::move(backend);
  return previous;
}

// A loaded module keeps the backend that opened it, so that it is closed by
// the same one even if a test has swapped the backend since.
struct ModuleRecord {
  std::shared_ptr<ModuleBackend> backend;
  ModuleHandle raw;
};

namespace {

ModuleHandle OpenAt(const std::string& path) {
  SetLast(0, std::string());
  std::shared_ptr<ModuleBackend> backend = Backend();
  ModuleHandle raw = backend->Open(path);
  if (raw == nullptr) {
    if (t_lastError == 0) SetLast(ENOENT, "library not found");
    return nullptr;
  }
  return new ModuleRecord{std::move(backend), raw};
}

}  // namespace

ModuleHandle LoadLibrary(const std::string& name) { return OpenAt(ProgramFilePath(ModuleFileName(name))); }

ModuleHandle LoadLibraryFromFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder[0] != '/') {
    SetLast(EINVAL, "not an absolute folder");
    return nullptr;
  }
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return OpenAt((base == "/" ? "" : base) + "/" + ModuleFileName(name));
}

void* GetProcAddress(ModuleHandle module, const char* name) {
  if (module == nullptr) {
    SetLast(EINVAL, "no module");
    return nullptr;
  }
  auto* record = static_cast<ModuleRecord*>(module);
  SetLast(0, std::string());
  void* sym = record->backend->Symbol(record->raw, name);
  if (sym == nullptr && t_lastError == 0) SetLast(1, "symbol not found");
  return sym;
}

void FreeLibrary(ModuleHandle module) {
  if (module == nullptr) return;
  auto* record = static_cast<ModuleRecord*>(module);
  record->backend->Close(record->raw);
  delete record;
}

int LastModuleError() { return t_lastError; }
std::string LastModuleErrorText() { return t_lastErrorText; }

}  // namespace plat::win
