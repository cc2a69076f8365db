#include "Automation.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "CommandFile.h"
#include "MainApp.h"
#include "UserName.h"
#include "platform/net/Socket.h"
#include "platform/win/Text.h"

using plat::win::ToNarrow;
using plat::win::ToWide;

namespace sender {

namespace {

constexpr uint8_t kSplitFull = 0x80;
constexpr int kBusyPollMs = 30;

// The values of one action's lines, by key ("IP=" -> "10.0.0.5").
using Values = std::map<std::wstring, std::wstring>;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsLoggedIn(CQLHixClientEx& c) { return c.GetStatus() != HixClient::kStatusDisconnected; }

bool IsProjectingOrPaused(CQLHixClientEx& c) {
  const int s = c.GetStatus();
  return s == CmdClient::kImagePlaying || s == CmdClient::kImagePaused;
}

bool IsPlayingMedia(CQLHixClientEx& c) {
  const int s = c.GetStatus();
  return s == CmdClient::kMediaPlaying || s == CmdClient::kMediaPaused;
}

// Logs in when the connection is not logged in yet and the receiver either
// takes its default code or was given one; false ends the action.
bool LogInWhereNeeded(CQLHixClientEx& c, const std::wstring& address, const std::wstring& user,
                      const std::wstring& code) {
  if (IsLoggedIn(c)) return true;
  if (c.m_bDefaultCode == 0 && code.empty()) return false;
  uint32_t ip = 0;
  if (!plat::net::ParseIPv4(ToNarrow(address), &ip)) return false;
  return c.Login(ip, ToNarrow(user), ToNarrow(code)) >= 0;
}

// The connection for the address, logged in as needed; null ends the action.
CQLHixClientEx* Connected(AutomationWindow& window, const std::wstring& address, const std::wstring& user,
                          const std::wstring& code) {
  const int index = GetOrCreateConnection(window, address);
  if (index < 0) return nullptr;
  CQLHixClientEx* c = window.GetAutomationConnections()[static_cast<size_t>(index)].get();
  return LogInWhereNeeded(*c, address, user, code) ? c : nullptr;
}

CQLHixClientEx* Existing(AutomationWindow& window, const std::wstring& address) {
  const int index = FindConnectionByIp(window, address);
  return index < 0 ? nullptr : window.GetAutomationConnections()[static_cast<size_t>(index)].get();
}

std::wstring NameOrDefault(const AutomationWindow& window, const std::wstring& name) {
  return name.empty() ? window.GetDefaultUserName() : name;
}

void StopEverything(AutomationWindow& window) {
  for (auto& c : window.GetAutomationConnections()) {
    c->StopVideoFile();
    c->StopPlayImage();
  }
}

void RunLogin(AutomationWindow& window, const Values& v) {
  const std::wstring& address = v.at(L"IP=");
  const std::wstring& code = v.at(L"LoginCode=");
  if (!IsValidIPv4Text(address) || !IsValidLoginCode(code)) return;
  Connected(window, address, window.GetDefaultUserName(), code);
}

// "0" to "4": the whole screen or that quarter; any other ID, the whole screen.
uint8_t SplitOf(const std::wstring& id) {
  if (id.size() == 1 && id[0] >= L'1' && id[0] <= L'4') return static_cast<uint8_t>(id[0] - L'0');
  return kSplitFull;
}

void RunPresentation(AutomationWindow& window, const Values& v) {
  const std::wstring& address = v.at(L"IP=");
  const std::wstring& code = v.at(L"LoginCode=");
  const std::wstring id = v.at(L"ID=").empty() ? L"0" : v.at(L"ID=");
  if (!IsValidIPv4Text(address)) return;
  const bool fourDigits = !code.empty() && IsValidLoginCode(code);
  const bool emptyWithQuarter = code.empty() && id.size() == 1 && id[0] >= L'0' && id[0] <= L'4';
  if (!fourDigits && !emptyWithQuarter) return;
  CQLHixClientEx* c = Connected(window, address, NameOrDefault(window, v.at(L"Name=")), code);
  if (c == nullptr) return;
  int projecting = 0;
  for (auto& other : window.GetAutomationConnections()) projecting += IsProjectingOrPaused(*other) ? 1 : 0;
  if (projecting >= kMaxProjectingAutomation) return;
  c->StartPlayImage(SplitOf(id));
}

void RunVideo(AutomationWindow& window, const Values& v) {
  const std::wstring& address = v.at(L"IP=");
  const std::wstring& path = v.at(L"Path=");
  const std::wstring& code = v.at(L"LoginCode=");
  if (!IsValidIPv4Text(address) || !IsValidLoginCode(code)) return;
  CQLHixClientEx* c = Connected(window, address, NameOrDefault(window, v.at(L"Name=")), code);
  if (c == nullptr) return;
  for (auto& other : window.GetAutomationConnections()) {
    if (IsPlayingMedia(*other)) return;
  }
  if (!std::ifstream(ToNarrow(path), std::ios::binary).good()) return;
  c->PlayVideoFileW(path.c_str(), true, false);
}

void RunStop(AutomationWindow& window, const Values& v) {
  const std::wstring& address = v.at(L"IP=");
  if (!IsValidIPv4Text(address)) return;
  CQLHixClientEx* c = Existing(window, address);
  if (c == nullptr) return;
  c->StopVideoFile();
  c->StopPlayImage();
}

void RunPause(AutomationWindow& window, const Values& v) {
  const std::wstring& address = v.at(L"IP=");
  if (!IsValidIPv4Text(address)) return;
  CQLHixClientEx* c = Existing(window, address);
  if (c == nullptr) return;
  switch (c->GetStatus()) {
    case CmdClient::kImagePlaying:
      c->PausePlayImage();
      break;
    case CmdClient::kImagePaused:
      c->StartPlayImage(kSplitFull);  // resumes as the whole screen, whatever the quarter was
      break;
    case CmdClient::kMediaPlaying:
    case CmdClient::kMediaPaused:
      c->PauseResumeVideoFile();
      break;
    default:
      break;
  }
}

void RunStopAll(AutomationWindow& window, const Values&) { StopEverything(window); }

void RunExit(AutomationWindow& window, const Values&) {
  StopEverything(window);
  window.ExitApp();
}

struct Action {
  const wchar_t* name;                // behind "Action=", letter case and all
  std::vector<const wchar_t*> keys;   // the lines that follow, in their order
  void (*run)(AutomationWindow&, const Values&);
};

const Action kActions[] = {
    {L"Login", {L"IP=", L"LoginCode="}, RunLogin},
    {L"Presentation", {L"IP=", L"ID=", L"Name=", L"LoginCode="}, RunPresentation},
    {L"Video", {L"IP=", L"Path=", L"Name=", L"LoginCode="}, RunVideo},
    {L"Stop", {L"IP="}, RunStop},
    {L"Pause", {L"IP="}, RunPause},
    {L"StopAll", {}, RunStopAll},
    {L"Exit", {}, RunExit},
};

}  // namespace

std::wstring AutomationWindow::GetDefaultUserName() const { return DefaultUserName(); }

std::unique_ptr<CQLHixClientEx> AutomationWindow::NewAutomationConnection() {
  return std::make_unique<CQLHixClientEx>();
}

bool IsValidLoginCode(const std::wstring& code) {
  if (code.empty()) return true;
  if (code.size() != 4) return false;
  for (wchar_t c : code) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool IsValidIPv4Text(const std::wstring& text) {
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != L'.') return false;
      ++i;
    }
    const size_t start = i;
    int value = 0;
    while (i < text.size() && IsDigit(text[i]) && i - start < 4) value = value * 10 + (text[i++] - L'0');
    const size_t digits = i - start;
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (digits > 1 && text[start] == L'0') return false;
  }
  return i == text.size();
}

