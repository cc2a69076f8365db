// Display functions: acceleration, composition, capture layer, UAC and the capture
// mode are kept as state of this process; the display mode goes through a backend;
// the default resolution and the capture policy live in a small settings file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "platform/grabo/DisplayBackend.h"

namespace plat::grabo {

namespace {

struct DisplayState {
  int dxeMode = 0;
  int accel = 0;
  std::optional<int> accelBackup;
  bool composition = true;
  std::optional<bool> compositionBackup;
  int directDraw = 0;
  bool uac = true;
  std::optional<bool> uacBackup;
  std::optional<DisplayMode> savedMode;  // the mode before this process first changed it
};

std::recursive_mutex g_lock;
DisplayState g_state;
std::shared_ptr<DisplayBackend> g_backend;
std::shared_ptr<DisplayBackend> g_defaultBackend;

std::shared_ptr<DisplayBackend> Backend() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (g_backend != nullptr) return g_backend;
  if (!g_defaultBackend) {
    const char* script = std::getenv("HIX_GRABO_DISPLAY_SCRIPT");
    if (script != nullptr && *script != '\0') {
      auto scripted = std::make_unique<ScriptedDisplayBackend>();
      if (!scripted->LoadScript(script)) scripted->readable = false;
      g_defaultBackend = std::move(scripted);
    } else {
      g_defaultBackend = MakeRandrBackend();
    }
  }
  return g_defaultBackend;
}

// --- settings file ---------------------------------------------------------

constexpr const char* kSection = "[Grabo]";
constexpr const char* kKeyWidth = "DefaultWidth";
constexpr const char* kKeyHeight = "DefaultHeight";
constexpr const char* kKeyPolicyA = "AccelOff";
constexpr const char* kKeyPolicyB = "CompositionOff";
constexpr const char* kKeyPolicyC = "SlowFullCapture";

std::map<std::string, std::string> ReadSettings() {
  std::map<std::string, std::string> values;
  std::ifstream in(SettingsFilePath());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '[' || line[0] == ';' || eq == std::string::npos) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

int ReadInt(const std::map<std::string, std::string>& values, const char* key, int fallback) {
  auto it = values.find(key);
  if (it == values.end()) return fallback;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(it->second.c_str(), &end, 10);
  if (errno != 0 || end == it->second.c_str() || v < INT32_MIN || v > INT32_MAX) return fallback;
  return static_cast<int>(v);
}

bool MakeDirs(const std::string& dir) {
  std::string partial;
  std::stringstream parts(dir);
  std::string piece;
  if (!dir.empty() && dir[0] == '/') partial = "/";
  while (std::getline(parts, piece, '/')) {
    if (piece.empty()) continue;
    partial += piece;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    partial += "/";
  }
  return true;
}

// Writes the changed keys; the file is replaced in one rename so that a reader in
// another process sees either the old or the new contents.
bool WriteSettings(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> values = ReadSettings();
  for (const auto& kv : changes) values[kv.first] = kv.second;
  const std::string path = SettingsFilePath();
  const std::string dir = path.substr(0, path.rfind('/'));
  if (!MakeDirs(dir)) return false;
  const std::string temp = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    out << kSection << "\n";
    for (const auto& kv : values) out << kv.first << "=" << kv.second << "\n";
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool ChangeMode(int width, int height, int bits) {
  const std::shared_ptr<DisplayBackend> backend = Backend();
  DisplayMode current;
  if (!backend->Current(current)) return false;
  DisplayMode wanted = current;
  if (width > 0) wanted.width = width;
  if (height > 0) wanted.height = height;
  if (bits > 0) wanted.bits = bits;
  if (wanted == current) return true;
  // X keeps the depth of a running server; only the size can change.
  if (wanted.bits != current.bits) return false;
  bool offered = false;
  for (const DisplayMode& m : backend->Modes()) {
    if (m.width == wanted.width && m.height == wanted.height) offered = true;
  }
  if (!offered) return false;
  if (!g_state.savedMode) g_state.savedMode = current;
  return backend->Apply(wanted);
}

}  // namespace

std::string SettingsFilePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/QUELT/GraboPP.ini";
}

std::shared_ptr<DisplayBackend> SetDisplayBackend(std::shared_ptr<DisplayBackend> backend) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  std::shared_ptr<DisplayBackend> previous = std::move(g_backend);
  g_backend = std::move(backend);
  return previous;
}

std::vector<DisplayMode> DisplayModes() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return Backend()->Modes();
}

void ResetDisplayState() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_state = DisplayState();
  g_defaultBackend.reset();
}

// --- scripted backend ------------------------------------------------------

bool ScriptedDisplayBackend::LoadScript(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  return LoadText(text.str());
}

bool ScriptedDisplayBackend::LoadText(const std::string& text) {
  std::stringstream lines(text);
  std::string line;
  bool haveCurrent = false;
  while (std::getline(lines, line)) {
    std::stringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    if (word == "mode" || word == "current") {
      DisplayMode m;
      if (!(words >> m.width >> m.height >> m.bits)) return false;
      if (word == "mode") {
        modes.push_back(m);
        if (!haveCurrent && modes.size() == 1) current = m;
      } else {
        current = m;
        haveCurrent = true;
      }
    } else if (word == "fail-apply") {
      failApply = true;
    } else if (word == "unreadable") {
      readable = false;
    } else if (word == "record") {
      std::getline(words >> std::ws, recordPath);
    } else {
      return false;
    }
  }
  return true;
}

