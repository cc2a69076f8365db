// Window messages and named mutexes between processes: a peer program is the
// other window; for the other-user cases it runs under another user id (setpriv),
// keeping only the right to pass the folder's permissions, so that what stops it
// is the user check itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#include "TempHome.h"
#include "platform/win/WindowMessages.h"

using namespace plat::win;
using hixtest::ChildProcess;
using hixtest::WaitFor;

using hixtest::Slurp;

namespace {

constexpr uid_t kOtherUser = 65534;

std::string Peer() {
  const char* bin = std::getenv("HIX_TEST_BIN_DIR");
  return std::string(bin ? bin : ".") + "/winmsg_peer";
}

// The peer as another user that may still pass the folder's permissions.
std::vector<std::string> AsOtherUser(std::vector<std::string> argv) {
  std::vector<std::string> full = {"setpriv", "--reuid=" + std::to_string(kOtherUser),
                                   "--regid=" + std::to_string(kOtherUser), "--clear-groups",
                                   "--inh-caps=+dac_override", "--ambient-caps=+dac_override"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

TEST(WindowMessages, AnotherProcessIsFoundByClassAndTitleAndReceivesEveryRequest) {
  hixtest::TempHome home;
  const std::string log = home.Root() + "/peer.log";
  ChildProcess peer({Peer(), "serve", "NorvuSender", "Norvu TV Sender", log});
  ASSERT_EQ(peer.ReadLine(), "ready");

  EXPECT_FALSE(FindWindow(L"NorvuSender", L"Norvu TV Sender2")) << "the title must match exactly";
  EXPECT_FALSE(FindWindow(L"norvusender", L"Norvu TV Sender")) << "so must the class";
  ASSERT_TRUE(FindWindow(L"", L"Norvu TV Sender")) << "an empty class finds any class";
  auto w = FindWindow(L"NorvuSender", L"Norvu TV Sender");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->pid, peer.Pid());

  EXPECT_TRUE(PostMessage(*w, WM_COMMAND, 10291, 0));
  EXPECT_TRUE(ShowWindow(*w, SW_HIDE));
  EXPECT_FALSE(IsIconic(*w));
  EXPECT_TRUE(ShowWindow(*w, 6));
  EXPECT_TRUE(IsIconic(*w));
  EXPECT_TRUE(ShowWindow(*w, SW_RESTORE));
  EXPECT_TRUE(SetForegroundWindow(*w));
  EXPECT_TRUE(SetWindowPos(*w, HWND_TOPMOST, 500, 332, SWP_NOMOVE | SWP_NOACTIVATE));
  EXPECT_TRUE(SetWindowPos(*w, HWND_NOTOPMOST, 500, 332, SWP_NOMOVE | SWP_NOACTIVATE));
  auto any = FindWindowOfClass(L"NorvuSender");
  ASSERT_TRUE(any) << "a look-up by class alone finds the window whatever its title";
  EXPECT_EQ(any->title, L"Norvu TV Sender");
  EXPECT_FALSE(FindWindowOfClass(L"QUELT_SRTOOL"));
  auto result = SendMessage(*w, WM_CLOSE, 41, 7);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42) << "a sent message returns the handler's result";
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(Slurp(log),
            "post 273 10291 0\nshow 0\niconic?\nshow 6\niconic?\nshow 9\nforeground\n"
            "position -1 500x332 18\nposition -2 500x332 18\nsend 16 41 7\n");
  EXPECT_FALSE(FindWindow(L"NorvuSender", L"Norvu TV Sender")) << "a closed window is gone";
}

TEST(WindowMessages, AWindowActionHasReachedItsWindowBeforeTheNextRequestGoesElsewhere) {
  hixtest::TempHome home;
  std::mutex lock;
  std::vector<std::string> seen;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back(what);
  };
  // A slow main window: had its action not reached it when the call returns,
  // the page's close, on another endpoint thread, would overtake it.
  auto main = WindowEndpoint::Create(L"NorvuSender", L"Norvu TV Sender", [&](const WindowRequest& r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    note(r.kind == WindowRequest::Kind::Show ? "show " + std::to_string(r.showCmd) : "foreground");
    return int64_t{0};
  });
  auto page = WindowEndpoint::Create(L"#32770", L"Norvu TV Sender", [&](const WindowRequest&) {
    note("close");
    return int64_t{1};
  });
  ASSERT_TRUE(main && page);
  auto w = FindWindow(L"NorvuSender", L"Norvu TV Sender");
  auto p = FindWindow(L"#32770", L"Norvu TV Sender");
  ASSERT_TRUE(w && p);
  EXPECT_TRUE(ShowWindow(*w, SW_HIDE));
  EXPECT_TRUE(SendMessage(*p, WM_CLOSE, 0, 0));
  EXPECT_TRUE(SetForegroundWindow(*w));
  EXPECT_TRUE(SendMessage(*p, WM_CLOSE, 0, 0));
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(seen, (std::vector<std::string>{"show 0", "close", "foreground", "close"}));
}

