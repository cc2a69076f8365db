#include "FramedPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hixemu {

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ParamLength FixedLength(size_t n) {
  return [n](const std::string&) { return n; };
}

std::string CommandPrefix() { return std::string("zepcmd\0\0", 8); }

struct FramedPeer::Conn {
  int fd = -1;
  int index = 0;
  bool open = true;       // until the client closes or we close it
  std::mutex sendLock;    // one write sequence at a time; guards fd against close
  std::string in;         // bytes not yet parsed
  std::string garbage;    // stray bytes not yet recorded
};

FramedPeer::FramedPeer(FrameFormat format) : FramedPeer(std::move(format), Options()) {}

FramedPeer::FramedPeer(FrameFormat format, Options options)
    : format_(std::move(format)), options_(std::move(options)) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    ::inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      listener_ = fd;
      port_ = ntohs(addr.sin_port);
    } else {
      ::close(fd);
    }
  }
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
  io_ = std::thread([this] { IoLoop(); });
  writer_ = std::thread([this] { WriterLoop(); });
}

FramedPeer::~FramedPeer() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
  }
  {
    std::lock_guard<std::mutex> g(jobLock_);
    jobs_.clear();
  }
  jobChanged_.notify_all();
  Wake();
  io_.join();
  writer_.join();
  for (auto& c : conns_) CloseConn(c);
  if (listener_ >= 0) ::close(listener_);
  if (wakePipe_[0] >= 0) ::close(wakePipe_[0]);
  if (wakePipe_[1] >= 0) ::close(wakePipe_[1]);
}

std::string FramedPeer::Frame(uint8_t code, const std::string& params) const {
  std::string out = format_.prefix;
  out += static_cast<char>(code);
  out += params;
  return out;
}

void FramedPeer::AnswerOnce(uint8_t code, Script script) {
  std::lock_guard<std::mutex> g(lock_);
  once_[code].push_back(std::move(script));
}

void FramedPeer::AnswerAlways(uint8_t code, Script script) {
  std::lock_guard<std::mutex> g(lock_);
  always_[code] = std::move(script);
}

void FramedPeer::OnRecord(std::function<void(const Record&, FramedPeer&)> hook) {
  std::lock_guard<std::mutex> g(lock_);
  hook_ = std::move(hook);
}

int FramedPeer::AddRecordHook(std::function<void(const Record&, FramedPeer&)> hook) {
  std::lock_guard<std::mutex> g(lock_);
  const int id = nextHookId_++;
  moreHooks_.emplace_back(id, std::move(hook));
  return id;
}

void FramedPeer::RemoveRecordHook(int id) {
  std::lock_guard<std::mutex> g(lock_);
  for (auto it = moreHooks_.begin(); it != moreHooks_.end(); ++it) {
    if (it->first == id) {
      moreHooks_.erase(it);
      return;
    }
  }
}

bool FramedPeer::Push(Send send) {
  std::shared_ptr<Conn> conn;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = conns_.rbegin(); it != conns_.rend(); ++it) {
      if ((*it)->open) {
        conn = *it;
        break;
      }
    }
  }
  if (!conn) return false;
  Schedule(conn, std::move(send), NowMs());
  return true;
}

void FramedPeer::Schedule(const std::shared_ptr<Conn>& conn, Send send, uint64_t from) {
  {
    std::lock_guard<std::mutex> g(jobLock_);
    Job job{from + static_cast<uint64_t>(std::max(0, send.delayMs)), jobSeq_++, conn, std::move(send)};
    jobs_.push_back(std::move(job));
  }
  jobChanged_.notify_all();
}

namespace {
// Writes all bytes (blocking socket); false when the connection is gone.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}
}  // namespace