int FindConnectionByIp(AutomationWindow& window, const std::wstring& address) {
  const std::string wanted = ToNarrow(address);
  const AutomationConnections& all = window.GetAutomationConnections();
  for (size_t i = 0; i < all.size(); ++i) {
    if (plat::net::FormatIPv4(all[i]->m_nReceiverAddress) == wanted) return static_cast<int>(i);
  }
  return -1;
}

int GetOrCreateConnection(AutomationWindow& window, const std::wstring& address) {
  const int found = FindConnectionByIp(window, address);
  if (found >= 0) return found;
  uint32_t ip = 0;
  if (!plat::net::ParseIPv4(ToNarrow(address), &ip)) return -1;
  std::unique_ptr<CQLHixClientEx> c = window.NewAutomationConnection();
  c->MarkAsAutomation();
  DevAnnounce announce;
  if (c->ConnectToDeviceThruIP(ip, announce, kAutomationConnectSeconds) < 0) return -1;
  c->m_nReceiverAddress = announce.Address();
  c->m_bDefaultCode = announce.TakesDefaultCode() ? 1 : 0;
  c->m_strReceiverName = ToWide(announce.Name());
  c->m_strConnectionName = c->m_strReceiverName;
  c->SetOwner(&window, kAutomationOwnerClass);
  AutomationConnections& all = window.GetAutomationConnections();
  all.push_back(std::move(c));
  return static_cast<int>(all.size()) - 1;
}

void ProcessCommandFile(AutomationWindow& window) { ProcessCommandFile(window, CommandFilePath()); }

void ProcessCommandFile(AutomationWindow& window, const std::wstring& path) {
  window.SetAutomationFlag();
  const Action* action = nullptr;
  Values values;
  {
    CommandFileStream stream;
    OpenCommandFileStream(stream, path, kCommandFileRead);
    const std::wstring name = ReadCommandFileValue(stream, L"Action=");
    for (const Action& a : kActions) {
      if (name == a.name) action = &a;
    }
    if (action != nullptr) {
      for (const wchar_t* key : action->keys) values[key] = ReadCommandFileValue(stream, key);
    }
  }
  // Read once: the login code it may hold stays on disk no longer.
  ::unlink(ToNarrow(path).c_str());
  if (action != nullptr) action->run(window, values);
}

void EndAutomationConnections(AutomationConnections& connections) {
  for (auto& c : connections) {
    while (c->IsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
    c->StopVideoFile();
    c->StopPlayImage();
    c->Logout();
  }
  connections.clear();
}

}  // namespace sender