TEST(WindowMessages, AKilledProcessLeavesNoWindowBehind) {
  hixtest::TempHome home;
  ChildProcess peer({Peer(), "serve", "Cardpick", "Cardpick", home.Root() + "/log"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  auto w = FindWindow(L"Cardpick", L"Cardpick");
  ASSERT_TRUE(w);
  peer.Kill();
  peer.Wait();
  EXPECT_FALSE(FindWindow(L"Cardpick", L"Cardpick"));
  EXPECT_FALSE(PostMessage(*w, WM_COMMAND, 1032, 0));
  EXPECT_FALSE(std::filesystem::exists(w->socketPath)) << "its socket was cleared away";
}

TEST(WindowMessages, ATitleChangeIsSeenByLaterLookUps) {
  hixtest::TempHome home;
  std::atomic<int> posts{0};
  auto e = WindowEndpoint::Create(L"#32770", L"", [&](const WindowRequest&) { return ++posts, 0; });
  ASSERT_TRUE(e);
  EXPECT_FALSE(FindWindow(L"#32770", L"Norvu TV Sender"));
  ASSERT_TRUE(e->SetTitle(L"Norvu TV Sender"));
  auto w = FindWindow(L"#32770", L"Norvu TV Sender");
  ASSERT_TRUE(w);
  EXPECT_TRUE(PostMessage(*w, WM_CLOSE, 0, 0));
  EXPECT_TRUE(WaitFor([&] { return posts == 1; }, 5000));
}

TEST(WindowMessages, AnotherUsersProcessNeitherReachesNorPosesAsAWindow) {
  hixtest::TempHome home;
  std::atomic<int> calls{0};
  auto mine = WindowEndpoint::Create(L"NorvuSender", L"Norvu TV Sender", [&](const WindowRequest&) {
    ++calls;
    return int64_t{0};
  });
  ASSERT_TRUE(mine);
  // Its folder keeps others out; this peer may pass it, so the user check alone refuses it.
  ChildProcess poster(AsOtherUser({Peer(), "raw-post", mine->SocketPath(), "273", "10291"}));
  EXPECT_EQ(poster.Wait(), 3) << "another user's post gets no answer";
  ChildProcess same({Peer(), "raw-post", mine->SocketPath(), "273", "10291"});
  EXPECT_EQ(same.Wait(), 0) << "the same request of the same user is answered";
  EXPECT_TRUE(WaitFor([&] { return calls == 1; }, 5000));
  EXPECT_EQ(calls, 1);

  // Another user's socket under the window's own name is not taken for it.
  const std::string path = mine->SocketPath();
  mine.reset();
  ChildProcess impostor(AsOtherUser({Peer(), "impostor", path, "NorvuSender", "Norvu TV Sender"}));
  ASSERT_EQ(impostor.ReadLine(), "ready");
  EXPECT_FALSE(FindWindow(L"NorvuSender", L"Norvu TV Sender"));
  WindowRef ref;
  ref.socketPath = path;
  EXPECT_FALSE(PostMessage(ref, WM_COMMAND, 10291, 0));
}

TEST(ObjectFolder, IsTheUsersAloneOrNotUsedAtAll) {
  hixtest::TempHome home;
  auto folder = ObjectFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, home.Root() + "/run/norvu");
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(folder->c_str(), 0755);
  ASSERT_TRUE(ObjectFolder());
  ::stat(folder->c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a loose mode is tightened";

  ASSERT_EQ(::chown(folder->c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_FALSE(ObjectFolder()) << "a folder another user owns is not used";
  bool existed = true;
  EXPECT_EQ(NamedMutex::Create(L"Norvu TV Sender", existed), nullptr);
  EXPECT_EQ(WindowEndpoint::Create(L"a", L"b", nullptr), nullptr);
  std::filesystem::remove_all(*folder);
  std::filesystem::create_directory_symlink(home.Root(), *folder);
  EXPECT_FALSE(ObjectFolder()) << "nor is a link";
  std::filesystem::remove(*folder);

  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  auto fallback = ObjectFolder();
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, "/tmp/norvu-" + std::to_string(::geteuid()));
}

TEST(NamedMutex, IsHeldByOneProcessUntilItEndsEvenByAKill) {
  hixtest::TempHome home;
  bool existed = true;
  auto first = NamedMutex::Create(L"Norvu TV Sender", existed);
  ASSERT_TRUE(first);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(first->Holds());
  {
    ChildProcess second({Peer(), "mutex", "Norvu TV Sender"});
    EXPECT_EQ(second.ReadLine(), "existed");
    ChildProcess other({Peer(), "mutex", "QUELT_SRTOOL"});
    EXPECT_EQ(other.ReadLine(), "held") << "another name is another mutex";
  }
  first.reset();
  ChildProcess holder({Peer(), "mutex", "Norvu TV Sender"});
  EXPECT_EQ(holder.ReadLine(), "held");
  auto again = NamedMutex::Create(L"Norvu TV Sender", existed);
  ASSERT_TRUE(again);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(again->Holds());
  holder.Kill();
  holder.Wait();
  auto after = NamedMutex::Create(L"Norvu TV Sender", existed);
  ASSERT_TRUE(after);
  EXPECT_FALSE(existed) << "a killed holder's mutex is free again";
}

}  // namespace
