#include "GraboPool.h"

#include "CIFLoader.h"

#include <cstring>

namespace {

void PutLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

std::shared_ptr<CFrameBufferBase> DefaultEngine(const std::wstring& name) {
  if (!name.empty()) return std::shared_ptr<CFrameBufferBase>(new (std::nothrow) CIFLoader(name));
  return std::shared_ptr<CFrameBufferBase>(new (std::nothrow) CGrabo);
}

// The gate of the channel whose callback this thread is running, if any.
thread_local const void* t_insideGate = nullptr;
// Whether the block being handed out goes to more than one running channel.
thread_local bool t_sharedDelivery = false;

}  // namespace

std::string MakeCaptureKey(const CaptureSetting& s) {
  std::string key;
  key.reserve(kCaptureKeyPrefixLength + 64);
  PutLe(key, s.window, 8);
  PutLe(key, uint32_t(s.screen), 4);
  PutLe(key, uint32_t(s.rotation), 4);
  PutLe(key, s.cursorMode, 1);
  PutLe(key, s.bitCount, 2);
  PutLe(key, uint32_t(s.width), 4);
  PutLe(key, uint32_t(s.height), 4);
  PutLe(key, s.windowCapture, 1);
  PutLe(key, s.rgb16, 1);
  PutLe(key, s.capLayer, 1);
  if (s.deviceName != nullptr) {
    for (wchar_t wc : *s.deviceName) {
      uint32_t c = uint32_t(wc);
      if (c >= 0x10000) {
        c -= 0x10000;
        PutLe(key, 0xD800 + (c >> 10), 2);
        PutLe(key, 0xDC00 + (c & 0x3FF), 2);
      } else {
        PutLe(key, c, 2);
      }
    }
  }
  return key;
}

bool GraboPool::Gate::Enter() {
  boost::lock_guard<boost::mutex> hold(lock);
  if (closed) return false;
  ++inside;
  return true;
}

void GraboPool::Gate::Leave() {
  boost::lock_guard<boost::mutex> hold(lock);
  if (--inside == 0) idle.notify_all();
}

void GraboPool::Gate::CloseAndDrain() {
  boost::unique_lock<boost::mutex> hold(lock);
  closed = true;
  while (inside > 0) idle.wait(hold);
}

GraboPool::GraboPool() : m_factory(DefaultEngine) {}

GraboPool::~GraboPool() {
  // Engines first: their threads read the sharer lists.
  std::map<std::string, std::shared_ptr<CFrameBufferBase>> captures;
  {
    boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
    captures.swap(m_captures);
  }
  for (auto& c : captures) c.second->Close();
  captures.clear();
}

GraboPool& GraboPool::Instance() {
  static GraboPool pool;
  return pool;
}

CaptureSetting& GraboPool::Record(Channel ch) { return m_settings[ch]; }

std::string GraboPool::KeyOf(Channel ch) {
  auto j = m_joined.find(ch);
  return j != m_joined.end() ? j->second : MakeCaptureKey(Record(ch));
}

std::shared_ptr<CFrameBufferBase> GraboPool::EngineOf(Channel ch) {
  auto it = m_captures.find(KeyOf(ch));
  return it == m_captures.end() ? nullptr : it->second;
}

std::shared_ptr<CFrameBufferBase> GraboPool::MakeEngine(const std::wstring& name) {
  return m_factory ? m_factory(name) : DefaultEngine(name);
}

void GraboPool::SetCaptureDevice(Channel ch, const std::wstring* name) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).deviceName = name;
}
void GraboPool::SetCursorMode(Channel ch, uint8_t mode) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).cursorMode = mode;
}
void GraboPool::SetWindowCapture(Channel ch, GraboWindow window, uint8_t flag) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).window = window;
  Record(ch).windowCapture = flag;
}
void GraboPool::SetScreenCapture(Channel ch, int screen) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).screen = screen;
}
void GraboPool::SetRotation(Channel ch, int rotation) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).rotation = rotation;
}
void GraboPool::SetBitCount(Channel ch, uint16_t bits) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).bitCount = bits;
}
void GraboPool::Set16BitRGB(Channel ch, uint8_t flag) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).rgb16 = flag;
}
void GraboPool::SetCapLayer(Channel ch, uint8_t flag) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).capLayer = flag;
}

