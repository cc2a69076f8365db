#include "BlockCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// Spare buffers kept for later copies, in frames of the capture: a frame in
// flight and the one being copied beside it come back again and again, and
// a buffer kept is a buffer the system need not hand out (and clear) anew.
constexpr size_t kSpareFrames = 2;
// A spare serves a copy when it is at most this much larger than needed.
constexpr size_t kSpareSlack = 2;

}  // namespace

class BlockCache::Store {
 public:
  std::unique_ptr<uint8_t[]> Take(size_t bytes, size_t* capacity) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      auto it = m_spares.lower_bound(bytes);
      if (it != m_spares.end() && it->first <= bytes * kSpareSlack + 65536) {
        *capacity = it->first;
        std::unique_ptr<uint8_t[]> b = std::move(it->second);
        m_spareBytes -= it->first;
        m_spares.erase(it);
        return b;
      }
    }
    // Not value-initialised: the copy writes every byte the coder reads.
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[std::max<size_t>(bytes, 1)]);
    *capacity = b ? std::max<size_t>(bytes, 1) : 0;
    return b;
  }
  void Give(std::unique_ptr<uint8_t[]> buffer, size_t capacity) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_spareBytes + capacity > m_limit) return;  // freed here
    m_spareBytes += capacity;
    m_spares.emplace(capacity, std::move(buffer));
  }
  void DropSpares() {
    std::multimap<size_t, std::unique_ptr<uint8_t[]>> gone;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      gone.swap(m_spares);
      m_spareBytes = 0;
    }
  }
  void FrameBytes(size_t bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_limit = std::max(m_limit, bytes * kSpareFrames);
  }
  std::atomic<size_t> coded{0};

 private:
  std::mutex m_lock;
  std::multimap<size_t, std::unique_ptr<uint8_t[]>> m_spares;
  size_t m_spareBytes = 0;
  size_t m_limit = 0;
};

BlockCache::Payload::Payload(std::shared_ptr<Store> store, std::unique_ptr<uint8_t[]> buffer, size_t capacity,
                             uint32_t length)
    : m_store(std::move(store)), m_buffer(std::move(buffer)), m_capacity(capacity), m_length(length) {}

BlockCache::Payload::~Payload() { m_store->Give(std::move(m_buffer), m_capacity); }

BlockCache::Block::Block(std::shared_ptr<Store> store, std::unique_ptr<uint8_t[]> buffer, size_t capacity,
                         size_t bytes)
    : m_store(std::move(store)), m_buffer(std::move(buffer)), m_capacity(capacity), m_bytes(bytes) {}

BlockCache::Block::~Block() { m_store->Give(std::move(m_buffer), m_capacity); }

std::shared_ptr<const BlockCache::Payload> BlockCache::Block::Coded(CodingKey key, size_t capacity,
                                                                    const Coder& code) {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    auto done = m_payloads.find(key);
    if (done != m_payloads.end()) return done->second;
    if (std::find(m_coding.begin(), m_coding.end(), key) == m_coding.end()) break;
    m_coded.wait(hold);
  }
  m_coding.push_back(key);
  hold.unlock();
  std::shared_ptr<const Payload> payload = Code(capacity, code);
  hold.lock();
  m_coding.erase(std::find(m_coding.begin(), m_coding.end(), key));
  if (payload) {
    m_payloads[key] = payload;
    m_store->coded.fetch_add(1);
  }
  hold.unlock();
  m_coded.notify_all();
  return payload;
}

std::shared_ptr<const BlockCache::Payload> BlockCache::Block::Code(size_t capacity, const Coder& code) {
  // The coder's output comes from the spares, and so does the payload's own
  // buffer of the length it came to: no channel keeps a coder output of a
  // whole frame's size for itself.
  size_t outCapacity = 0;
  std::unique_ptr<uint8_t[]> out = m_store->Take(capacity, &outCapacity);
  if (!out) return nullptr;
  const int64_t length = code(m_buffer.get(), m_bytes, out.get(), capacity);
  std::shared_ptr<const Payload> payload;
  if (length >= 0 && uint64_t(length) <= capacity) {
    size_t keptCapacity = 0;
    std::unique_ptr<uint8_t[]> kept = m_store->Take(size_t(length), &keptCapacity);
    if (kept) {
      if (length > 0) std::memcpy(kept.get(), out.get(), size_t(length));
      payload = std::make_shared<Payload>(m_store, std::move(kept), keptCapacity, uint32_t(length));
    }
  }
  m_store->Give(std::move(out), outCapacity);
  return payload;
}

BlockCache::BlockCache() : m_store(std::make_shared<Store>()) {}
BlockCache::~BlockCache() = default;

void BlockCache::BeginFrame(bool withoutPixels) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_frame;
    m_current.clear();
  }
  if (withoutPixels) m_store->DropSpares();
}

uint64_t BlockCache::Frame() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_frame;
}

std::shared_ptr<BlockCache::Block> BlockCache::Copy(const CFrameBufferBase::IMAGE_BLOCK& block, size_t bytes) {
  const Place place{block.x1, block.y1, block.x2, block.y2, block.pixelFormat, block.bottomUp, bytes};
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_current.find(place);
  if (it != m_current.end()) {
    if (std::shared_ptr<Block> b = it->second.lock()) return b;
  }
  const int need = IBMaskSize(&block);
  if (need <= 0 || size_t(need) > bytes) return nullptr;
  const int bits = block.srcBitCount == 0 ? 32 : block.srcBitCount;
  m_store->FrameBytes(size_t(block.frameWidth) * size_t(block.frameHeight) * size_t(bits) / 8);
  size_t capacity = 0;
  std::unique_ptr<uint8_t[]> buffer = m_store->Take(bytes, &capacity);
  if (!buffer) return nullptr;
  const int copied = std::max(0, IBMask(buffer.get(), &block));
  // What the copy does not fill is sent too (raw blocks code every reserved byte).
  if (size_t(copied) < bytes) std::memset(buffer.get() + copied, 0, bytes - size_t(copied));
  auto b = std::make_shared<Block>(m_store, std::move(buffer), capacity, bytes);
  m_current[place] = b;
  ++m_copies;
  return b;
}

size_t BlockCache::CopiesMade() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_copies;
}

size_t BlockCache::PayloadsCoded() const { return m_store->coded.load(); }
