#pragma once
// Input injection and observation as the library expects them of SendInput,
// GetKeyState, GetCursorPos and a low-level keyboard hook. The calls go to a
// process-wide backend: the X11 one by default (XTEST, XKB, XInput2), or one
// that a test puts in its place.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::input {

// Input record types.
constexpr uint32_t INPUT_MOUSE = 0;
constexpr uint32_t INPUT_KEYBOARD = 1;

// Keyboard input flags.
constexpr uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr uint32_t KEYEVENTF_KEYUP = 0x0002;
constexpr uint32_t KEYEVENTF_UNICODE = 0x0004;
constexpr uint32_t KEYEVENTF_SCANCODE = 0x0008;

// Mouse input flags.
constexpr uint32_t MOUSEEVENTF_MOVE = 0x0001;
constexpr uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
constexpr uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr uint32_t MOUSEEVENTF_WHEEL = 0x0800;
constexpr uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;
constexpr int32_t WHEEL_DELTA = 120;
// Absolute coordinates run from 0 to this value across the screen.
constexpr int32_t kAbsoluteRange = 65536;

// Virtual keys of the lock keys.
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;

struct KeybdInput {
  uint16_t wVk = 0;
  uint16_t wScan = 0;
  uint32_t dwFlags = 0;
  uint32_t time = 0;
};

struct MouseInput {
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t mouseData = 0;  // wheel movement, multiples of WHEEL_DELTA; positive = away from the user
  uint32_t dwFlags = 0;
  uint32_t time = 0;
};

struct Input {
  uint32_t type = INPUT_KEYBOARD;
  KeybdInput ki;  // for INPUT_KEYBOARD
  MouseInput mi;  // for INPUT_MOUSE
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point& o) const { return !(*this == o); }
};

// One local key event as the keyboard hook sees it.
struct KeyboardHookEvent {
  bool down = true;
  uint32_t keycode = 0;   // the display's key code
  bool injected = false;  // synthesised (XTEST) rather than typed
  uint32_t time = 0;      // server time, ms
};

// Runs for every local key event, typed or injected. X only lets us observe
// key events, so every event always passes on to the other clients.
//
// Thread: the X11 backend calls every installed hook on one hook thread of its
// own (with a display connection of its own), one event at a time in the
// server's order; RecordingBackend calls them on the thread that calls FireKey.
// Never the UI thread: a hook does not touch a window but hands the work over
// (wx: CallAfter, with copies of the values). No lock of the layer is held
// while a hook runs, so it may call SendInput, GetKeyState, SetKeyboardHook and
// UnhookKeyboardHook (its own handle too). It must not block for long (key
// events wait behind it), and must not wait for a thread that may be calling
// UnhookKeyboardHook: that call waits until no hook runs.
using KeyboardHookProc = std::function<void(const KeyboardHookEvent&)>;
using HookHandle = uint64_t;  // 0 = none

class Backend {
 public:
  virtual ~Backend() = default;
  // Injects the records in order; returns how many were injected.
  virtual unsigned SendInput(const Input* inputs, unsigned count) = 0;
  // Bit 0x8000 (the sign bit): key down; bit 1: toggled on (lock keys).
  virtual int16_t GetKeyState(int vk) = 0;
  virtual bool GetCursorPos(Point* point) = 0;
  // Any thread. 0 when no hook can be installed.
  virtual HookHandle SetKeyboardHook(KeyboardHookProc proc) = 0;
  // Any thread. With the X11 backend, once it returns the hook runs no more,
  // unless it is called from a hook, which cannot wait for itself: then the
  // event under way may still reach it. false for an unknown handle.
  virtual bool UnhookKeyboardHook(HookHandle hook) = 0;
  // Whether the process runs with a console window of its own (such
  // processes do not get a keyboard hook).
  virtual bool HasConsoleWindow() = 0;
};

// The calls on the current backend.
unsigned SendInput(const Input* inputs, unsigned count);
inline unsigned SendInput(const std::vector<Input>& inputs) {
  return SendInput(inputs.data(), static_cast<unsigned>(inputs.size()));
}
int16_t GetKeyState(int vk);
bool GetCursorPos(Point* point);
HookHandle SetKeyboardHook(KeyboardHookProc proc);
bool UnhookKeyboardHook(HookHandle hook);
bool HasConsoleWindow();

// Replaces the process-wide backend and returns the previous one; nullptr
// goes back to the X11 backend on $DISPLAY (made on first use).
std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> CurrentBackend();

// An X11 backend on the named display (nullptr: $DISPLAY). The connection is
// opened on first use; without a display every call fails softly.
std::shared_ptr<Backend> MakeX11Backend(const char* displayName = nullptr);

// Keeps what is injected, answers from scripted state and fires the hook on request.
class RecordingBackend : public Backend {
 public:
  unsigned SendInput(const Input* inputs, unsigned count) override;
  int16_t GetKeyState(int vk) override;
  bool GetCursorPos(Point* point) override;
  HookHandle SetKeyboardHook(KeyboardHookProc proc) override;
  bool UnhookKeyboardHook(HookHandle hook) override;
  bool HasConsoleWindow() override;

  std::vector<Input> Inputs() const;
  void ClearInputs();
  void SetKeyState(int vk, int16_t state);
  void SetToggled(int vk, bool on);
  void SetCursor(Point point);
  void SetConsoleWindow(bool has);
  void SetHookFails(bool fails);
  bool HookInstalled() const;
  int HookInstallCount() const;
  // Runs the installed hooks on the calling thread, as a local key would.
  void FireKey(const KeyboardHookEvent& event);

 private:
  mutable std::mutex m_lock;
  std::vector<Input> m_inputs;
  std::vector<std::pair<int, int16_t>> m_keyStates;
  Point m_cursor;
  bool m_console = false;
  bool m_hookFails = false;
  int m_hookInstalls = 0;
  HookHandle m_nextHook = 1;
  std::vector<std::pair<HookHandle, KeyboardHookProc>> m_hooks;
};

}  // namespace plat::input