// The rate settings reach a running shared engine at once.
void GraboPool::SetRate(Channel ch, int32_t CaptureSetting::*field, void (CFrameBufferBase::*apply)(int), int n) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  CaptureSetting& s = Record(ch);
  s.*field = n;
  if (s.state->load() != CAPTURE_RUNNING) return;
  if (std::shared_ptr<CFrameBufferBase> e = EngineOf(ch)) ((*e).*apply)(n);
}
void GraboPool::SetRectDist(Channel ch, int n) {
  SetRate(ch, &CaptureSetting::rectDist, &CFrameBufferBase::SetRectDist, n);
}
void GraboPool::SetMaxFrameTime(Channel ch, int n) {
  SetRate(ch, &CaptureSetting::maxFrameTime, &CFrameBufferBase::SetMaxFrameTime, n);
}
void GraboPool::SetMaxFPS(Channel ch, int n) { SetRate(ch, &CaptureSetting::maxFps, &CFrameBufferBase::SetMaxFPS, n); }
void GraboPool::SetMaxMouseFPS(Channel ch, int n) {
  SetRate(ch, &CaptureSetting::maxMouseFps, &CFrameBufferBase::SetMaxMouseFPS, n);
}

void GraboPool::SetCursorScale(Channel ch, double scale) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  CaptureSetting& s = Record(ch);
  s.cursorScale = scale;
  if (s.state->load() == CAPTURE_RUNNING) {
    if (std::shared_ptr<CFrameBufferBase> e = EngineOf(ch)) e->SetCursorScale(scale);
  }
}

void GraboPool::GetWindowSize(Channel ch, int& width, int& height) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  CaptureSetting& s = Record(ch);
  std::shared_ptr<CFrameBufferBase> probe = MakeEngine(std::wstring());
  if (!probe) return;
  probe->SetScreenCapture(s.screen);
  probe->SetWindowCapture(s.window, false);
  probe->SetRotation(s.rotation);
  probe->GetWindowSize(width, height);
}

namespace {

void Configure(CFrameBufferBase& e, const CaptureSetting& s) {
  e.SetCursorMode(s.cursorMode != 0);
  e.SetScreenCapture(s.screen);
  e.SetWindowCapture(s.window, s.windowCapture != 0);
  if (s.capLayer != 0) e.SetBitBltFlag(GRABOPOOL_BITBLT_LAYERED);
  e.SetRotation(s.rotation);
  e.SetBitCount(s.bitCount);
  e.Set16BitRGB(s.rgb16 != 0);
  e.SetRectDist(s.rectDist);
  e.SetMaxFrameTime(s.maxFrameTime);
  e.SetMaxFPS(s.maxFps);
  e.SetMaxMouseFPS(s.maxMouseFps);
  e.SetCursorScale(s.cursorScale);
  e.Close();
}

}  // namespace

