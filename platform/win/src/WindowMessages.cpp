#include "platform/win/WindowMessages.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"

namespace plat::win {

namespace {

constexpr char kMagic[4] = {'N', 'V', 'W', 'M'};
constexpr size_t kRequestSize = 4 + 1 + 4 + 8 + 8;
constexpr uint8_t kDescribe = 1;
constexpr uint8_t kDone = 0;
// Time an endpoint gives a client to finish its request.
constexpr int kRequestReadTimeoutMs = 2000;
constexpr size_t kMaxText = 4096;

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string Hex16(uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// An object folder is usable only when it is a real folder of this user that
// nobody else may enter.
bool SecureFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(path.c_str(), 0700) != 0) return false;
    if (::lstat(path.c_str(), &st) != 0) return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

void PutU32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
void PutU64(std::string& out, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
void PutText(std::string& out, const std::string& text) {
  const size_t n = std::min(text.size(), kMaxText);
  out.push_back(static_cast<char>((n >> 8) & 0xFF));
  out.push_back(static_cast<char>(n & 0xFF));
  out.append(text, 0, n);
}
uint64_t GetU64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
uint32_t GetU32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads exactly n bytes; timeoutMs < 0 waits without limit.
bool ReadFull(int fd, void* buffer, size_t n, int timeoutMs) {
  auto* p = static_cast<char*>(buffer);
  const uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  while (n > 0) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const uint64_t now = MonotonicMs();
      if (now >= deadline) return false;
      wait = static_cast<int>(deadline - now);
    }
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteFull(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The other end's process and user; false when the system cannot tell.
bool PeerOf(int fd, pid_t& pid, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  pid = cred.pid;
  uid = cred.uid;
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string SocketName(const std::wstring& className, const std::wstring& title, pid_t pid, unsigned serial) {
  return "w-" + Hex16(Fnv1a(ToNarrow(className))) + "-" + Hex16(Fnv1a(ToNarrow(title))) + "-" +
         std::to_string(pid) + "-" + std::to_string(serial) + ".sock";
}

enum class ConnectResult { Ok, Gone, Refused };

// A connection to a window socket whose other end is this user's.
ConnectResult ConnectTo(const std::string& path, int& outFd) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return ConnectResult::Refused;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ConnectResult::Refused;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    ::close(fd);
    return (e == ECONNREFUSED || e == ENOENT) ? ConnectResult::Gone : ConnectResult::Refused;
  }
  pid_t pid = 0;
  uid_t uid = 0;
  if (!PeerOf(fd, pid, uid) || uid != ::geteuid()) {
    ::close(fd);
    return ConnectResult::Refused;
  }
  outFd = fd;
  return ConnectResult::Ok;
}

struct Answer {
  uint8_t status = 1;
  int64_t result = 0;
  std::string className;
  std::string title;
};

bool ReadText(int fd, std::string& out, int timeoutMs) {
  unsigned char len[2];
  if (!ReadFull(fd, len, 2, timeoutMs)) return false;
  const size_t n = (size_t(len[0]) << 8) | len[1];
  out.assign(n, '\0');
  return n == 0 || ReadFull(fd, out.data(), n, timeoutMs);
}

std::optional<Answer> Ask(const std::string& path, uint8_t op, uint32_t message, uint64_t wParam, int64_t lParam,
                          int timeoutMs, ConnectResult* how = nullptr) {
  int fd = -1;
  const ConnectResult c = ConnectTo(path, fd);
  if (how != nullptr) *how = c;
  if (c != ConnectResult::Ok) return std::nullopt;
  std::string request(kMagic, 4);
  request.push_back(static_cast<char>(op));
  PutU32(request, message);
  PutU64(request, wParam);
  PutU64(request, static_cast<uint64_t>(lParam));
  std::optional<Answer> answer;
  unsigned char head[9];
  if (WriteFull(fd, request) && ReadFull(fd, head, sizeof head, timeoutMs)) {
    Answer a;
    a.status = head[0];
    a.result = static_cast<int64_t>(GetU64(head + 1));
    bool ok = true;
    if (op == kDescribe && a.status == kDone) {
      ok = ReadText(fd, a.className, timeoutMs) && ReadText(fd, a.title, timeoutMs);
    }
    if (ok) answer = a;
  }
  ::close(fd);
  return answer;
}

bool Done(const std::optional<Answer>& a) { return a && a->status == kDone; }

}  // namespace

std::optional<std::string> ObjectFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat st {};
    // The runtime folder itself must be the user's; a foreign one is not used.
    if (::stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    folder = std::string(runtime) + "/norvu";
  } else {
    folder = "/tmp/norvu-" + std::to_string(::geteuid());
  }
  if (!SecureFolder(folder)) return std::nullopt;
  return folder;
}

// ---- endpoint ----

struct WindowEndpoint::State {
  std::wstring className;
  WindowHandler handler;
  int listenFd = -1;
  int wakeRead = -1, wakeWrite = -1;
  std::thread thread;
  mutable std::mutex lock;
  std::wstring title;

  void Serve();
  void ServeOne(int fd);
};

void WindowEndpoint::State::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeOne(fd);
    ::close(fd);
  }
}

