#pragma once
// Runs the independent peers the image tests check against (djpeg, Debian's
// python with Pillow and lzo) on files in a private temporary folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"

extern char** environ;

namespace imagetest {

inline std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? v : fallback;
}

inline std::string Python() { return EnvOr("HIX_TEST_PYTHON", "/usr/bin/python3"); }
inline std::string BinDir() { return EnvOr("HIX_BIN_DIR", "."); }

// The private temporary folder of the files handed to the peers.
class TempDir : public hixtest::TempDir {
 public:
  TempDir() : hixtest::TempDir("hix-image") {}
  std::string File(const std::string& name) const { return path() + "/" + name; }
};

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs argv[0] with its arguments, standard output to outPath (when given);
// the exit status, or -1 when it could not run.
inline int Run(const std::vector<std::string>& argv, const std::string& outPath = std::string()) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outPath.empty()) posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Decodes a JPEG file with libjpeg-turbo's djpeg into packed RGB; false when it
// cannot. Width and height come from the PPM header.
inline bool DecodeJpegWithDjpeg(const std::string& jpeg, std::string* rgb, int* width, int* height) {
  TempDir dir;
  std::string in = dir.File("in.jpg"), out = dir.File("out.ppm");
  if (!WriteFile(in, jpeg)) return false;
  if (Run({"djpeg", "-pnm", "-outfile", out, in}) != 0) return false;
  std::string ppm = ReadFile(out);
  int w = 0, h = 0, maxv = 0, consumed = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &consumed) != 3 || maxv != 255) return false;
  size_t start = size_t(consumed) + 1;
  if (ppm.size() < start + size_t(w) * h * 3) return false;
  *rgb = ppm.substr(start, size_t(w) * h * 3);
  *width = w;
  *height = h;
  return true;
}

}  // namespace imagetest
