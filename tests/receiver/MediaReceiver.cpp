#include "MediaReceiver.h"

#include <algorithm>
#include <chrono>

namespace hixemu {

MediaReceiver::MediaReceiver(CommandReceiver& receiver, std::string pcAddress)
    : receiver_(receiver), pcAddress_(std::move(pcAddress)) {
  // The answer to a port test follows the connect-back.
  receiver_.Silent(0x9E);
  receiver_.Peer().OnRecord([this](const Record& r, FramedPeer& peer) { OnRecord(r, peer); });
}

MediaReceiver::~MediaReceiver() {
  receiver_.Peer().OnRecord(nullptr);
  std::vector<std::thread> fetchers;
  {
    std::lock_guard<std::mutex> g(lock_);
    fetchers.swap(fetchers_);
  }
  for (auto& t : fetchers) t.join();
}

void MediaReceiver::BlockPorts(std::vector<uint16_t> ports) {
  std::lock_guard<std::mutex> g(lock_);
  blocked_ = std::move(ports);
}

void MediaReceiver::OnRecord(const Record& r, FramedPeer& peer) {
  if (r.kind != Record::kFrame) return;
  const CommandEntry* entry = FindRequest(r.code);
  if (entry == nullptr) return;
  Parsed parsed = ParseLayout(entry->requestLayout, r.data);
  if (!parsed.ok) return;  // CommandReceiver reports the violation
  switch (r.code) {
    case 0x9E: {
      const uint16_t port = static_cast<uint16_t>(parsed.Num("port"));
      bool blocked;
      {
        std::lock_guard<std::mutex> g(lock_);
        blocked = std::find(blocked_.begin(), blocked_.end(), port) != blocked_.end();
      }
      const bool reached = !blocked && ConnectBack(pcAddress_, port, 2000);
      {
        std::lock_guard<std::mutex> g(lock_);
        tests_.push_back({port, reached});
      }
      changed_.notify_all();
      std::string answer;
      answer.push_back('\0');
      answer.push_back(reached ? 1 : 0);
      peer.Push(Send{peer.Frame(0x9F, answer)});
      return;
    }
    case 0xA0:
    case 0xAE:
    case 0xAA: {
      Media m;
      m.code = r.code;
      if (r.code == 0xAA) {
        m.url = parsed.Bytes("url");
        m.position = parsed.Num("position");
      } else {
        m.url = parsed.Text("url");
        if (m.url.empty()) m.url = parsed.Bytes("url");
      }
      std::lock_guard<std::mutex> g(lock_);
      medias_.push_back(m);
      const size_t index = medias_.size() - 1;
      const long long from = r.code == 0xAA ? static_cast<long long>(m.position) : -1;
      fetchers_.emplace_back([this, index, from] { Fetch(index, from); });
      return;
    }
    default: {
      std::lock_guard<std::mutex> g(lock_);
      controls_.push_back({r.code, parsed});
      changed_.notify_all();
      return;
    }
  }
}

void MediaReceiver::Fetch(size_t index, long long from) {
  std::string url;
  {
    std::lock_guard<std::mutex> g(lock_);
    url = medias_[index].url;
  }
  MediaUrlParts parts;
  FetchResult result;
  if (ParseMediaUrl(url, &parts) && parts.scheme == "http") {
    result = FetchMedia(url, from);
  } else if (ParseMediaUrl(url, &parts)) {
    // A stream that is not HTTP: the receiver only checks that it is there.
    result.status = ConnectBack(parts.host, parts.port, 5000) ? 200 : 0;
  } else {
    result.error = "unreadable URL";
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    medias_[index].fetch = std::move(result);
    medias_[index].fetched = true;
  }
  changed_.notify_all();
}

std::vector<MediaReceiver::PortTest> MediaReceiver::PortTests() const {
  std::lock_guard<std::mutex> g(lock_);
  return tests_;
}

std::vector<MediaReceiver::Media> MediaReceiver::Medias() const {
  std::lock_guard<std::mutex> g(lock_);
  return medias_;
}

std::vector<MediaReceiver::Control> MediaReceiver::Controls() const {
  std::lock_guard<std::mutex> g(lock_);
  return controls_;
}

bool MediaReceiver::WaitFetched(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    size_t done = 0;
    for (const auto& m : medias_) done += m.fetched ? 1 : 0;
    return done >= n;
  });
}

bool MediaReceiver::WaitControls(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return controls_.size() >= n; });
}

bool MediaReceiver::SendStopVideo(const std::string& url, uint8_t byte, std::string status) {
  const EventEntry* e = FindEvent(0xA2);
  if (e == nullptr) return false;
  Values v;
  v["byte"] = Num(byte);
  v["urlLength"] = Num(url.size());
  v["url"] = Str(url);
  status.resize(4, '\0');
  v["status"] = Str(status);
  FramedPeer& peer = receiver_.Peer();
  return peer.Push(Send{peer.Frame(0xA2, BuildLayout(e->layout, v))});
}

}  // namespace hixemu
