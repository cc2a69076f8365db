#include "platform/input/Input.h"

#include <algorithm>

namespace plat::input {

namespace {

std::mutex g_backendLock;
std::shared_ptr<Backend> g_backend;

}  // namespace

std::shared_ptr<Backend> CurrentBackend() {
  std::lock_guard<std::mutex> guard(g_backendLock);
  if (!g_backend) g_backend = MakeX11Backend();
  return g_backend;
}

std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> guard(g_backendLock);
  std::shared_ptr<Backend> previous = std::move(g_backend);
  g_backend = std::move(backend);
  return previous;
}

unsigned SendInput(const Input* inputs, unsigned count) {
  if (inputs == nullptr || count == 0) return 0;
  return CurrentBackend()->SendInput(inputs, count);
}

int16_t GetKeyState(int vk) { return CurrentBackend()->GetKeyState(vk); }

bool GetCursorPos(Point* point) {
  if (point == nullptr) return false;
  return CurrentBackend()->GetCursorPos(point);
}

HookHandle SetKeyboardHook(KeyboardHookProc proc) {
  if (!proc) return 0;
  return CurrentBackend()->SetKeyboardHook(std::move(proc));
}

bool UnhookKeyboardHook(HookHandle hook) {
  if (hook == 0) return false;
  return CurrentBackend()->UnhookKeyboardHook(hook);
}

bool HasConsoleWindow() { return CurrentBackend()->HasConsoleWindow(); }

// ---- RecordingBackend ----

unsigned RecordingBackend::SendInput(const Input* inputs, unsigned count) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_inputs.insert(m_inputs.end(), inputs, inputs + count);
  return count;
}

int16_t RecordingBackend::GetKeyState(int vk) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& entry : m_keyStates)
    if (entry.first == vk) return entry.second;
  return 0;
}

bool RecordingBackend::GetCursorPos(Point* point) {
  std::lock_guard<std::mutex> guard(m_lock);
  *point = m_cursor;
  return true;
}

HookHandle RecordingBackend::SetKeyboardHook(KeyboardHookProc proc) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_hookFails) return 0;
  ++m_hookInstalls;
  HookHandle handle = m_nextHook++;
  m_hooks.emplace_back(handle, std::move(proc));
  return handle;
}

bool RecordingBackend::UnhookKeyboardHook(HookHandle hook) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = std::find_if(m_hooks.begin(), m_hooks.end(), [hook](const auto& h) { return h.first == hook; });
  if (it == m_hooks.end()) return false;
  m_hooks.erase(it);
  return true;
}

bool RecordingBackend::HasConsoleWindow() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_console;
}

std::vector<Input> RecordingBackend::Inputs() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_inputs;
}

void RecordingBackend::ClearInputs() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_inputs.clear();
}

void RecordingBackend::SetKeyState(int vk, int16_t state) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& entry : m_keyStates) {
    if (entry.first == vk) {
      entry.second = state;
      return;
    }
  }
  m_keyStates.emplace_back(vk, state);
}

void RecordingBackend::SetToggled(int vk, bool on) {
  int16_t state = GetKeyState(vk);
  SetKeyState(vk, static_cast<int16_t>(on ? (state | 1) : (state & ~1)));
}

void RecordingBackend::SetCursor(Point point) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_cursor = point;
}

void RecordingBackend::SetConsoleWindow(bool has) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_console = has;
}

void RecordingBackend::SetHookFails(bool fails) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hookFails = fails;
}

bool RecordingBackend::HookInstalled() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_hooks.empty();
}

int RecordingBackend::HookInstallCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_hookInstalls;
}

void RecordingBackend::FireKey(const KeyboardHookEvent& event) {
  std::vector<KeyboardHookProc> procs;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& h : m_hooks) procs.push_back(h.second);
  }
  for (const auto& proc : procs) proc(event);
}

}  // namespace plat::input
