#pragma once
// The real program, build/bin/Norvu, started by a test on its private Xvfb
// (under openbox where a window manager matters), with a private home and a
// work folder of its own as its current folder (".\Log.ini" with the
// first-run chain done, the default settings file), and read back from
// outside: its window through xwininfo, the screen through XScreen, its files,
// and the registry file its platform layer keeps.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../platform_win/TempHome.h"
#include "ChildProcess.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace programtest {

using hixtest::ChildProcess;
using hixtest::WaitFor;

inline std::string BinDir() {
  const char* bin = std::getenv("HIX_BIN_DIR");
  return bin != nullptr ? bin : ".";
}

// A command's exit code; its output in *out.
inline int RunCommand(const std::vector<std::string>& argv, std::string* out = nullptr) {
  ChildProcess p(argv);
  std::string text;
  for (std::string line; !(line = p.ReadLine(10000)).empty() || !p.AtEnd();) text += line + "\n";
  if (out != nullptr) *out = text;
  return p.Wait();
}

inline std::string Slurp(const std::string& path) { return hixtest::ReadText(path); }

// The window titled "Norvu TV Sender" as xwininfo tells it.
struct WindowInfo {
  bool found = false;
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
  std::string mapState;  // "IsViewable", "IsUnMapped", "IsUnviewable"
  bool Viewable() const { return found && mapState == "IsViewable"; }
};

inline WindowInfo FindSenderWindow() {
  WindowInfo w;
  std::string out;
  if (RunCommand({"sh", "-c", "exec xwininfo -name 'Norvu TV Sender' 2>/dev/null"}, &out) != 0) return w;
  auto field = [&](const std::string& name) {
    std::smatch m;
    if (std::regex_search(out, m, std::regex(name + ":\\s*(\\S+)"))) return m[1].str();
    return std::string();
  };
  std::smatch id;
  if (std::regex_search(out, id, std::regex("Window id: (0x[0-9a-f]+)"))) w.id = id[1].str();
  w.found = !w.id.empty();
  w.x = std::atoi(field("Absolute upper-left X").c_str());
  w.y = std::atoi(field("Absolute upper-left Y").c_str());
  w.width = std::atoi(field("Width").c_str());
  w.height = std::atoi(field("Height").c_str());
  w.mapState = field("Map State");
  return w;
}

inline bool XDo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv) == 0;
}

// openbox on the test's display, started once for the whole test program
// (a second one would find the first one's marks on the root window).
class WindowManager {
 public:
  static WindowManager& Instance() {
    static WindowManager wm;
    return wm;
  }
  bool Ok() const { return m_ok; }

 private:
  WindowManager() : m_wm(std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"})) {
    m_ok = WaitFor([] {
      std::string out;
      RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out);
      return out.find("window id") != std::string::npos;
    }, 20000);
  }
  std::unique_ptr<ChildProcess> m_wm;
  bool m_ok = false;
};

// One sender's home: the work folder it starts in (with the first-run chain
// done), its per-user folder and its registry key as an installer leaves it.
class SenderHome {
 public:
  // The per-user folder exists unless this is the sender's very first start
  // (which then makes it, and has no log folder yet).
  explicit SenderHome(bool firstStart = false) {
    // Run alone (not under tools/test.sh), the program still reaches no
    // firewall, power, bus or sound server of the machine's.
    const char* source = std::getenv("HIX_SOURCE_DIR");
    if (std::getenv("HIX_SERVICE_SCRIPT") == nullptr && source != nullptr) {
      ::setenv("HIX_SERVICE_SCRIPT", (std::string(source) + "/tools/test-services.script").c_str(), 1);
    }
    if (std::getenv("DBUS_SYSTEM_BUS_ADDRESS") == nullptr) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_home.Root() + "/no-bus").c_str(), 1);
    }
    if (std::getenv("PULSE_SERVER") == nullptr) ::setenv("PULSE_SERVER", ("unix:" + m_home.Root() + "/no-sound").c_str(), 1);
    m_work = m_home.Folder("work");
    if (!firstStart) std::filesystem::create_directories(UserFolder());
    hixtest::WriteText(m_work + "/Log.ini", "[FLOW]\nSRToolDone=1\nTeskDone=1\n");
    plat::win::RegistryCreateKey(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT");
  }
  // The default settings file the sender copies on its first start.
  void Settings(const std::string& lines) {
    hixtest::WriteText(m_work + "/Dupleto_Sender.ini", "[Dupleto_Sender]\n" + lines);
  }
  const std::string& Work() const { return m_work; }
  std::string UserFolder() const { return m_home.Data() + "/Norvu_TV_Sender"; }
  std::string LogFolder() const { return UserFolder() + "/Log"; }
  std::string AppLog() const { return LogFolder() + "/Vidrow_App.log"; }
  std::string Report() const { return LogFolder() + "/System.log"; }
  std::string Root() const { return m_home.Root(); }
  std::optional<std::wstring> LogPath() const {
    return plat::win::RegistryGetString(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT", L"LogPath");
  }

 private:
  hixtest::TempHome m_home;
  std::string m_work;
};

// Norvu started in the home's work folder with these arguments.
inline std::unique_ptr<ChildProcess> StartSender(const SenderHome& home, std::vector<std::string> args = {}) {
  const std::string before = plat::win::GetCurrentFolder();
  plat::win::SetCurrentFolder(home.Work());
  std::vector<std::string> argv{BinDir() + "/Norvu"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto p = std::make_unique<ChildProcess>(argv);
  plat::win::SetCurrentFolder(before);
  return p;
}

// Everything a program printed until it ended.
inline std::string OutputOf(ChildProcess& p) {
  std::string text;
  for (std::string line; !(line = p.ReadLine(30000)).empty() || !p.AtEnd();) text += line + "\n";
  return text;
}

inline bool WaitViewable(int timeoutMs = 20000) {
  return WaitFor([] { return FindSenderWindow().Viewable(); }, timeoutMs);
}

}  // namespace programtest
