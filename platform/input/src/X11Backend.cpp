// The X11 backend: XTEST injects, XKB answers the lock states, XInput2 raw key
// events feed the keyboard hook.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <thread>

#include "KeyMap.h"
#include "platform/input/Input.h"

namespace plat::input {

namespace {

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

class X11Backend : public Backend {
 public:
  explicit X11Backend(const char* name) : m_name(name ? name : "") {}
  ~X11Backend() override;

  unsigned SendInput(const Input* inputs, unsigned count) override;
  int16_t GetKeyState(int vk) override;
  bool GetCursorPos(Point* point) override;
  HookHandle SetKeyboardHook(KeyboardHookProc proc) override;
  bool UnhookKeyboardHook(HookHandle hook) override;
  bool HasConsoleWindow() override { return false; }  // a program on X has no console window of its own

 private:
  Display* OpenLocked();
  Display* Open();
  void KeyboardLocked(Display* dpy, const KeybdInput& ki);
  void UnicodeLocked(Display* dpy, uint16_t unit, bool up);
  KeyCode KeycodeForKeysymLocked(Display* dpy, KeySym sym);
  void MouseLocked(Display* dpy, const MouseInput& mi);
  void FakeKeyLocked(Display* dpy, KeyCode code, bool press);
  void RestoreScratchLocked();

  void HookThread();
  void StopHookThread();

  const std::string m_name;

  // Injection and queries share one connection.
  std::mutex m_lock;
  Display* m_dpy = nullptr;
  int32_t m_wheelRest = 0;
  std::bitset<256> m_down;  // keys this backend holds down
  uint32_t m_pendingHigh = 0;       // a high surrogate whose pair is still to come
  uint32_t m_lastPairCodePoint = 0;  // what the last complete pair pressed
  // Keys borrowed for characters that the keymap does not hold: code point ->
  // key, with the least recently used key first in line to be taken again.
  bool m_scratchScanned = false;
  std::vector<KeyCode> m_scratchFree;
  std::list<std::pair<KeySym, KeyCode>> m_scratchUsed;

  // The hook has a connection and a thread of its own.
  std::mutex m_hookLock;
  std::condition_variable m_hookIdle;
  std::map<HookHandle, KeyboardHookProc> m_hooks;
  HookHandle m_nextHook = 1;
  Display* m_hookDpy = nullptr;
  int m_xiOpcode = 0;
  std::vector<int> m_xtestDevices;
  int m_wake[2] = {-1, -1};
  std::thread m_hookThread;
  bool m_dispatching = false;
};

X11Backend::~X11Backend() {
  StopHookThread();
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_dpy) {
    RestoreScratchLocked();
    XCloseDisplay(m_dpy);
    m_dpy = nullptr;
  }
}

Display* X11Backend::Open() { return XOpenDisplay(m_name.empty() ? nullptr : m_name.c_str()); }

Display* X11Backend::OpenLocked() {
  if (m_dpy) return m_dpy;
  Display* dpy = Open();
  if (!dpy) return nullptr;
  int ev, err, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
    XCloseDisplay(dpy);
    return nullptr;
  }
  // Injected events must not wait for a grab of someone else's to end.
  XTestGrabControl(dpy, True);
  m_dpy = dpy;
  return m_dpy;
}

unsigned X11Backend::SendInput(const Input* inputs, unsigned count) {
  std::lock_guard<std::mutex> guard(m_lock);
  Display* dpy = OpenLocked();
  if (!dpy) return 0;
  for (unsigned i = 0; i < count; ++i) {
    if (inputs[i].type == INPUT_KEYBOARD)
      KeyboardLocked(dpy, inputs[i].ki);
    else if (inputs[i].type == INPUT_MOUSE)
      MouseLocked(dpy, inputs[i].mi);
  }
  XSync(dpy, False);
  return count;
}

