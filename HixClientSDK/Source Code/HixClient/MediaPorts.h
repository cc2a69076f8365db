#pragma once
// The URLs the receiver plays and the ports they name: the video port that
// the file server listens on (found once per process) and the screen-video
// encoder's port (new for every start).
#include <cstdint>
#include <functional>
#include <string>

namespace MediaUrl {
// The URL area of the media requests, its terminator included.
constexpr size_t kUrlArea = 256;
// Whether the URL fits the requests' URL area with its terminator.
bool Fits(const std::string& url);
// "http://%03d.%03d.%03d.%03d:%d%s": each octet of the PC's address with three
// digits, the video port and the path the file server gave the file.
std::string File(uint32_t ipv4NetworkOrder, uint16_t port, const std::string& urlPath);
// "mmsh://%03d.%03d.%03d.%03d:%d" with the encoder's port.
std::string ScreenVideo(uint32_t ipv4NetworkOrder, uint16_t port);
}  // namespace MediaUrl

namespace MediaPort {
// Port walks keep to the ports an unprivileged program may listen on.
constexpr uint16_t kLowest = 1024;
constexpr uint16_t kHighest = 65535;
constexpr int kMaxStep = 999;
constexpr int kScreenVideoBase = 10000;
constexpr int kScreenVideoSpan = 50000;
constexpr int kScreenVideoTries = 10;

// TestPort's results.
constexpr int kReachable = 0;
constexpr int kNoSocket = 10;
constexpr int kBindFailed = 20;
constexpr int kListenFailed = 30;
constexpr int kUnreachable = 40;

// The port step steps beyond port, wrapping from the highest port to the lowest.
uint16_t Next(uint16_t port, int step);
// A random step of 1 to 999 (rand() % 999 + 1).
int RandomStep();

// The process-wide video port: set by the first successful search, kept for
// the whole process and for every connection.
bool Found(uint16_t* port);
void SetFound(uint16_t port);
void ForgetFound();  // for tests: a fresh process

// Tests ports from start, at most tries of them, with a random step after each
// one the receiver cannot use. A negative test result is returned as it is;
// the first port that tests 0 is stored in *found and 0 returned; when all
// fail, 1 is returned (the caller raises its error).
int Walk(uint16_t start, int tries, const std::function<int(uint16_t)>& test, const std::function<int()>& step,
         uint16_t* found);

// The screen video's port: a random port from 10000; with testing, up to 10
// ports are tested, each failure stepping on, so that after 10 failures the
// port stepped to last is used untested. Returns 0 or a negative test result.
int ScreenVideoPort(bool testPort, const std::function<int(uint16_t)>& test, const std::function<int()>& random,
                    uint16_t* port);

// The listening half of TestPort: a TCP socket bound to the port on all local
// addresses with address reuse, listening with backlog 2, closed with the object.
class TestListener {
 public:
  TestListener() = default;
  ~TestListener();
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;
  // kReachable (listening), kNoSocket, kBindFailed or kListenFailed.
  int Open(uint16_t port);
  void Close();

 private:
  int m_socket = -1;
};
}  // namespace MediaPort
