// SVLStream, SVLTStream and VideoFileStream over fake tables of the server
// library's functions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "FakeModules.h"
#include "SVLStream.h"
#include "VideoFileStream.h"
#include "platform/win/Text.h"

namespace {

// Inside the test's own network namespace.
constexpr uint16_t kPort = 9201;

enum class InitMode {
  Serve,        // listens on the port until shut down
  NeverListen,  // runs until shut down but never answers on the port
  FailAtOnce,   // returns at once, as when the port is taken
};

// The fake library's state and the calls it saw.
struct FakeSvl {
  std::mutex lock;
  std::condition_variable changed;
  InitMode initMode = InitMode::Serve;
  int registerResult = 1, deregisterResult = 1, shutdownResult = 1;
  bool stopRequested = false;
  int serving = 0;
  std::string calls;

  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    initMode = InitMode::Serve;
    registerResult = deregisterResult = shutdownResult = 1;
    stopRequested = false;
    calls.clear();
  }
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock);
    if (!calls.empty()) calls += ' ';
    calls += call;
  }
  std::string Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
};
FakeSvl g_svl;

// The rendered error without its " [file:line]" location.
std::wstring ErrorText(QLErrorHandler& h) {
  std::wstring text = h.GetErrorString();
  size_t at = text.rfind(L" [");
  return at == std::wstring::npos ? text : text.substr(0, at);
}

int ListenOn(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int FakeInit(uint16_t port) {
  g_svl.Note("Init(" + std::to_string(port) + ")");
  InitMode mode;
  {
    std::lock_guard<std::mutex> hold(g_svl.lock);
    mode = g_svl.initMode;
  }
  if (mode == InitMode::FailAtOnce) return 0;
  int listener = mode == InitMode::Serve ? ListenOn(port) : -1;
  std::unique_lock<std::mutex> hold(g_svl.lock);
  ++g_svl.serving;
  g_svl.changed.wait(hold, [] { return g_svl.stopRequested; });
  g_svl.stopRequested = false;
  --g_svl.serving;
  if (listener >= 0) close(listener);
  return 1;
}
int FakeRegisterW(const wchar_t* path, char* url) {
  std::string narrow = plat::win::ToNarrow(path);
  g_svl.Note("Register(" + narrow + ")");
  std::lock_guard<std::mutex> hold(g_svl.lock);
  if (g_svl.registerResult == 0) return 0;
  std::string out = "/tok/" + plat::win::BaseName(narrow);
  std::strcpy(url, out.c_str());
  return 1;
}
int FakeDeregisterW(const wchar_t*) {
  g_svl.Note("DeregisterW");
  return 1;
}
int FakeDeregisterByURL(const char* url) {
  g_svl.Note(std::string("Deregister(") + url + ")");
  std::lock_guard<std::mutex> hold(g_svl.lock);
  return g_svl.deregisterResult;
}
int FakeShutdown() {
  g_svl.Note("Shutdown");
  std::lock_guard<std::mutex> hold(g_svl.lock);
  if (g_svl.shutdownResult == 0) return 0;
  if (g_svl.serving > 0) g_svl.stopRequested = true;
  g_svl.changed.notify_all();
  return 1;
}

FakeModules::Table FullTable() {
  return {{"SVLInit", AsSymbol(&FakeInit)},
          {"SVLRegisterW", AsSymbol(&FakeRegisterW)},
          {"SVLDeregisterW", AsSymbol(&FakeDeregisterW)},
          {"SVLDeregisterByURL", AsSymbol(&FakeDeregisterByURL)},
          {"SVLShutdown", AsSymbol(&FakeShutdown)}};
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_svl.Reset();
    plat::win::SetProgramFolder("/opt/norvu");
    modules_.Provide("libServlina.so", FullTable());
  }
  void TearDown() override {
    // Whatever a case left running ends here, so cases stay independent.
    EXPECT_EQ(0, VideoFileStream::ReferenceCount());
    {
      std::lock_guard<std::mutex> hold(g_svl.lock);
      g_svl.shutdownResult = 1;
    }
    plat::win::SetProgramFolder("");
  }
  FakeModules modules_;
};

struct SequenceCase {
  const char* name;
  bool library;               // libServlina.so can be loaded
  const char* missingSymbol;  // nullptr = all present
  InitMode initMode;
  bool foreignListener;  // something else listens on the port
  int registerResult, deregisterResult, shutdownResult;
  int initialize, start, stop, shutdown;  // expected codes
  int countAfterInitialize;
  const char* calls;
};

