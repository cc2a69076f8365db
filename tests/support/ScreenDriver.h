#pragma once
// Driving the test's own X server from a thread of its own while the UI
// thread sits in a window's loop (a popup menu, a modal dialog): xdotool for
// the pointer and the keys and for finding windows, and the server's pixels.
// Nothing here touches the toolkit, so any thread may call it.
//
// ScreenScenario runs the steps on its thread; a step that fails records its
// message and the scenario ends (the last steps usually close the window, so
// the UI thread's loop returns either way).
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "XScreen.h"

extern char** environ;

namespace hixtest {

// Runs the program with the arguments and waits for it; true on exit code 0.
inline bool RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

inline bool MoveTo(int x, int y) { return Xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }
inline bool Key(const std::string& key) { return Xdotool({"key", key}); }

// The mapped windows whose X class (or, with byName, title) matches the
// regular expression exactly.
inline std::vector<std::string> VisibleWindows(const std::string& pattern, bool byName = false) {
  const std::string cmd = std::string("xdotool search --onlyvisible ") + (byName ? "--name" : "--class") + " '^" +
                          pattern + "$' 2>/dev/null";
  std::vector<std::string> ids;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return ids;
  char line[64];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string id(line);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    if (!id.empty()) ids.push_back(id);
  }
  pclose(p);
  return ids;
}

// A window's place and size on the screen, as xdotool reports them.
struct ScreenGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
inline bool WindowGeometry(const std::string& id, ScreenGeometry& g) {
  FILE* p = popen(("xdotool getwindowgeometry --shell " + id + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return false;
  char line[128];
  int found = 0;
  while (fgets(line, sizeof line, p) != nullptr) {
    found += sscanf(line, "X=%d", &g.x) + sscanf(line, "Y=%d", &g.y) + sscanf(line, "WIDTH=%d", &g.width) +
             sscanf(line, "HEIGHT=%d", &g.height);
  }
  pclose(p);
  return found == 4;
}

// 0xRRGGBB of one pixel as the server shows it.
inline uint32_t PixelAt(int x, int y) {
  XScreen screen;
  if (!screen.Ok()) return 0xFFFFFFFFu;
  const std::string rgb = screen.RgbRect(x, y, 1, 1);
  if (rgb.size() != 3) return 0xFFFFFFFFu;
  return (uint32_t(uint8_t(rgb[0])) << 16) | (uint32_t(uint8_t(rgb[1])) << 8) | uint8_t(rgb[2]);
}

// Packed RGB rows of a rectangle.
inline std::string PixelsIn(int x, int y, int w, int h) {
  XScreen screen;
  return screen.Ok() ? screen.RgbRect(x, y, w, h) : std::string();
}

// Polls until the condition holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

inline std::string Hex(uint32_t rgb) {
  char s[16];
  snprintf(s, sizeof s, "%06x", rgb & 0xFFFFFFu);
  return s;
}

class ScreenScenario {
 public:
  // A step: false ends the scenario with the message.
  using Step = std::function<bool(std::string& why)>;

  ~ScreenScenario() { Join(); }

  void Start(std::vector<Step> steps, std::function<void()> finally = nullptr) {
    m_thread = std::thread([this, steps = std::move(steps), finally = std::move(finally)] {
      for (size_t i = 0; i < steps.size(); ++i) {
        std::string why;
        if (!steps[i](why)) {
          std::lock_guard<std::mutex> lock(m_mutex);
          std::ostringstream s;
          s << "step " << i + 1 << ": " << why;
          m_failures.push_back(s.str());
          break;
        }
      }
      if (finally) finally();
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    });
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
  }

 private:
  std::thread m_thread;
  std::mutex m_mutex;
  bool m_done = false;
  std::vector<std::string> m_failures;
};

}  // namespace hixtest
