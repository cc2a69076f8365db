#pragma once
// Command-line automation, the running sender's side. A second start with
// automation options writes the command file (CommandFile.h) and posts
// WM_COMMAND 10291 to the main window, whose handler calls ProcessCommandFile:
// it reads one action and performs it on the window's automation connections,
// one CQLHixClientEx per receiver address, apart from the window's own
// connection. They are the only way to project to several receivers at once
// and to play media files.
//
// Rules: every failed check ends the action silently (nothing is shown or
// logged); the results of the start, play, stop and pause calls are not
// looked at, errors reach the user through the connections' events; the file
// is removed once read, since it holds a login code and only the hand-off
// needs it.
//
// Threads: the UI thread (the window's message handler). Blocking calls into
// the connections pump the thread's messages as every request does. The
// window lends itself through AutomationWindow; it owns the connections and
// ends them with EndAutomationConnections before it goes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QLHixClientEx.h"

namespace sender {

// How long the receiver's announcement may take when a connection is made.
constexpr int kAutomationConnectSeconds = 10;
// More automation connections than this may not project or be paused at once.
constexpr int kMaxProjectingAutomation = 4;
// The class name the connections give their owner.
constexpr const char* kAutomationOwnerClass = "CQLinMainDlg";

using AutomationConnections = std::vector<std::unique_ptr<CQLHixClientEx>>;

// What the main window lends the executor. As the connections' owner it gets
// their events (an automation connection passes only a lost link's message,
// QLHixClientEx.h), and AutomationFlag reports what SetAutomationFlag set.
class AutomationWindow : public CQLHixClientExOwner {
 public:
  // The window's automation connections; it owns them.
  virtual AutomationConnections& GetAutomationConnections() = 0;
  // From now on the window's own connection no longer passes "OnStopVideo".
  virtual void SetAutomationFlag() = 0;
  // The window's exit, which may refuse or be cancelled.
  virtual void ExitApp() = 0;
  // The user name for logins that give none.
  virtual std::wstring GetDefaultUserName() const;
  // Test seam: a new connection, not yet connected (tests cut its time-outs).
  virtual std::unique_ptr<CQLHixClientEx> NewAutomationConnection();
};

// True for an empty code and for exactly four digits.
bool IsValidLoginCode(const std::wstring& code);
// Four decimal parts below 256 between three dots, none with a leading zero.
bool IsValidIPv4Text(const std::wstring& text);

// The index of the automation connection whose receiver has this dotted
// address, or -1.
int FindConnectionByIp(AutomationWindow& window, const std::wstring& address);
// The index of the automation connection for the address, made when there is
// none: the receiver's announcement gives its address, whether it takes the
// default login code and its name; -1, with nothing kept, when it cannot be
// reached.
int GetOrCreateConnection(AutomationWindow& window, const std::wstring& address);

// Sets the window's automation flag, reads the command file (CommandFilePath),
// removes it and performs its action. A missing file is an empty action.
void ProcessCommandFile(AutomationWindow& window);
void ProcessCommandFile(AutomationWindow& window, const std::wstring& path);

// Stops each connection's media and projection, logs it out and deletes it
// (the window's destruction).
void EndAutomationConnections(AutomationConnections& connections);

}  // namespace sender