void FramedPeer::WriterLoop() {
  std::unique_lock<std::mutex> g(jobLock_);
  for (;;) {
    {
      std::lock_guard<std::mutex> s(lock_);
      if (stop_) return;
    }
    if (jobs_.empty()) {
      jobChanged_.wait_for(g, std::chrono::milliseconds(50));
      continue;
    }
    auto next = std::min_element(jobs_.begin(), jobs_.end(), [](const Job& a, const Job& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    const uint64_t now = NowMs();
    if (next->due > now) {
      jobChanged_.wait_for(g, std::chrono::milliseconds(std::min<uint64_t>(next->due - now, 50)));
      continue;
    }
    Job job = std::move(*next);
    jobs_.erase(next);
    g.unlock();
    {
      std::lock_guard<std::mutex> s(job.conn->sendLock);
      if (job.conn->fd >= 0) {
        const std::string bytes = job.send.garbage + job.send.bytes;
        if (job.send.splitGapMs < 0) {
          WriteAll(job.conn->fd, bytes.data(), bytes.size());
        } else {
          for (size_t i = 0; i < bytes.size(); ++i) {
            if (!WriteAll(job.conn->fd, bytes.data() + i, 1)) break;
            if (i + 1 < bytes.size() && job.send.splitGapMs > 0) {
              std::this_thread::sleep_for(std::chrono::milliseconds(job.send.splitGapMs));
            }
          }
        }
      }
    }
    g.lock();
  }
}

void FramedPeer::IoLoop() {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Conn>> watched;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (stop_) return;
      if (stopListening_ && listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
        changed_.notify_all();
      }
      fds.push_back(pollfd{wakePipe_[0], POLLIN, 0});
      fds.push_back(pollfd{listener_, POLLIN, 0});
      for (auto& c : conns_) {
        if (c->open) {
          fds.push_back(pollfd{c->fd, POLLIN, 0});
          watched.push_back(c);
        }
      }
    }
    int n = ::poll(fds.data(), fds.size(), 20);
    if (n <= 0) continue;
    if (fds[0].revents) {
      char buf[16];
      while (::read(wakePipe_[0], buf, sizeof buf) > 0) {
      }
    }
    if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) Accept();
    for (size_t i = 0; i < watched.size(); ++i) {
      if (fds[i + 2].revents) ReadFrom(watched[i]);
    }
  }
}

void FramedPeer::Accept() {
  int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto conn = std::make_shared<Conn>();
  conn->fd = fd;
  {
    std::lock_guard<std::mutex> g(lock_);
    conn->index = static_cast<int>(conns_.size());
    conns_.push_back(conn);
  }
  if (!options_.greeting.empty()) Schedule(conn, Send{options_.greeting}, NowMs());
  changed_.notify_all();
}