void WindowEndpoint::State::ServeOne(int fd) {
  pid_t pid = 0;
  uid_t uid = 0;
  // Another user's process gets no answer at all, whatever reached the socket.
  if (!PeerOf(fd, pid, uid) || uid != ::geteuid()) return;
  unsigned char req[kRequestSize];
  if (!ReadFull(fd, req, sizeof req, kRequestReadTimeoutMs)) return;
  if (std::memcmp(req, kMagic, 4) != 0) return;
  const uint8_t op = req[4];
  std::string out;
  out.push_back(static_cast<char>(kDone));
  if (op == kDescribe) {
    std::wstring current;
    {
      std::lock_guard<std::mutex> hold(lock);
      current = title;
    }
    PutU64(out, 0);
    PutText(out, ToNarrow(className));
    PutText(out, ToNarrow(current));
    WriteFull(fd, out);
    return;
  }
  WindowRequest r;
  r.message = GetU32(req + 5);
  r.wParam = GetU64(req + 9);
  r.lParam = static_cast<int64_t>(GetU64(req + 17));
  r.senderPid = pid;
  switch (op) {
    case static_cast<uint8_t>(WindowRequest::Kind::Post):
    case static_cast<uint8_t>(WindowRequest::Kind::Send):
    case static_cast<uint8_t>(WindowRequest::Kind::Show):
    case static_cast<uint8_t>(WindowRequest::Kind::IsIconic):
    case static_cast<uint8_t>(WindowRequest::Kind::Foreground):
    case static_cast<uint8_t>(WindowRequest::Kind::Position):
      r.kind = static_cast<WindowRequest::Kind>(op);
      break;
    default:
      return;
  }
  if (r.kind == WindowRequest::Kind::Show) r.showCmd = static_cast<int>(r.wParam);
  if (r.kind == WindowRequest::Kind::Position) {
    r.flags = r.message;
    r.insertAfter = static_cast<int64_t>(r.wParam);
    r.cx = static_cast<int32_t>(static_cast<uint64_t>(r.lParam) >> 32);
    r.cy = static_cast<int32_t>(static_cast<uint64_t>(r.lParam) & 0xFFFFFFFFu);
  }
  if (r.kind == WindowRequest::Kind::Post) {
    // A poster does not wait for the handler. Window actions do: a caller that
    // hides a window and then closes one of its pages relies on the hide
    // having reached the window first, and these are different endpoint threads.
    PutU64(out, 0);
    WriteFull(fd, out);
    if (handler) handler(r);
    return;
  }
  const int64_t result = handler ? handler(r) : 0;
  PutU64(out, static_cast<uint64_t>(result));
  WriteFull(fd, out);
}

std::unique_ptr<WindowEndpoint> WindowEndpoint::Create(const std::wstring& className, const std::wstring& title,
                                                       WindowHandler handler) {
  auto folder = ObjectFolder();
  if (!folder) return nullptr;
  static std::atomic<unsigned> serial{0};
  std::unique_ptr<WindowEndpoint> e(new WindowEndpoint());
  e->m_className = className;
  e->m_state = std::make_unique<State>();
  State& s = *e->m_state;
  s.className = className;
  s.handler = std::move(handler);
  s.title = title;
  e->m_path = *folder + "/" + SocketName(className, title, ::getpid(), serial++);
  sockaddr_un addr{};
  if (!FillAddress(e->m_path, addr)) return nullptr;
  s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listenFd < 0) return nullptr;
  ::unlink(e->m_path.c_str());
  // The folder already keeps everybody else out; the mode says so once more.
  const bool bound = ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::chmod(e->m_path.c_str(), 0600) == 0;
  int pipeFds[2];
  if (!bound || ::listen(s.listenFd, 16) != 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(s.listenFd);
    if (bound) ::unlink(e->m_path.c_str());
    s.listenFd = -1;
    return nullptr;
  }
  s.wakeRead = pipeFds[0];
  s.wakeWrite = pipeFds[1];
  s.thread = std::thread([state = e->m_state.get()] { state->Serve(); });
  return e;
}

WindowEndpoint::~WindowEndpoint() {
  if (!m_state) return;
  State& s = *m_state;
  if (s.wakeWrite >= 0) {
    ::close(s.wakeWrite);
    s.wakeWrite = -1;
  }
  if (s.thread.joinable()) s.thread.join();
  if (s.listenFd >= 0) ::close(s.listenFd);
  if (s.wakeRead >= 0) ::close(s.wakeRead);
  ::unlink(m_path.c_str());
}

std::wstring WindowEndpoint::Title() const {
  std::lock_guard<std::mutex> hold(m_state->lock);
  return m_state->title;
}