const SequenceCase kSequences[] = {
    {"all succeed", true, nullptr, InitMode::Serve, false, 1, 1, 1, 0, 0, 0, 0, 1,
     "Init(9201) Register(/media/a.mp4) Deregister(/tok/a.mp4) Shutdown"},
    {"library missing", false, nullptr, InitMode::Serve, false, 1, 1, 1, HIXERR_SVL_LOAD, HIXERR_SVL_NOT_RUNNING,
     HIXERR_SVL_NOT_RUNNING, 0, 0, ""},
    {"SVLInit missing", true, "SVLInit", InitMode::Serve, false, 1, 1, 1, HIXERR_SVL_LOAD, HIXERR_SVL_NOT_RUNNING,
     HIXERR_SVL_NOT_RUNNING, 0, 0, ""},
    {"SVLRegisterW missing", true, "SVLRegisterW", InitMode::Serve, false, 1, 1, 1, HIXERR_SVL_LOAD,
     HIXERR_SVL_NOT_RUNNING, HIXERR_SVL_NOT_RUNNING, 0, 0, ""},
    {"SVLDeregisterW missing", true, "SVLDeregisterW", InitMode::Serve, false, 1, 1, 1, HIXERR_SVL_LOAD,
     HIXERR_SVL_NOT_RUNNING, HIXERR_SVL_NOT_RUNNING, 0, 0, ""},
    {"SVLDeregisterByURL missing", true, "SVLDeregisterByURL", InitMode::Serve, false, 1, 1, 1, HIXERR_SVL_LOAD,
     HIXERR_SVL_NOT_RUNNING, HIXERR_SVL_NOT_RUNNING, 0, 0, ""},
    {"SVLShutdown missing", true, "SVLShutdown", InitMode::Serve, false, 1, 1, 1, HIXERR_SVL_LOAD,
     HIXERR_SVL_NOT_RUNNING, HIXERR_SVL_NOT_RUNNING, 0, 0, ""},
    {"server never answers: stopped and joined", true, nullptr, InitMode::NeverListen, false, 1, 1, 1,
     HIXERR_SVL_INIT, HIXERR_SVL_NOT_RUNNING, HIXERR_SVL_NOT_RUNNING, 0, 0, "Init(9201) Shutdown"},
    {"server ends at once, a foreign listener is not ours", true, nullptr, InitMode::FailAtOnce, true, 1, 1, 1,
     HIXERR_SVL_INIT, HIXERR_SVL_NOT_RUNNING, HIXERR_SVL_NOT_RUNNING, 0, 0, "Init(9201)"},
    {"register fails", true, nullptr, InitMode::Serve, false, 0, 1, 1, 0, HIXERR_SVL_REGISTER, 0, 0, 1,
     "Init(9201) Register(/media/a.mp4) Shutdown"},
    {"deregister fails", true, nullptr, InitMode::Serve, false, 1, 0, 1, 0, 0, HIXERR_SVL_DEREGISTER, 0, 1,
     "Init(9201) Register(/media/a.mp4) Deregister(/tok/a.mp4) Shutdown"},
    {"shutdown fails", true, nullptr, InitMode::Serve, false, 1, 1, 0, 0, 0, 0, HIXERR_SVL_SHUTDOWN, 1,
     "Init(9201) Register(/media/a.mp4) Deregister(/tok/a.mp4) Shutdown"},
};

