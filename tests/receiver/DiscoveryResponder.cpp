#include "DiscoveryResponder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace hixemu {

namespace {
void Put16(std::string& s, size_t offset, uint16_t v) {
  s[offset] = static_cast<char>(v >> 8);
  s[offset + 1] = static_cast<char>(v & 0xFF);
}
void PutText(std::string& s, size_t offset, size_t size, const std::string& text) {
  s.replace(offset, std::min(size, text.size()), text.substr(0, size));
}
}  // namespace

std::string Announcement::Encode() const {
  std::string s(128, '\0');
  s.replace(0, 4, "QLPP");
  std::memcpy(&s[4], &address, 4);
  Put16(s, 8, commandPort);
  Put16(s, 10, imagePort);
  Put16(s, 12, videoPort);
  Put16(s, 14, fourth);
  PutText(s, 16, 40, name);
  PutText(s, 56, 32, text);
  Put16(s, 88, version);
  s[97] = static_cast<char>(defaultCode);
  return s;
}

std::string ShortReply(const std::string& encoded) { return encoded.substr(0, encoded.size() - 1); }
std::string LongReply(const std::string& encoded) { return encoded + '\x01'; }
std::string BadMagicReply(const std::string& encoded) {
  std::string s = encoded;
  s[3] = 'X';
  return s;
}

DiscoveryResponder::DiscoveryResponder(Options options) : options_(std::move(options)) {}

DiscoveryResponder::~DiscoveryResponder() {
  Stop();
  for (int fd : fds_) close(fd);
}

int DiscoveryResponder::Open() {
  for (uint16_t port : options_.ports) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      int error = errno;
      close(fd);
      return error;
    }
    fds_.push_back(fd);
  }
  return 0;
}

void DiscoveryResponder::Start() {
  if (thread_.joinable()) return;
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { Loop(); });
}

void DiscoveryResponder::Stop() {
  if (!thread_.joinable()) return;
  char c = 0;
  (void)!write(wake_[1], &c, 1);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void DiscoveryResponder::Loop() {
  std::vector<pollfd> fds;
  for (int fd : fds_) fds.push_back(pollfd{fd, POLLIN, 0});
  fds.push_back(pollfd{wake_[0], POLLIN, 0});
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds.back().revents) return;
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      char buffer[2048];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      ssize_t got = recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
      if (got < 0) continue;
      Datagram d;
      d.localPort = options_.ports[i];
      d.from = from.sin_addr.s_addr;
      d.fromPort = ntohs(from.sin_port);
      d.bytes.assign(buffer, static_cast<size_t>(got));
      bool probe = d.bytes == "ZEPS";
      bool answer = false;
      {
        std::lock_guard<std::mutex> hold(lock_);
        received_.push_back(d);
        if (probe) {
          ++probes_;
          if (options_.maxAnsweredProbes < 0 || answered_ < options_.maxAnsweredProbes) {
            ++answered_;
            answer = true;
          }
        }
      }
      changed_.notify_all();
      if (!answer) continue;
      for (const std::string& reply : options_.replies) {
        sendto(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), sizeof from);
      }
    }
  }
}

std::vector<DiscoveryResponder::Datagram> DiscoveryResponder::Received() const {
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

size_t DiscoveryResponder::Probes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return probes_;
}

bool DiscoveryResponder::WaitProbes(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return probes_ >= count; });
}

}  // namespace hixemu
