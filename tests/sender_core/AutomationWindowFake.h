#pragma once
// The main window as the command-file executor sees it: it owns the
// automation connections and ends them as the window's destruction does,
// records the events and messages that reach it, and counts its exits.
// Connections are made with the tests' time-outs cut down.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Automation.h"
#include "CommandFile.h"
#include "MainApp.h"
#include "platform/win/Text.h"

namespace automationtest {

class FakeWindow : public sender::AutomationWindow {
 public:
  ~FakeWindow() override { sender::EndAutomationConnections(connections); }

  sender::AutomationConnections& GetAutomationConnections() override { return connections; }
  void SetAutomationFlag() override { flag = true; }
  bool AutomationFlag() const override { return flag; }
  void ExitApp() override {
    // What the exit finds: the connections' states at that moment.
    std::vector<int> states;
    for (auto& c : connections) states.push_back(c->GetStatus());
    std::lock_guard<std::mutex> hold(lock);
    exits.push_back(states);
  }
  void HixClientEXDoEvent(CQLHixClientEx* c, const std::wstring& event) override {
    Note((c == own ? "own " : "other ") + plat::win::ToNarrow(event));
  }
  void ShowMessage(const std::wstring& title, const std::wstring& text) override {
    Note("message " + plat::win::ToNarrow(title) + " | " + plat::win::ToNarrow(text));
  }
  std::unique_ptr<CQLHixClientEx> NewAutomationConnection() override {
    auto c = sender::AutomationWindow::NewAutomationConnection();
    c->SetTimeoutDivisor(10);
    return c;
  }

  std::vector<std::string> Seen() const {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  }
  std::vector<std::vector<int>> Exits() const {
    std::lock_guard<std::mutex> hold(lock);
    return exits;
  }

  sender::AutomationConnections connections;
  std::atomic<bool> flag{false};
  CQLHixClientEx* own = nullptr;  // the window's own connection, when a test has one

 private:
  void Note(const std::string& s) {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back(s);
  }
  mutable std::mutex lock;
  std::vector<std::string> seen;
  std::vector<std::vector<int>> exits;
};

// Leaves the command file as a second start with these options does.
inline void LeaveCommandFile(const std::wstring& commandLine) {
  const std::string path = plat::win::ToNarrow(sender::CommandFilePath());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sender::CommandFileStream s;
  sender::OpenCommandFileStream(s, sender::CommandFilePath(), sender::kCommandFileWrite);
  sender::WriteCommandFile(s, commandLine);
}

}  // namespace automationtest