void X11Backend::KeyboardLocked(Display* dpy, const KeybdInput& ki) {
  const bool up = (ki.dwFlags & KEYEVENTF_KEYUP) != 0;
  if (ki.dwFlags & KEYEVENTF_UNICODE) {
    UnicodeLocked(dpy, ki.wScan, up);
    return;
  }
  KeyCode code = 0;
  if (ki.dwFlags & KEYEVENTF_SCANCODE) {
    code = static_cast<KeyCode>(keymap::KeycodeForScan(ki.wScan, (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0));
  } else {
    KeySym sym = keymap::KeysymForVirtualKey(ki.wVk);
    if (sym) code = XKeysymToKeycode(dpy, sym);
  }
  if (code == 0) return;
  FakeKeyLocked(dpy, code, !up);
}

// A press of a key that is already down is an auto-repeat; X drops a second
// press, so it is shown as X shows its own repeats: a release and a press.
void X11Backend::FakeKeyLocked(Display* dpy, KeyCode code, bool press) {
  if (press && m_down.test(code)) XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XTestFakeKeyEvent(dpy, code, press ? True : False, CurrentTime);
  m_down.set(code, press);
}

void X11Backend::UnicodeLocked(Display* dpy, uint16_t unit, bool up) {
  uint32_t cp = unit;
  if (IsHighSurrogate(unit)) {
    // Typed with its low half; the key-up of the high half does nothing.
    if (!up) m_pendingHigh = unit;
    return;
  }
  if (IsLowSurrogate(unit)) {
    if (up) {
      cp = m_lastPairCodePoint;
      if (cp == 0) return;
    } else {
      if (m_pendingHigh == 0) return;
      cp = 0x10000 + ((m_pendingHigh - 0xD800) << 10) + (unit - 0xDC00);
      m_pendingHigh = 0;
      m_lastPairCodePoint = cp;
    }
  } else {
    m_pendingHigh = 0;
  }
  KeyCode code = KeycodeForKeysymLocked(dpy, keymap::KeysymForCodePoint(cp));
  if (code == 0) return;
  FakeKeyLocked(dpy, code, !up);
}

// A key that types the symbol without modifiers: one of the keymap's own when
// the symbol is its first level, else a key without symbols borrowed for it.
KeyCode X11Backend::KeycodeForKeysymLocked(Display* dpy, KeySym sym) {
  for (auto it = m_scratchUsed.begin(); it != m_scratchUsed.end(); ++it) {
    if (it->first == sym) {
      m_scratchUsed.splice(m_scratchUsed.end(), m_scratchUsed, it);
      return m_scratchUsed.back().second;
    }
  }
  KeyCode own = XKeysymToKeycode(dpy, sym);
  if (own != 0 && XkbKeycodeToKeysym(dpy, own, 0, 0) == sym) return own;

  if (!m_scratchScanned) {
    m_scratchScanned = true;
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (map) {
      for (int kc = maxCode; kc >= minCode; --kc) {
        bool empty = true;
        for (int j = 0; j < perCode; ++j)
          if (map[(kc - minCode) * perCode + j] != NoSymbol) empty = false;
        if (empty) m_scratchFree.push_back(static_cast<KeyCode>(kc));
      }
      XFree(map);
    }
  }
  KeyCode code = 0;
  if (!m_scratchFree.empty()) {
    code = m_scratchFree.back();
    m_scratchFree.pop_back();
  } else if (!m_scratchUsed.empty()) {
    // Taken again only after every other borrowed key, so that clients have
    // long handled the events typed with its previous symbol.
    code = m_scratchUsed.front().second;
    m_scratchUsed.pop_front();
  } else {
    return 0;
  }
  KeySym syms[2] = {sym, sym};
  XChangeKeyboardMapping(dpy, code, 2, syms, 1);
  XSync(dpy, False);
  m_scratchUsed.emplace_back(sym, code);
  return code;
}

void X11Backend::RestoreScratchLocked() {
  for (const auto& used : m_scratchUsed) {
    KeySym none[1] = {NoSymbol};
    XChangeKeyboardMapping(m_dpy, used.second, 1, none, 1);
  }
  m_scratchUsed.clear();
  XSync(m_dpy, False);
}

void X11Backend::MouseLocked(Display* dpy, const MouseInput& mi) {
  if (mi.dwFlags & MOUSEEVENTF_MOVE) {
    if (mi.dwFlags & MOUSEEVENTF_ABSOLUTE) {
      int screen = DefaultScreen(dpy);
      int64_t w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
      int64_t x = std::clamp<int64_t>(int64_t(mi.dx) * w / kAbsoluteRange, 0, w - 1);
      int64_t y = std::clamp<int64_t>(int64_t(mi.dy) * h / kAbsoluteRange, 0, h - 1);
      XTestFakeMotionEvent(dpy, screen, static_cast<int>(x), static_cast<int>(y), CurrentTime);
    } else if (mi.dx != 0 || mi.dy != 0) {
      XTestFakeRelativeMotionEvent(dpy, mi.dx, mi.dy, CurrentTime);
    }
  }
  struct ButtonFlag {
    uint32_t flag;
    unsigned button;
    Bool press;
  };
  static constexpr ButtonFlag kButtons[] = {
      {MOUSEEVENTF_LEFTDOWN, 1, True},   {MOUSEEVENTF_LEFTUP, 1, False},  {MOUSEEVENTF_RIGHTDOWN, 3, True},
      {MOUSEEVENTF_RIGHTUP, 3, False},   {MOUSEEVENTF_MIDDLEDOWN, 2, True}, {MOUSEEVENTF_MIDDLEUP, 2, False},
  };
  for (const auto& b : kButtons)
    if (mi.dwFlags & b.flag) XTestFakeButtonEvent(dpy, b.button, b.press, CurrentTime);
  if (mi.dwFlags & MOUSEEVENTF_WHEEL) {
    // X scrolls in whole notches (button 4 away from the user, 5 towards);
    // finer movements add up until they make one.
    m_wheelRest += mi.mouseData;
    while (m_wheelRest >= WHEEL_DELTA || m_wheelRest <= -WHEEL_DELTA) {
      unsigned button = m_wheelRest > 0 ? 4 : 5;
      XTestFakeButtonEvent(dpy, button, True, CurrentTime);
      XTestFakeButtonEvent(dpy, button, False, CurrentTime);
      m_wheelRest += m_wheelRest > 0 ? -WHEEL_DELTA : WHEEL_DELTA;
    }
  }
}

int16_t X11Backend::GetKeyState(int vk) {
  std::lock_guard<std::mutex> guard(m_lock);
  Display* dpy = OpenLocked();
  if (!dpy) return 0;
  int state = 0;
  const char* indicator = nullptr;
  switch (vk) {
    case VK_NUMLOCK: indicator = "Num Lock"; break;
    case VK_CAPITAL: indicator = "Caps Lock"; break;
    case VK_SCROLL: indicator = "Scroll Lock"; break;
    default: break;
  }
  if (indicator) {
    Atom atom = XInternAtom(dpy, indicator, False);
    Bool on = False;
    if (XkbGetNamedIndicator(dpy, atom, nullptr, &on, nullptr, nullptr) && on) state |= 1;
  }
  KeySym sym = keymap::KeysymForVirtualKey(static_cast<uint16_t>(vk));
  KeyCode code = sym ? XKeysymToKeycode(dpy, sym) : 0;
  if (code) {
    char keys[32];
    XQueryKeymap(dpy, keys);
    if (keys[code / 8] & (1 << (code % 8))) state |= 0x8000;
  }
  return static_cast<int16_t>(state);
}

bool X11Backend::GetCursorPos(Point* point) {
  std::lock_guard<std::mutex> guard(m_lock);
  Display* dpy = OpenLocked();
  if (!dpy) return false;
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  point->x = rx;
  point->y = ry;
  return true;
}

HookHandle X11Backend::SetKeyboardHook(KeyboardHookProc proc) {
  std::lock_guard<std::mutex> guard(m_hookLock);
  if (!m_hookThread.joinable()) {
    Display* dpy = Open();
    if (!dpy) return 0;
    int event, error, major = 2, minor = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &m_xiOpcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      XCloseDisplay(dpy);
      return 0;
    }
    m_xtestDevices.clear();
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
    for (int i = 0; devices && i < count; ++i)
      if (std::strstr(devices[i].name, "XTEST")) m_xtestDevices.push_back(devices[i].deviceid);
    if (devices) XIFreeDeviceInfo(devices);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    XSync(dpy, False);
    m_hookDpy = dpy;
    m_hookThread = std::thread(&X11Backend::HookThread, this);
  }
  HookHandle handle = m_nextHook++;
  m_hooks.emplace(handle, std::move(proc));
  return handle;
}