TEST_F(FileStreamTest, StartRegisterDeregisterShutdownSequences) {
  for (const SequenceCase& c : kSequences) {
    SCOPED_TRACE(c.name);
    g_svl.Reset();
    {
      std::lock_guard<std::mutex> hold(g_svl.lock);
      g_svl.initMode = c.initMode;
      g_svl.registerResult = c.registerResult;
      g_svl.deregisterResult = c.deregisterResult;
      g_svl.shutdownResult = c.shutdownResult;
    }
    FakeModules modules;  // this case's library, replacing the fixture's
    if (c.library) {
      FakeModules::Table table = FullTable();
      if (c.missingSymbol != nullptr) table.erase(c.missingSymbol);
      modules.Provide("libServlina.so", table);
    }
    int foreign = c.foreignListener ? ListenOn(kPort) : -1;

    VideoFileStream vfs;
    std::string url;
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(c.initialize, vfs.Initialize(kPort, false));
    EXPECT_EQ(c.initialize, vfs.GetErrorCode());
    if (c.initialize == HIXERR_SVL_INIT) {
      EXPECT_EQ(ErrorText(vfs), L"SVLInit() failed at port: 9201");
      if (c.initMode == InitMode::FailAtOnce) {
        // No waiting out ten probes when our own server has already ended.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(900));
      }
    }
    EXPECT_EQ(c.countAfterInitialize, VideoFileStream::ReferenceCount());
    if (foreign >= 0) close(foreign);

    EXPECT_EQ(c.start, vfs.Start(L"/media/a.mp4", url));
    if (c.start == 0) {
      EXPECT_EQ(url, "/tok/a.mp4");
    }
    if (c.start == HIXERR_SVL_REGISTER) {
      EXPECT_EQ(ErrorText(vfs), L"SVLRegister() failed to register file: bTranscode=0,svl(t) err=-6528503");
    }
    EXPECT_EQ(c.stop, vfs.Stop(L"/media/a.mp4"));
    if (c.stop == HIXERR_SVL_DEREGISTER) {
      EXPECT_EQ(ErrorText(vfs), L"SVLDeregister() failed to unregister file: /tok/a.mp4");
    }
    EXPECT_EQ(c.shutdown, vfs.Shutdown());
    EXPECT_EQ(c.calls, g_svl.Calls());
    EXPECT_EQ(0, VideoFileStream::ReferenceCount());

    if (c.shutdown < 0) {
      // The server is still up; the next full start must end it first.
      std::lock_guard<std::mutex> hold(g_svl.lock);
      g_svl.shutdownResult = 1;
    }
    if (c.shutdown < 0) {
      VideoFileStream again;
      EXPECT_EQ(0, again.Initialize(kPort, false));
      EXPECT_EQ(0, again.Shutdown());
      EXPECT_EQ(0, g_svl.serving);
    }
  }
}

TEST_F(FileStreamTest, LibrariesComeFromTheProgramFolderOnly) {
  VideoFileStream vfs;
  ASSERT_FALSE(modules_.Opened().empty());
  for (const std::string& path : modules_.Opened()) EXPECT_EQ(path, "/opt/norvu/libServlina.so");
}

TEST_F(FileStreamTest, ConnectionsShareOneServer) {
  VideoFileStream a, b;
  std::string urlA, urlB;
  ASSERT_EQ(0, a.Initialize(kPort, false));
  ASSERT_EQ(0, b.Initialize(kPort, false));  // shared, not started again
  EXPECT_EQ(2, VideoFileStream::ReferenceCount());
  // Repeating an Initialize does not count the same user twice.
  ASSERT_EQ(0, b.Initialize(kPort, false));
  EXPECT_EQ(2, VideoFileStream::ReferenceCount());
  // One server per process: another port is refused while it runs.
  VideoFileStream c;
  EXPECT_EQ(HIXERR_SVL_MULTIPLE, c.Initialize(kPort + 1, false));
  EXPECT_EQ(2, VideoFileStream::ReferenceCount());

  ASSERT_EQ(0, a.Start(L"/m/a.mp4", urlA));
  ASSERT_EQ(0, b.Start(L"/m/b.mp4", urlB));
  // The first connection goes away; the second one's file is still served.
  EXPECT_EQ(0, a.Stop(L"/m/a.mp4"));
  EXPECT_EQ(1, VideoFileStream::ReferenceCount());
  EXPECT_EQ(0, a.Shutdown());
  EXPECT_EQ(1, g_svl.serving);
  EXPECT_EQ(0, b.Stop(L"/m/b.mp4"));
  EXPECT_EQ(0, b.Shutdown());
  EXPECT_EQ(0, g_svl.serving);
  EXPECT_EQ("Init(9201) Register(/m/a.mp4) Register(/m/b.mp4) Deregister(/tok/a.mp4) Deregister(/tok/b.mp4) Shutdown",
            g_svl.Calls());
}