int GraboPool::OpenCapture(Channel ch, int width, int height, CFrameBufferBase::Callback callback, void* user) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  // A channel that is still on another key leaves it first.
  auto joined = m_joined.find(ch);
  if (joined != m_joined.end()) {
    CaptureSetting next = Record(ch);
    next.width = width;
    next.height = height;
    if (joined->second != MakeCaptureKey(next)) Stop(ch);
  }
  CaptureSetting& s = Record(ch);
  s.state->store(CAPTURE_STOPPED);
  s.callback = callback;
  s.callbackUser = user;
  s.width = width;
  s.height = height;
  const std::string key = MakeCaptureKey(s);

  auto old = m_captures.find(key);
  if (old != m_captures.end()) {
    std::shared_ptr<CFrameBufferBase> dropped = std::move(old->second);
    m_captures.erase(old);
    m_poolLock.unlock();
    dropped.reset();
    m_poolLock.lock();
  }

  SharerList* list;
  {
    boost::lock_guard<boost::recursive_mutex> callbacks(m_callbackLock);
    std::unique_ptr<SharerList>& cell = m_sharers[key];
    if (!cell) cell.reset(new SharerList{this, {}});
    list = cell.get();
    bool present = false;
    for (const CaptureSharer& sh : list->items) present = present || sh.channel == ch;
    if (!present) list->items.push_back(CaptureSharer{ch, s, std::make_shared<Gate>()});
  }
  m_joined[ch] = key;

  const std::wstring name = s.deviceName != nullptr ? *s.deviceName : std::wstring();
  std::shared_ptr<CFrameBufferBase> engine = MakeEngine(name);
  if (!engine) return name.empty() ? GRABOPOOL_ERR_SCREEN_ENGINE : GRABOPOOL_ERR_FILE_ENGINE;
  if (!name.empty()) {
    if (QLErrorHandler* eh = dynamic_cast<QLErrorHandler*>(engine.get())) eh->SetLogger(GetLogger());
  }
  Configure(*engine, s);
  int r = engine->Open(&GraboPool::OnCaptureBlock, list, width, height);
  bool othersRunning = OtherWithKeyIn(ch, key, CAPTURE_RUNNING);
  if (r >= 0) {
    m_captures[key] = engine;
    // Channels already running on this key lost their engine above; the new
    // one serves them from now on, so it must not wait for this channel's start.
    if (othersRunning) engine->Start();
    return r;
  }
  engine.reset();
  if (othersRunning) {
    // This channel's open failed after the running ones lost their engine:
    // give them one again from their own settings (same key, same size).
    for (auto& rec : m_settings) {
      if (rec.first == ch || rec.second.state->load() != CAPTURE_RUNNING || KeyOf(rec.first) != key)
        continue;
      std::shared_ptr<CFrameBufferBase> again = MakeEngine(name);
      if (again) {
        Configure(*again, rec.second);
        if (again->Open(&GraboPool::OnCaptureBlock, list, rec.second.width, rec.second.height) >= 0) {
          m_captures[key] = again;
          again->Start();
        }
      }
      break;
    }
  }
  return r;
}

bool GraboPool::OtherWithKeyIn(Channel ch, const std::string& key, int32_t state) {
  for (auto& rec : m_settings) {
    if (rec.first == ch || rec.second.state->load() != state) continue;
    if (KeyOf(rec.first) == key) return true;
  }
  return false;
}

void GraboPool::GetFrameBufSize(Channel ch, int& width, int& height) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  if (std::shared_ptr<CFrameBufferBase> e = EngineOf(ch)) e->GetFrameBufSize(width, height);
}

long GraboPool::GetFirstCapTime(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  std::shared_ptr<CFrameBufferBase> e = EngineOf(ch);
  return e ? e->GetFirstCapTime() : 0;
}

bool GraboPool::Start(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Record(ch).state->store(CAPTURE_RUNNING);
  std::shared_ptr<CFrameBufferBase> e = EngineOf(ch);
  return e ? e->Start() : false;
}

void GraboPool::RefreshScreen(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  if (Record(ch).state->load() == CAPTURE_STOPPED) return;
  if (std::shared_ptr<CFrameBufferBase> e = EngineOf(ch)) e->RefreshScreen();
}

void GraboPool::SetCursorPosition(Channel ch, const GraboPoint& point) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  if (Record(ch).state->load() == CAPTURE_STOPPED) return;
  if (std::shared_ptr<CFrameBufferBase> e = EngineOf(ch)) e->SetCursorPosition(point);
}

void GraboPool::Pause(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  CaptureSetting& s = Record(ch);
  if (s.state->load() == CAPTURE_STOPPED) return;
  s.state->store(CAPTURE_PAUSED);
  const std::string key = KeyOf(ch);
  if (OtherWithKeyIn(ch, key, CAPTURE_RUNNING)) return;
  if (std::shared_ptr<CFrameBufferBase> e = EngineOf(ch)) e->Pause();
}