bool X11Backend::UnhookKeyboardHook(HookHandle hook) {
  bool last = false;
  {
    std::unique_lock<std::mutex> guard(m_hookLock);
    if (m_hooks.erase(hook) == 0) return false;
    // Once this returns the removed hook runs no more, unless it is the hook
    // itself that asks.
    if (std::this_thread::get_id() != m_hookThread.get_id())
      m_hookIdle.wait(guard, [this] { return !m_dispatching; });
    last = m_hooks.empty();
  }
  if (last) StopHookThread();
  return true;
}

void X11Backend::StopHookThread() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_hookLock);
    if (!m_hookThread.joinable() || !m_hooks.empty()) return;
    if (std::this_thread::get_id() == m_hookThread.get_id()) return;  // it ends when it sees no hooks
    thread = std::move(m_hookThread);
    char byte = 1;
    if (write(m_wake[1], &byte, 1) < 0) { /* the pipe is non-blocking and has room */ }
  }
  thread.join();
  std::lock_guard<std::mutex> guard(m_hookLock);
  if (m_hookDpy) XCloseDisplay(m_hookDpy);
  m_hookDpy = nullptr;
  close(m_wake[0]);
  close(m_wake[1]);
  m_wake[0] = m_wake[1] = -1;
}

void X11Backend::HookThread() {
  Display* dpy = m_hookDpy;
  const int wake = m_wake[0];
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      XGenericEventCookie* cookie = &ev.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || !XGetEventData(dpy, cookie)) continue;
      if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        KeyboardHookEvent event;
        event.down = cookie->evtype == XI_RawKeyPress;
        event.keycode = static_cast<uint32_t>(raw->detail);
        event.injected = std::find(m_xtestDevices.begin(), m_xtestDevices.end(), raw->sourceid) != m_xtestDevices.end();
        event.time = static_cast<uint32_t>(raw->time);
        std::vector<KeyboardHookProc> procs;
        {
          std::lock_guard<std::mutex> guard(m_hookLock);
          for (const auto& h : m_hooks) procs.push_back(h.second);
          m_dispatching = true;
        }
        for (const auto& proc : procs) proc(event);
        {
          std::lock_guard<std::mutex> guard(m_hookLock);
          m_dispatching = false;
        }
        m_hookIdle.notify_all();
      }
      XFreeEventData(dpy, cookie);
    }
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, 200) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;
  }
}

}  // namespace

std::shared_ptr<Backend> MakeX11Backend(const char* displayName) {
  return std::make_shared<X11Backend>(displayName);
}

}  // namespace plat::input