bool WindowEndpoint::SetTitle(const std::wstring& title) {
  auto folder = ObjectFolder();
  if (!folder) return false;
  const auto slash = m_path.find_last_of('/');
  const std::string old = m_path.substr(slash + 1);
  // Keep pid and serial, which make the name unique.
  const auto third = old.find('-', old.find('-', 2) + 1);
  const std::string tail = old.substr(third + 1);
  const std::string renamed = *folder + "/w-" + Hex16(Fnv1a(ToNarrow(m_className))) + "-" +
                              Hex16(Fnv1a(ToNarrow(title))) + "-" + tail;
  std::lock_guard<std::mutex> hold(m_state->lock);
  if (renamed != m_path && ::rename(m_path.c_str(), renamed.c_str()) != 0) return false;
  m_path = renamed;
  m_state->title = title;
  return true;
}

// ---- clients ----

namespace {

// Windows of the class (empty: any) and, when given, exactly that title.
std::vector<WindowRef> FindWindowsMatching(const std::wstring& className, const std::wstring* titleOrAny) {
  std::vector<WindowRef> found;
  const std::wstring title = titleOrAny != nullptr ? *titleOrAny : std::wstring();
  auto folder = ObjectFolder();
  if (!folder) return found;
  const std::string classHash = Hex16(Fnv1a(ToNarrow(className)));
  const std::string titleHash = Hex16(Fnv1a(ToNarrow(title)));
  DIR* dir = ::opendir(folder->c_str());
  if (dir == nullptr) return found;
  std::vector<std::string> names;
  while (dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    // "w-" class "-" title "-" pid "-" serial ".sock"
    if (name.size() < 2 + 16 + 1 + 16 + 1 || name.compare(0, 2, "w-") != 0) continue;
    if (!className.empty() && name.compare(2, 16, classHash) != 0) continue;
    if (titleOrAny != nullptr && name.compare(19, 16, titleHash) != 0) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  const std::string wantClass = ToNarrow(className);
  const std::string wantTitle = ToNarrow(title);
  for (const std::string& name : names) {
    const std::string path = *folder + "/" + name;
    ConnectResult how = ConnectResult::Refused;
    auto a = Ask(path, kDescribe, 0, 0, 0, kWindowAnswerTimeoutMs, &how);
    if (how == ConnectResult::Gone) {
      // Left by a process that ended without closing its window.
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid()) {
        ::unlink(path.c_str());
      }
      continue;
    }
    if (!Done(a) || (titleOrAny != nullptr && a->title != wantTitle) ||
        (!className.empty() && a->className != wantClass)) {
      continue;
    }
    WindowRef ref;
    ref.socketPath = path;
    ref.pid = static_cast<pid_t>(std::atol(name.c_str() + 36));
    ref.className = ToWide(a->className);
    ref.title = ToWide(a->title);
    found.push_back(ref);
  }
  return found;
}

}  // namespace

std::vector<WindowRef> FindWindows(const std::wstring& className, const std::wstring& title) {
  return FindWindowsMatching(className, &title);
}

std::optional<WindowRef> FindWindowOfClass(const std::wstring& className) {
  auto all = FindWindowsMatching(className, nullptr);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<WindowRef> FindWindow(const std::wstring& className, const std::wstring& title) {
  auto all = FindWindows(className, title);
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool PostMessage(const WindowRef& window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return Done(Ask(window.socketPath, static_cast<uint8_t>(WindowRequest::Kind::Post), message, wParam, lParam,
                  kWindowAnswerTimeoutMs));
}

std::optional<int64_t> SendMessage(const WindowRef& window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto a = Ask(window.socketPath, static_cast<uint8_t>(WindowRequest::Kind::Send), message, wParam, lParam, -1);
  if (!Done(a)) return std::nullopt;
  return a->result;
}

bool ShowWindow(const WindowRef& window, int showCmd) {
  return Done(Ask(window.socketPath, static_cast<uint8_t>(WindowRequest::Kind::Show), 0,
                  static_cast<uint64_t>(showCmd), 0, kWindowAnswerTimeoutMs));
}

bool IsIconic(const WindowRef& window) {
  auto a = Ask(window.socketPath, static_cast<uint8_t>(WindowRequest::Kind::IsIconic), 0, 0, 0,
               kWindowAnswerTimeoutMs);
  return Done(a) && a->result != 0;
}

bool SetForegroundWindow(const WindowRef& window) {
  return Done(Ask(window.socketPath, static_cast<uint8_t>(WindowRequest::Kind::Foreground), 0, 0, 0,
                  kWindowAnswerTimeoutMs));
}

bool SetWindowPos(const WindowRef& window, int64_t insertAfter, int cx, int cy, uint32_t flags) {
  const uint64_t size = (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
  return Done(Ask(window.socketPath, static_cast<uint8_t>(WindowRequest::Kind::Position), flags,
                  static_cast<uint64_t>(insertAfter), static_cast<int64_t>(size), kWindowAnswerTimeoutMs));
}

// ---- named mutex ----

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::wstring& name, bool& alreadyExisted) {
  alreadyExisted = false;
  auto folder = ObjectFolder();
  if (!folder) return nullptr;
  const std::string path = *folder + "/m-" + Hex16(Fnv1a(ToNarrow(name))) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<NamedMutex> m(new NamedMutex());
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    m->m_fd = fd;
    m->m_holds = true;
  } else {
    ::close(fd);
    alreadyExisted = true;
  }
  return m;
}

NamedMutex::~NamedMutex() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace plat::win
