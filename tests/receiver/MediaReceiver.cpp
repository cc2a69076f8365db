#include "MediaReceiver.h"

#include <algorithm>
#include <chrono>

namespace hixemu {

struct MediaReceiver::State : std::enable_shared_from_this<MediaReceiver::State> {
  explicit State(std::string address) : pcAddress(std::move(address)) {}
  // Fetchers still running hold the state; the last one may be the thread that ends it.
  ~State() {
    for (auto& t : fetchers) {
      if (!t.joinable()) continue;
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
  }
  void OnRecord(const Record& r, FramedPeer& peer);
  void Fetch(size_t index, long long from);

  const std::string pcAddress;
  std::mutex lock;
  FramedPeer* peer = nullptr;  // cleared when the receiver goes
  bool notice = true;
  std::condition_variable changed;
  std::vector<uint16_t> blocked;
  std::vector<PortTest> tests;
  std::vector<Media> medias;
  std::vector<Control> controls;
  std::vector<std::thread> fetchers;
};

MediaReceiver::MediaReceiver(CommandReceiver& receiver, std::string pcAddress)
    : receiver_(receiver), state_(std::make_shared<State>(std::move(pcAddress))) {
  state_->peer = &receiver_.Peer();
  // The answer to a port test follows the connect-back.
  receiver_.Silent(0x9E);
  std::shared_ptr<State> state = state_;
  hookId_ = receiver_.Peer().AddRecordHook([state](const Record& r, FramedPeer& peer) { state->OnRecord(r, peer); });
}

MediaReceiver::~MediaReceiver() {
  receiver_.Peer().RemoveRecordHook(hookId_);
  std::vector<std::thread> fetchers;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    fetchers.swap(state_->fetchers);
  }
  for (auto& t : fetchers) t.join();
  std::lock_guard<std::mutex> g(state_->lock);
  state_->peer = nullptr;
}

void MediaReceiver::SetPreBufferNotice(bool on) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->notice = on;
}

void MediaReceiver::BlockPorts(std::vector<uint16_t> ports) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->blocked = std::move(ports);
}

void MediaReceiver::State::OnRecord(const Record& r, FramedPeer& peer) {
  if (r.kind != Record::kFrame) return;
  const CommandEntry* entry = FindRequest(r.code);
  if (entry == nullptr) return;
  Parsed parsed = ParseLayout(entry->requestLayout, r.data);
  if (!parsed.ok) return;  // CommandReceiver reports the violation
  switch (r.code) {
    case 0x9E: {
      const uint16_t port = static_cast<uint16_t>(parsed.Num("port"));
      bool isBlocked;
      {
        std::lock_guard<std::mutex> g(lock);
        isBlocked = std::find(blocked.begin(), blocked.end(), port) != blocked.end();
      }
      const bool reached = !isBlocked && ConnectBack(pcAddress, port, 2000);
      {
        std::lock_guard<std::mutex> g(lock);
        tests.push_back({port, reached});
      }
      changed.notify_all();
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
      }
      std::lock_guard<std::mutex> g(lock);
      medias.push_back(m);
      const size_t index = medias.size() - 1;
      const long long from = r.code == 0xAA ? static_cast<long long>(m.position) : -1;
      fetchers.emplace_back([self = shared_from_this(), index, from] { self->Fetch(index, from); });
      return;
    }
    default: {
      {
        std::lock_guard<std::mutex> g(lock);
        controls.push_back({r.code, parsed});
      }
      changed.notify_all();
      return;
    }
  }
}

void MediaReceiver::State::Fetch(size_t index, long long from) {
  std::string url;
  {
    std::lock_guard<std::mutex> g(lock);
    url = medias[index].url;
  }
  MediaUrlParts parts;
  FetchResult result;
  StreamProbe stream;
  std::shared_ptr<StreamPlayer> player;
  if (ParseMediaUrl(url, &parts) && parts.scheme == "http") {
    result = FetchMedia(url, from);
  } else if (ParseMediaUrl(url, &parts) && parts.scheme == "mmsh") {
    stream = ProbeStream(url, kProbePackets, 20000);
    result.status = stream.ok ? 200 : 0;
    result.error = stream.error;
    if (stream.ok) player = std::make_shared<StreamPlayer>(url, stream.width, stream.height);
  } else if (ParseMediaUrl(url, &parts)) {
    // Another kind of stream: the receiver only checks that it is there.
    result.status = ConnectBack(parts.host, parts.port, 5000) ? 200 : 0;
  } else {
    result.error = "unreadable URL";
  }
  {
    std::lock_guard<std::mutex> g(lock);
    medias[index].stream = std::move(stream);
    medias[index].player = std::move(player);
    medias[index].fetch = std::move(result);
    medias[index].fetched = true;
    // Buffered: the receiver tells the PC that pre-buffering has finished.
    if (notice && peer != nullptr) peer->Push(Send{peer->Frame(0x9A, std::string(1, static_cast<char>(0xB6)))});
  }
  changed.notify_all();
}

std::vector<MediaReceiver::PortTest> MediaReceiver::PortTests() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->tests;
}

std::vector<MediaReceiver::Media> MediaReceiver::Medias() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->medias;
}

std::vector<MediaReceiver::Control> MediaReceiver::Controls() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->controls;
}

bool MediaReceiver::WaitFetched(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(state_->lock);
  return state_->changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    size_t done = 0;
    for (const auto& m : state_->medias) done += m.fetched ? 1 : 0;
    return done >= n;
  });
}

bool MediaReceiver::WaitControls(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(state_->lock);
  return state_->changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state_->controls.size() >= n; });
}

bool MediaReceiver::WaitControlCode(uint8_t code, int timeoutMs) const {
  std::unique_lock<std::mutex> g(state_->lock);
  return state_->changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& c : state_->controls)
      if (c.code == code) return true;
    return false;
  });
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
