#pragma once
// A private home for one test: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR (window sockets, named mutexes) point into a fresh temporary folder, so nothing a test does reaches the real
// user's files. The folder is removed and the variables restored afterwards.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win/FileSystem.h"
#include "platform/win/Process.h"

namespace hixtest {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hix-home-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    m_root = name.data();
    Save("HOME");
    Save("XDG_DATA_HOME");
    Save("XDG_CONFIG_HOME");
    Save("XDG_RUNTIME_DIR");
    ::setenv("HOME", m_root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    ::mkdir((m_root + "/run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
    m_cwd = plat::win::GetCurrentFolder();
  }
  ~TempHome() {
    plat::win::SetCurrentFolder(m_cwd);
    for (auto& [name, value] : m_saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Data() const { return m_root + "/data"; }
  std::string Config() const { return m_root + "/config"; }
  // Makes (with parents) and returns a folder under the root.
  std::string Folder(const std::string& relative) const {
    std::string path = m_root + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  void Save(const char* name) {
    const char* value = std::getenv(name);
    m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::string m_root;
  std::string m_cwd;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

inline std::string ReadText(const std::string& path) {
  return plat::win::ReadWholeFile(path).value_or(std::string());
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  plat::win::DeleteFile(path);
  plat::win::ReplaceFileContents(path, text, 0644);
}

inline mode_t FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs Debian's python (with the test's argument vector) and returns its exit code.
inline int RunPython(const std::string& script, const std::vector<std::string>& args) {
  const char* python = std::getenv("HIX_TEST_PYTHON");
  std::vector<std::string> argv{"-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  plat::win::SpawnOptions options;
  options.newSession = false;
  auto child = plat::win::SpawnProcess(python ? python : "/usr/bin/python3", argv, options);
  int code = -1;
  if (!child || !child.Wait(60000, &code)) return -1;
  return code;
}

// An INI file as Python's configparser reads it: "section.key=value" entries,
// sorted, joined by separator; empty for a missing file. out is a scratch file.
inline std::string IniByConfigParser(const std::string& ini, const std::string& out, const std::string& separator) {
  const std::string script = R"(
import configparser, os, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
lines = []
if os.path.exists(sys.argv[1]):
    c.read(sys.argv[1], encoding='utf-8')
    lines = sorted(s + '.' + k + '=' + v for s in c.sections() for k, v in c[s].items())
open(sys.argv[2], 'w').write(sys.argv[3].join(lines))
)";
  if (RunPython(script, {ini, out, separator}) != 0) return "python failed";
  return ReadText(out);
}

}  // namespace hixtest
