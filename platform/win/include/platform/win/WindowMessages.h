#pragma once
// Top-level windows seen from other processes, in place of FindWindow,
// PostMessage, SendMessage, ShowWindow, IsIconic and SetForegroundWindow, and
// named mutexes in place of CreateMutex.
//
// A window that other programs may reach is a WindowEndpoint: a Unix-domain
// socket in the user's object folder (ObjectFolder), named after hashes of its
// class and title. A program finds it by listing that folder and asking each
// candidate for its exact class and title. Only the same user reaches it: the
// folder is the user's alone (0700, checked before every use), and both ends
// check the other's user id on every connection (SO_PEERCRED); a connection
// of any other user is closed unanswered.
//
// Threads: the handler of an endpoint runs on the endpoint's own thread, one
// request at a time. A GUI hands each request on to its UI thread (and, for a
// sent message or a query, waits for the answer there); the layer itself knows
// no toolkit. The client calls block the calling thread; nothing here pumps
// window messages. Every call but PostMessage returns only after the window's
// handler has returned, so the requests one thread makes to the windows of one
// process reach them in the order made; a post's handler may still be running
// (or not yet have begun) when PostMessage returns.
//
// Wire (big-endian, field by field): a request is "NVWM", the operation (u8),
// the message (u32), wParam (u64) and lParam (i64); the answer is a status (u8,
// 0 done), the result (i64) and, for a description, the class and the title
// (u16 length and UTF-8 bytes each).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat::win {

// Window messages and show commands the programs exchange.
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// The user's folder of window sockets and mutex files: "norvu" under
// $XDG_RUNTIME_DIR (when that is an absolute path), else "/tmp/norvu-<uid>".
// Made 0700 when missing; nullopt when it cannot be made or is not the user's
// alone (another owner, a link, a mode that lets others in and cannot be fixed).
std::optional<std::string> ObjectFolder();

// A window of some process, as FindWindow returns it.
struct WindowRef {
  std::string socketPath;
  pid_t pid = 0;
  std::wstring className;
  std::wstring title;
};

// One request reaching a window.
struct WindowRequest {
  enum class Kind : uint8_t {
    Post = 2,        // a posted message: the sender does not wait for the handler
    Send = 3,        // a sent message: the handler's result goes back
    Show = 4,        // ShowWindow(showCmd): done when the call returns
    IsIconic = 5,    // query: non-zero when minimised
    Foreground = 6,  // SetForegroundWindow: done when the call returns
    Position = 7,    // SetWindowPos (z-order place and size): done when the call returns
  };
  Kind kind = Kind::Post;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  int showCmd = 0;
  // Position: where in the z-order (HWND_TOPMOST, HWND_NOTOPMOST), the size
  // and the SWP_ flags.
  int64_t insertAfter = 0;
  int cx = 0;
  int cy = 0;
  uint32_t flags = 0;
  pid_t senderPid = 0;
};

// Runs on the endpoint's thread (see above). Its result is the answer of a
// sent message or a query; for posts and window actions it is not looked at.
using WindowHandler = std::function<int64_t(const WindowRequest&)>;

class WindowEndpoint {
 public:
  // Registers a window of this class and title; nullptr when the object
  // folder is unusable or the socket cannot be made.
  static std::unique_ptr<WindowEndpoint> Create(const std::wstring& className, const std::wstring& title,
                                                WindowHandler handler);
  // Unregisters the window; once this returns the handler is not called again.
  ~WindowEndpoint();
  WindowEndpoint(const WindowEndpoint&) = delete;
  WindowEndpoint& operator=(const WindowEndpoint&) = delete;

  // SetWindowText: later look-ups find the window under the new title.
  bool SetTitle(const std::wstring& title);
  const std::wstring& ClassName() const { return m_className; }
  std::wstring Title() const;
  const std::string& SocketPath() const { return m_path; }

 private:
  struct State;
  WindowEndpoint() = default;
  std::wstring m_className;
  std::string m_path;
  std::unique_ptr<State> m_state;
};

// FindWindow: a window of exactly this class and title (an empty class: any
// class); nullopt when none of the user's processes has one. Sockets left by
// ended processes are removed on the way.
std::optional<WindowRef> FindWindow(const std::wstring& className, const std::wstring& title);
// Every such window.
std::vector<WindowRef> FindWindows(const std::wstring& className, const std::wstring& title);
// FindWindow(className, NULL): the first window of that class, whatever its title.
std::optional<WindowRef> FindWindowOfClass(const std::wstring& className);

// Time a client call waits for a window that does not answer (a sent message
// waits for as long as its handler runs).
constexpr int kWindowAnswerTimeoutMs = 5000;

// false when the window is gone or refused the request.
bool PostMessage(const WindowRef& window, uint32_t message, uint64_t wParam, int64_t lParam);
// The handler's result; nullopt when the window is gone or refused.
std::optional<int64_t> SendMessage(const WindowRef& window, uint32_t message, uint64_t wParam, int64_t lParam);
bool ShowWindow(const WindowRef& window, int showCmd);
// false also when the window cannot be asked.
bool IsIconic(const WindowRef& window);
bool SetForegroundWindow(const WindowRef& window);

// SetWindowPos without moving the window. On the wire the flags travel as the
// message, the z-order place as wParam and the size as lParam (cx in the high
// 32 bits, cy in the low).
constexpr int64_t HWND_TOPMOST = -1;
constexpr int64_t HWND_NOTOPMOST = -2;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
bool SetWindowPos(const WindowRef& window, int64_t insertAfter, int cx, int cy, uint32_t flags);

// A named mutex shared by the user's processes: a lock file in the object
// folder, held (flock) for as long as the creating object lives, so it goes
// with its process also when that process is killed.
class NamedMutex {
 public:
  // CreateMutex(name, not owned): alreadyExisted tells that another object
  // (of any of the user's processes) holds the name; the returned object then
  // holds nothing. nullptr when the folder or the file is unusable.
  static std::unique_ptr<NamedMutex> Create(const std::wstring& name, bool& alreadyExisted);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  bool Holds() const { return m_holds; }

 private:
  NamedMutex() = default;
  int m_fd = -1;
  bool m_holds = false;
};

}  // namespace plat::win
