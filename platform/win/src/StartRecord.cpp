#include "platform/win/StartRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/win/FileSystem.h"

namespace plat::win {

void RecordProgramStart(const char* name, int argc, const char* const* argv) {
  const char* path = std::getenv(kStartsLogVariable);
  if (path == nullptr || path[0] == '\0') return;
  std::string line = name;
  line += '\t';
  line += GetCurrentFolder();
  for (int i = 1; i < argc; ++i) {
    line += '\t';
    line += argv[i];
  }
  line += '\n';
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kUserFileMode);
  if (fd < 0) return;
  // Several stand-ins may start at once; one line each, whole.
  ::flock(fd, LOCK_EX);
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

}  // namespace plat::win