bool ScriptedDisplayBackend::Current(DisplayMode& mode) {
  if (!readable) return false;
  mode = current;
  return true;
}

std::vector<DisplayMode> ScriptedDisplayBackend::Modes() { return modes; }

bool ScriptedDisplayBackend::Apply(const DisplayMode& mode) {
  if (failApply || !readable) return false;
  current = mode;
  applied.push_back(mode);
  if (!recordPath.empty()) {
    std::ofstream out(recordPath, std::ios::app);
    out << "apply " << mode.width << " " << mode.height << " " << mode.bits << "\n";
  }
  return true;
}

}  // namespace plat::grabo

using plat::grabo::g_lock;
using plat::grabo::g_state;
using Hold = std::lock_guard<std::recursive_mutex>;

extern "C" {

int SetDXEMode(int mode) {
  Hold hold(g_lock);
  g_state.dxeMode = mode;
  return 1;
}

int BackupAccel() {
  Hold hold(g_lock);
  g_state.accelBackup = g_state.accel;
  return 1;
}

int RestoreAccel() {
  Hold hold(g_lock);
  if (g_state.accelBackup) {
    g_state.accel = *g_state.accelBackup;
    g_state.accelBackup.reset();
  }
  return 1;
}

int GetAccel() {
  Hold hold(g_lock);
  return g_state.accel;
}

int SetAccel(int level) {
  if (level < 0 || level > 5) return 0;
  Hold hold(g_lock);
  g_state.accel = level;
  return 1;
}

int SetDirectDraw(int on) {
  Hold hold(g_lock);
  g_state.directDraw = on != 0 ? 1 : 0;
  return 1;
}

int BackupComposition() {
  Hold hold(g_lock);
  g_state.compositionBackup = g_state.composition;
  return 1;
}

int GetComposition() {
  Hold hold(g_lock);
  return g_state.composition ? 1 : 0;
}

bool SetComposition(bool on) {
  Hold hold(g_lock);
  g_state.composition = on;
  return true;
}

int BackupUAC() {
  Hold hold(g_lock);
  g_state.uacBackup = g_state.uac;
  return 1;
}

int SetUAC(int a, int b) {
  Hold hold(g_lock);
  g_state.uac = (a != 0 || b != 0);
  return 1;
}

bool QueryDisplaySetting(int* level, int* width, int* height, int* bits) {
  Hold hold(g_lock);
  plat::grabo::DisplayMode mode;
  if (!plat::grabo::Backend()->Current(mode)) return false;
  if (level != nullptr) *level = g_state.accel;
  if (width != nullptr) *width = mode.width;
  if (height != nullptr) *height = mode.height;
  if (bits != nullptr) *bits = mode.bits;
  return true;
}

bool SetDisplay(int level, int width, int height, int bits) {
  if (level < 0 || level > 5) return false;
  Hold hold(g_lock);
  if (!plat::grabo::ChangeMode(width, height, bits)) return false;
  g_state.accel = level;
  return true;
}

int SetDisplayEx(int level, int width, int height, int bits, int /*flag*/) {
  return SetDisplay(level, width, height, bits) ? 0 : -1;
}

int RestoreAllDispSetting() {
  Hold hold(g_lock);
  bool ok = true;
  if (g_state.savedMode) {
    plat::grabo::DisplayMode current;
    const std::shared_ptr<plat::grabo::DisplayBackend> backend = plat::grabo::Backend();
    if (!backend->Current(current) || !(current == *g_state.savedMode)) {
      ok = backend->Apply(*g_state.savedMode);
    }
    if (ok) g_state.savedMode.reset();
  }
  if (g_state.accelBackup) g_state.accel = *g_state.accelBackup;
  if (g_state.compositionBackup) g_state.composition = *g_state.compositionBackup;
  if (g_state.uacBackup) g_state.uac = *g_state.uacBackup;
  g_state.accelBackup.reset();
  g_state.compositionBackup.reset();
  g_state.uacBackup.reset();
  return ok ? 1 : 0;
}

int SetDefaultResolution(int width, int height) {
  Hold hold(g_lock);
  using namespace plat::grabo;
  return WriteSettings({{kKeyWidth, std::to_string(width)}, {kKeyHeight, std::to_string(height)}}) ? 1 : 0;
}

int GetDefaultResolution(int* width, int* height) {
  Hold hold(g_lock);
  using namespace plat::grabo;
  auto values = ReadSettings();
  if (width != nullptr) *width = ReadInt(values, kKeyWidth, -1);
  if (height != nullptr) *height = ReadInt(values, kKeyHeight, -1);
  return 1;
}

int SetBenchmarkSetting(uint8_t a, uint8_t b, uint8_t c) {
  Hold hold(g_lock);
  using namespace plat::grabo;
  bool ok = WriteSettings({{kKeyPolicyA, std::to_string(a)}, {kKeyPolicyB, std::to_string(b)}, {kKeyPolicyC, std::to_string(c)}});
  return ok ? 0 : -1;
}

int GetBenchmarkSetting(uint8_t* a, uint8_t* b, uint8_t* c) {
  Hold hold(g_lock);
  using namespace plat::grabo;
  auto values = ReadSettings();
  auto flag = [&](const char* key) { return static_cast<uint8_t>(ReadInt(values, key, 0) & 0xFF); };
  if (a != nullptr) *a = flag(kKeyPolicyA);
  if (b != nullptr) *b = flag(kKeyPolicyB);
  if (c != nullptr) *c = flag(kKeyPolicyC);
  return 0;
}

}  // extern "C"