void GraboPool::Stop(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  CaptureSetting& s = Record(ch);
  s.state->store(CAPTURE_STOPPED);
  const std::string key = KeyOf(ch);
  m_joined.erase(ch);

  std::shared_ptr<Gate> gate;
  {
    boost::lock_guard<boost::recursive_mutex> callbacks(m_callbackLock);
    auto it = m_sharers.find(key);
    if (it != m_sharers.end()) {
      std::vector<CaptureSharer>& items = it->second->items;
      for (auto sh = items.begin(); sh != items.end(); ++sh) {
        if (sh->channel != ch) continue;
        gate = sh->gate;
        items.erase(sh);
        break;
      }
      // The list's cell is what the key's engine was given; it goes only
      // together with the engine.
      if (items.empty() && m_captures.find(key) == m_captures.end()) m_sharers.erase(it);
    }
  }
  // The fan-out may be inside this channel on the engine's thread right now
  // (it copied the list before the removal); wait until it has left, so the
  // channel may free what the callback uses as soon as this returns. A stop
  // from inside the callback itself cannot wait for itself.
  if (gate && t_insideGate != gate.get()) gate->CloseAndDrain();

  if (OtherWithKeyIn(ch, key, CAPTURE_RUNNING)) return;
  bool paused = OtherWithKeyIn(ch, key, CAPTURE_PAUSED);
  auto e = m_captures.find(key);
  if (e == m_captures.end()) return;
  if (paused) {
    e->second->Pause();
    return;
  }
  std::shared_ptr<CFrameBufferBase> engine = e->second;
  m_poolLock.unlock();
  engine->Close();
  m_poolLock.lock();
  auto again = m_captures.find(key);
  if (again != m_captures.end() && again->second == engine) m_captures.erase(again);
  engine.reset();
  boost::lock_guard<boost::recursive_mutex> callbacks(m_callbackLock);
  auto it = m_sharers.find(key);
  if (it != m_sharers.end() && it->second->items.empty() && m_captures.find(key) == m_captures.end())
    m_sharers.erase(it);
}

void GraboPool::Close(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  Stop(ch);
  m_settings.erase(ch);
}

int32_t GraboPool::GetState(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  auto it = m_settings.find(ch);
  return it == m_settings.end() ? CAPTURE_STOPPED : it->second.state->load();
}

std::shared_ptr<std::atomic<int32_t>> GraboPool::StateCell(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  return Record(ch).state;
}

std::shared_ptr<BlockCache> GraboPool::CacheOf(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  auto joined = m_joined.find(ch);
  if (joined == m_joined.end()) return nullptr;
  boost::lock_guard<boost::recursive_mutex> callbacks(m_callbackLock);
  auto it = m_sharers.find(joined->second);
  return it == m_sharers.end() ? nullptr : it->second->cache;
}

bool GraboPool::DeliveryShared() { return t_sharedDelivery; }

void GraboPool::SetEngineFactory(EngineFactory factory) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  m_factory = factory ? std::move(factory) : EngineFactory(DefaultEngine);
}

size_t GraboPool::EngineCount() {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  return m_captures.size();
}

size_t GraboPool::SharerCount(Channel ch) {
  boost::lock_guard<boost::recursive_mutex> hold(m_poolLock);
  boost::lock_guard<boost::recursive_mutex> callbacks(m_callbackLock);
  auto it = m_sharers.find(KeyOf(ch));
  return it == m_sharers.end() ? 0 : it->second->items.size();
}

uint32_t GraboPool::OnCaptureBlock(const IbBlockDesc* block, void* user) {
  SharerList* list = static_cast<SharerList*>(user);
  std::vector<CaptureSharer> copy;
  {
    boost::lock_guard<boost::recursive_mutex> hold(list->pool->m_callbackLock);
    copy = list->items;
  }
  // Copies made for a frame are shared only among the blocks of that frame.
  if (block->y1 < 0 || block->fsn <= 1) list->cache->BeginFrame(block->y1 < 0);
  int running = 0;
  for (const CaptureSharer& sh : copy) running += sh.setting.state->load() == CAPTURE_RUNNING ? 1 : 0;
  t_sharedDelivery = running > 1;
  for (const CaptureSharer& sh : copy) {
    int32_t state = sh.setting.state->load();
    if (state != CAPTURE_RUNNING && !(state == CAPTURE_PAUSED && block->fullFrame != 0)) continue;
    if (sh.setting.callback == nullptr || !sh.gate->Enter()) continue;
    t_insideGate = sh.gate.get();
    sh.setting.callback(block, sh.setting.callbackUser);
    t_insideGate = nullptr;
    sh.gate->Leave();
  }
  t_sharedDelivery = false;
  return 0;
}