void FramedPeer::ReadFrom(const std::shared_ptr<Conn>& conn) {
  char buf[4096];
  ssize_t k = ::recv(conn->fd, buf, sizeof buf, MSG_DONTWAIT);
  if (k < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (k <= 0) {
    {
      std::lock_guard<std::mutex> g(lock_);
      std::vector<Record> out;
      FlushGarbage(*conn, out);
      for (auto& r : out) records_.push_back(r);
      // Bytes of a frame cut short by the close are recorded as stray bytes.
      if (!conn->in.empty()) {
        Record r;
        r.kind = Record::kGarbage;
        r.data = conn->in;
        r.connection = conn->index;
        r.atMs = NowMs();
        records_.push_back(r);
        conn->in.clear();
      }
    }
    CloseConn(conn);
    changed_.notify_all();
    return;
  }
  conn->in.append(buf, static_cast<size_t>(k));
  Parse(conn);
}

namespace {
// True when `data` is a proper beginning of `prefix` (more bytes may complete it).
bool IsStartOf(const std::string& data, const std::string& prefix) {
  return data.size() < prefix.size() && prefix.compare(0, data.size(), data) == 0;
}
bool StartsWith(const std::string& data, const std::string& prefix) {
  return !prefix.empty() && data.size() >= prefix.size() && data.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

void FramedPeer::FlushGarbage(Conn& conn, std::vector<Record>& out) {
  if (conn.garbage.empty()) return;
  Record r;
  r.kind = Record::kGarbage;
  r.data = conn.garbage;
  r.connection = conn.index;
  r.atMs = NowMs();
  out.push_back(r);
  conn.garbage.clear();
}

void FramedPeer::Parse(const std::shared_ptr<Conn>& conn) {
  std::vector<Record> out;
  std::string& in = conn->in;
  for (;;) {
    if (in.empty()) break;
    const std::string& prefix = format_.prefix;
    if (StartsWith(in, prefix)) {
      if (in.size() < prefix.size() + 1) break;
      const uint8_t code = static_cast<uint8_t>(in[prefix.size()]);
      const std::string rest = in.substr(prefix.size() + 1);
      size_t need = 0;
      auto rule = format_.params.find(code);
      if (rule != format_.params.end()) {
        need = rule->second(rest);
        while (rest.size() >= need) {
          const size_t again = rule->second(rest.substr(0, need));
          if (again == need) break;
          need = again;
        }
      }
      if (rest.size() < need) break;
      FlushGarbage(*conn, out);
      Record r;
      r.kind = Record::kFrame;
      r.code = code;
      r.data = rest.substr(0, need);
      r.connection = conn->index;
      r.atMs = NowMs();
      out.push_back(r);
      in.erase(0, prefix.size() + 1 + need);
      continue;
    }
    bool matched = false, partial = IsStartOf(in, prefix);
    for (const auto& m : format_.messages) {
      if (StartsWith(in, m.first)) {
        matched = true;
        if (in.size() < m.first.size() + m.second) {
          partial = true;
          break;
        }
        FlushGarbage(*conn, out);
        Record r;
        r.kind = Record::kMessage;
        r.prefix = m.first;
        r.data = in.substr(m.first.size(), m.second);
        r.connection = conn->index;
        r.atMs = NowMs();
        out.push_back(r);
        in.erase(0, m.first.size() + m.second);
        partial = false;
        break;
      }
      if (IsStartOf(in, m.first)) partial = true;
    }
    if (matched && !partial) continue;
    if (partial) break;
    conn->garbage += in[0];
    in.erase(0, 1);
  }
  if (out.empty()) return;

  std::vector<std::pair<Record, Script>> answers;
  std::function<void(const Record&, FramedPeer&)> hook;
  std::vector<std::function<void(const Record&, FramedPeer&)>> moreHooks;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (const Record& r : out) {
      records_.push_back(r);
      if (r.kind != Record::kFrame) continue;
      auto q = once_.find(r.code);
      if (q != once_.end() && !q->second.empty()) {
        answers.emplace_back(r, std::move(q->second.front()));
        q->second.pop_front();
      } else if (auto a = always_.find(r.code); a != always_.end()) {
        answers.emplace_back(r, a->second);
      }
    }
    hook = hook_;
    for (const auto& h : moreHooks_) moreHooks.push_back(h.second);
  }
  changed_.notify_all();
  for (auto& [record, script] : answers) {
    for (Send& s : script) Schedule(conn, s, record.atMs);
  }
  if (hook) {
    for (const Record& r : out) hook(r, *this);
  }
  for (const auto& h : moreHooks) {
    for (const Record& r : out) h(r, *this);
  }
}

void FramedPeer::CloseConn(const std::shared_ptr<Conn>& conn) {
  // The peer's own thread only (or the destructor once it has ended).
  std::lock_guard<std::mutex> s(conn->sendLock);
  if (conn->fd >= 0) {
    ::close(conn->fd);
    conn->fd = -1;
  }
  std::lock_guard<std::mutex> g(lock_);
  conn->open = false;
}

bool FramedPeer::WaitConnection(int index, int timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                           [&] { return static_cast<int>(conns_.size()) > index; });
}

bool FramedPeer::WaitFrames(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return static_cast<size_t>(std::count_if(records_.begin(), records_.end(),
                                             [](const Record& r) { return r.kind == Record::kFrame; })) >= count;
  });
}

bool FramedPeer::WaitClosed(int index, int timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return static_cast<int>(conns_.size()) > index && !conns_[static_cast<size_t>(index)]->open;
  });
}

bool FramedPeer::WaitAllClosed(int timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return std::none_of(conns_.begin(), conns_.end(), [](const auto& c) { return c->open; });
  });
}

std::vector<Record> FramedPeer::Records() const {
  std::lock_guard<std::mutex> g(lock_);
  return records_;
}

std::vector<Record> FramedPeer::Frames() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<Record> out;
  for (const Record& r : records_) {
    if (r.kind == Record::kFrame) out.push_back(r);
  }
  return out;
}

int FramedPeer::Connections() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(conns_.size());
}

int FramedPeer::OpenConnections() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(std::count_if(conns_.begin(), conns_.end(), [](const auto& c) { return c->open; }));
}

void FramedPeer::CloseConnections() {
  // Only the peer's own thread closes descriptors (it may be polling them); from
  // here the connections are shut down, which it then sees as their end.
  std::vector<std::shared_ptr<Conn>> all;
  {
    std::lock_guard<std::mutex> g(lock_);
    all = conns_;
  }
  for (auto& c : all) {
    std::lock_guard<std::mutex> s(c->sendLock);
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
}

void FramedPeer::StopListening() {
  std::unique_lock<std::mutex> g(lock_);
  stopListening_ = true;
  Wake();
  changed_.wait(g, [&] { return listener_ < 0 || stop_; });
}

void FramedPeer::Wake() {
  if (wakePipe_[1] >= 0) {
    char c = 0;
    (void)!::write(wakePipe_[1], &c, 1);
  }
}

}  // namespace hixemu
