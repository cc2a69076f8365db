#pragma once
// The packed copies of one capture's blocks and the payloads coded from them,
// shared by every image channel that takes that capture's frames.
//
// Channels that share a capture engine mostly send the same areas of the
// same frames coded the same way. Each such area is copied out of the frame
// once, and coded once per coding (format and quality): the first channel
// that needs a payload codes it, and every other one sends the same bytes.
// What stays each channel's own is everything around the payload (serials,
// header fields, acknowledgements, refresh history).
//
// Threads: the pool's fan-out begins each frame on the capture engine's
// thread, and the channels take copies on that thread while their callback
// runs, that is while the frame's pixels hold still. A copy is written
// once, before any channel holds it, and only read after that. Payloads
// are asked for on the channels' encode threads. A copy's buffer goes back
// to the cache's spares when the last channel lets go of it, on whatever
// thread that is; blocks may outlive their cache.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/grabo/GraboPP.h"

class BlockCache {
 public:
  // What a payload was coded as: the coding, and for JPEG the quality.
  using CodingKey = uint32_t;
  static CodingKey Key(int coding, int quality) { return (uint32_t(coding) << 8) | uint32_t(quality & 0xFF); }

  // What blocks share with their cache: spare buffers and counts.
  class Store;

  // One coded payload, held by the block it was coded from and by the
  // channels sending it.
  class Payload {
   public:
    Payload(std::shared_ptr<Store> store, std::unique_ptr<uint8_t[]> buffer, size_t capacity, uint32_t length);
    ~Payload();
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;
    const uint8_t* Bytes() const { return m_buffer.get(); }
    uint32_t Length() const { return m_length; }

   private:
    std::shared_ptr<Store> m_store;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity;
    uint32_t m_length;
  };
  // Codes `bytes` bytes of pixels into `out`, which holds `capacity` bytes;
  // the payload's length, or -1 when it cannot.
  using Coder = std::function<int64_t(const uint8_t* pixels, size_t bytes, uint8_t* out, size_t capacity)>;

  // One packed copy and the payloads coded from it so far.
  class Block {
   public:
    Block(std::shared_ptr<Store> store, std::unique_ptr<uint8_t[]> buffer, size_t capacity, size_t bytes);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    const uint8_t* Pixels() const { return m_buffer.get(); }
    size_t Bytes() const { return m_bytes; }
    // The payload in `key`: coded by the first caller with its own `code`,
    // into `capacity` bytes of output that the cache lends it; callers that
    // come while it codes wait for it, and callers after it get the same
    // bytes. nullptr when the coder failed (a later call codes again) or
    // there was no memory.
    std::shared_ptr<const Payload> Coded(CodingKey key, size_t capacity, const Coder& code);

   private:
    friend class BlockCache;
    std::shared_ptr<const Payload> Code(size_t capacity, const Coder& code);
    std::shared_ptr<Store> m_store;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity;
    size_t m_bytes;
    std::mutex m_lock;
    std::condition_variable m_coded;
    std::map<CodingKey, std::shared_ptr<const Payload>> m_payloads;
    std::vector<CodingKey> m_coding;  // being coded right now
  };

  BlockCache();
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // Engine's thread: a frame begins (its first block, or a block without
  // pixels). A frame without pixels also gives back the spare buffers: the
  // engine sends one when the screen has settled, which needs none, and the
  // next change is as a rule a small one.
  void BeginFrame(bool withoutPixels);
  // The number of the frame being delivered.
  uint64_t Frame() const;
  // Capture thread, inside the callback of the current frame: the copy of the
  // block's rectangle in its pixel format (IBMask), `bytes` long, what the
  // copy does not fill being zero. The same rectangle in the same format,
  // orientation and length of the same frame gives the same copy. nullptr
  // when there is no memory for it.
  std::shared_ptr<Block> Copy(const CFrameBufferBase::IMAGE_BLOCK& block, size_t bytes);

  // Tests and benchmarks: copies made and payloads coded since the cache began.
  size_t CopiesMade() const;
  size_t PayloadsCoded() const;

 private:
  using Place = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t, size_t>;

  mutable std::mutex m_lock;
  uint64_t m_frame = 0;
  std::map<Place, std::weak_ptr<Block>> m_current;  // copies of the current frame
  std::shared_ptr<Store> m_store;
  size_t m_copies = 0;
};