TEST_F(FileStreamTest, AConnectionGoneWithoutStopDoesNotEndTheOthersServer) {
  VideoFileStream b;
  std::string url;
  {
    VideoFileStream a;
    ASSERT_EQ(0, a.Initialize(kPort, false));
    ASSERT_EQ(0, b.Initialize(kPort, false));
    ASSERT_EQ(0, a.Start(L"/m/a.mp4", url));
    // a is destroyed while serving: its file is withdrawn, its use released.
  }
  EXPECT_EQ(1, VideoFileStream::ReferenceCount());
  EXPECT_EQ(1, g_svl.serving);
  ASSERT_EQ(0, b.Start(L"/m/b.mp4", url));
  EXPECT_EQ(0, b.Stop(L"/m/b.mp4"));
  EXPECT_EQ(0, b.Shutdown());
  EXPECT_EQ("Init(9201) Register(/m/a.mp4) Deregister(/tok/a.mp4) Register(/m/b.mp4) Deregister(/tok/b.mp4) Shutdown",
            g_svl.Calls());
}

TEST_F(FileStreamTest, RestartAfterStopAndSingleRegistration) {
  VideoFileStream vfs;
  std::string url;
  ASSERT_EQ(0, vfs.Initialize(kPort, false));
  ASSERT_EQ(0, vfs.Start(L"/m/one.mp4", url));
  // Start twice without Stop registers only the first file.
  ASSERT_EQ(0, vfs.Start(L"/m/two.mp4", url));
  EXPECT_EQ(url, "/tok/one.mp4");
  ASSERT_EQ(0, vfs.Stop(L"/m/one.mp4"));
  EXPECT_EQ(0, VideoFileStream::ReferenceCount());
  // The count is 0 again: the next Initialize starts the server afresh.
  ASSERT_EQ(0, vfs.Initialize(kPort, false));
  EXPECT_EQ(1, VideoFileStream::ReferenceCount());
  // Stop of a file that is not started changes nothing.
  EXPECT_EQ(0, vfs.Stop(L"/m/none.mp4"));
  EXPECT_EQ(1, VideoFileStream::ReferenceCount());
  EXPECT_EQ(0, vfs.Shutdown());
  EXPECT_EQ("Init(9201) Register(/m/one.mp4) Deregister(/tok/one.mp4) Shutdown Init(9201) Shutdown", g_svl.Calls());
}

TEST_F(FileStreamTest, TranscodingIsNotEnabled) {
  VideoFileStream t;
  std::string url;
  // With no server running: the transcoding stream's own error.
  EXPECT_EQ(HIXERR_SVLT_DISABLED, t.Initialize(kPort, true));
  EXPECT_EQ(ErrorText(t), L"SVLT not enabled.");
  EXPECT_EQ(0, VideoFileStream::ReferenceCount());
  EXPECT_EQ(HIXERR_SVL_NOT_RUNNING, t.Start(L"/m/a.mp4", url));

  VideoFileStream plain;
  ASSERT_EQ(0, plain.Initialize(kPort, false));
  // A plain-mode object asking for transcoding while a server runs.
  VideoFileStream other;
  EXPECT_EQ(HIXERR_SVL_MULTIPLE, other.Initialize(kPort, true));
  // An object already in transcoding mode fails as before and leaves the
  // other connection's count alone.
  EXPECT_EQ(HIXERR_SVLT_DISABLED, t.Initialize(kPort, true));
  EXPECT_EQ(1, VideoFileStream::ReferenceCount());
  EXPECT_EQ(0, plain.Shutdown());

  SVLTStream svlt;
  EXPECT_EQ(HIXERR_SVLT_DISABLED, svlt.Init(kPort));
  EXPECT_EQ(HIXERR_SVLT_DISABLED, svlt.Register(L"/m/a.mp4", url));
  EXPECT_EQ(HIXERR_SVLT_DISABLED, svlt.Deregister());
  EXPECT_EQ(HIXERR_SVLT_DISABLED, svlt.Shutdown());
}

TEST_F(FileStreamTest, SVLStreamWithoutTheLibrary) {
  FakeModules none;
  SVLStream svl;
  std::string url;
  EXPECT_EQ(HIXERR_SVL_LOAD, svl.GetErrorCode());
  EXPECT_EQ(HIXERR_SVL_LOAD, svl.Init(kPort));
  EXPECT_EQ(HIXERR_SVL_LOAD, svl.Register(L"/m/a.mp4", url));
  EXPECT_EQ(HIXERR_SVL_LOAD, svl.Deregister());
  EXPECT_EQ(HIXERR_SVL_LOAD, svl.Shutdown());
  EXPECT_EQ(ErrorText(svl), L"SVL dll functions loading failure.");
}

}  // namespace
