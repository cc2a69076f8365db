// The other process of the window-message tests.
//   serve CLASS TITLE LOG      a window that writes every request to LOG, one line each;
//                              a sent message answers wParam + 1; WM_CLOSE ends it
//   post CLASS TITLE MSG WP    finds the window and posts; exit 0 delivered, 2 none found, 3 refused
//   mutex NAME                 prints "held" or "existed", then waits for its input to close
//   impostor PATH CLASS TITLE  a socket at PATH answering every request as the window would,
//                              written by hand so that it runs as any user
//   raw-post PATH MSG WP       connects to PATH by hand and posts; exit 0 answered, 3 not
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/Text.h"
#include "platform/win/WindowMessages.h"

using namespace plat::win;

namespace {

int Serve(const std::string& cls, const std::string& title, const std::string& log) {
  std::mutex lock;
  std::atomic<bool> closed{false}, iconic{false};
  auto endpoint = WindowEndpoint::Create(ToWide(cls), ToWide(title), [&](const WindowRequest& r) -> int64_t {
    std::lock_guard<std::mutex> hold(lock);
    std::ofstream out(log, std::ios::app);
    switch (r.kind) {
      case WindowRequest::Kind::Post:
        out << "post " << r.message << " " << r.wParam << " " << r.lParam << "\n";
        break;
      case WindowRequest::Kind::Send:
        out << "send " << r.message << " " << r.wParam << " " << r.lParam << "\n";
        if (r.message == WM_CLOSE) closed = true;
        return static_cast<int64_t>(r.wParam) + 1;
      case WindowRequest::Kind::Show:
        out << "show " << r.showCmd << "\n";
        iconic = r.showCmd == 6;  // SW_MINIMIZE
        if (r.showCmd == SW_RESTORE || r.showCmd == SW_SHOWNORMAL) iconic = false;
        break;
      case WindowRequest::Kind::IsIconic:
        out << "iconic?\n";
        return iconic ? 1 : 0;
      case WindowRequest::Kind::Foreground:
        out << "foreground\n";
        break;
      case WindowRequest::Kind::Position:
        out << "position " << r.insertAfter << " " << r.cx << "x" << r.cy << " " << r.flags << "\n";
        break;
    }
    return 0;
  });
  if (!endpoint) return 1;
  std::cout << "ready" << std::endl;
  while (!closed) usleep(20000);
  return 0;
}

int Post(const std::string& cls, const std::string& title, uint32_t msg, uint64_t wp) {
  auto w = FindWindow(ToWide(cls), ToWide(title));
  if (!w) return 2;
  return PostMessage(*w, msg, wp, 0) ? 0 : 3;
}

int Mutex(const std::string& name) {
  bool existed = false;
  auto m = NamedMutex::Create(ToWide(name), existed);
  if (!m) return 1;
  std::cout << (existed ? "existed" : "held") << std::endl;
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

int Bound(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) return -1;
  return fd;
}

void PutText(std::string& out, const std::string& t) {
  out.push_back(char(t.size() >> 8));
  out.push_back(char(t.size() & 0xFF));
  out += t;
}

int Impostor(const std::string& path, const std::string& cls, const std::string& title) {
  const int fd = Bound(path);
  if (fd < 0) return 1;
  std::cout << "ready" << std::endl;
  for (;;) {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    char req[25];
    if (::recv(c, req, sizeof req, MSG_WAITALL) == 25) {
      std::string out(9, '\0');  // done, result 0
      if (req[4] == 1) {
        PutText(out, cls);
        PutText(out, title);
      }
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }
    ::close(c);
  }
}

int RawPost(const std::string& path, uint32_t msg, uint64_t wp) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 4;
  std::string req = "NVWM";
  req.push_back(2);
  for (int s = 24; s >= 0; s -= 8) req.push_back(char((msg >> s) & 0xFF));
  for (int s = 56; s >= 0; s -= 8) req.push_back(char((wp >> s) & 0xFF));
  req.append(8, '\0');
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  char answer[9];
  return ::recv(fd, answer, sizeof answer, MSG_WAITALL) == 9 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 5) return Serve(argv[2], argv[3], argv[4]);
  if (mode == "post" && argc == 6) return Post(argv[2], argv[3], std::stoul(argv[4]), std::stoull(argv[5]));
  if (mode == "mutex" && argc == 3) return Mutex(argv[2]);
  if (mode == "impostor" && argc == 5) return Impostor(argv[2], argv[3], argv[4]);
  if (mode == "raw-post" && argc == 5) return RawPost(argv[2], std::stoul(argv[3]), std::stoull(argv[4]));
  std::cerr << "usage: see the top of WinMsgPeer.cpp\n";
  return 64;
}
