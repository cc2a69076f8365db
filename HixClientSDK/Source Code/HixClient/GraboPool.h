#pragma once
// The process-wide owner of the capture engines. Every image channel keeps its
// capture settings here; channels whose settings give the same capture key
// share one engine, whose blocks are handed to each of them in turn, and one
// BlockCache, in which the copies and coded payloads of those blocks are
// shared.
#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BlockCache.h"
#include "QLErrorHandler.h"
#include "platform/grabo/GraboPP.h"

using IbBlockDesc = CFrameBufferBase::IMAGE_BLOCK;

// Capture states of a channel.
constexpr int32_t CAPTURE_STOPPED = 0;
constexpr int32_t CAPTURE_RUNNING = 1;
constexpr int32_t CAPTURE_PAUSED = 2;

// OpenCapture results besides the engine's own.
constexpr int GRABOPOOL_ERR_SCREEN_ENGINE = -1005;
constexpr int GRABOPOOL_ERR_FILE_ENGINE = -1006;

// SRCCOPY | CAPTUREBLT: layered windows are captured too.
constexpr uint32_t GRABOPOOL_BITBLT_LAYERED = 0x40CC0020;

struct CaptureSetting {
  GraboWindow window = 0;
  int32_t screen = 0;
  int32_t rotation = 0;
  uint8_t cursorMode = 0;
  uint16_t bitCount = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t windowCapture = 0;
  uint8_t rgb16 = 0;
  uint8_t capLayer = 0;
  const std::wstring* deviceName = nullptr;  // the channel's own string: a JPEG file path or empty
  int32_t rectDist = 0;
  int32_t maxFrameTime = 0;
  int32_t maxFps = 0;
  int32_t maxMouseFps = 0;
  double cursorScale = 0;
  CFrameBufferBase::Callback callback = nullptr;
  void* callbackUser = nullptr;
  // Shared with the fan-out, which reads it without the pool lock.
  std::shared_ptr<std::atomic<int32_t>> state = std::make_shared<std::atomic<int32_t>>(CAPTURE_STOPPED);
};

// The capture key of a setting: the source and pixel fields, each written at a
// fixed size (the 64-bit window id, then the rest, packed), followed by the
// device name as UTF-16 code units. The rate settings and the cursor scale
// are not part of it.
std::string MakeCaptureKey(const CaptureSetting& setting);
constexpr size_t kCaptureKeyPrefixLength = 30;

class GraboPool : public QLErrorHandler {
 public:
  // The channel a record belongs to; the image channel passes itself.
  using Channel = const void*;
  // Makes an engine: the screen engine for an empty device name, else a JPEG
  // file source for that path; nullptr when it cannot be made.
  using EngineFactory = std::function<std::shared_ptr<CFrameBufferBase>(const std::wstring& deviceName)>;

  GraboPool();
  ~GraboPool();

  // The one pool of the process.
  static GraboPool& Instance();

  void SetCaptureDevice(Channel ch, const std::wstring* name);
  void SetCursorMode(Channel ch, uint8_t mode);
  void SetWindowCapture(Channel ch, GraboWindow window, uint8_t flag);
  void SetScreenCapture(Channel ch, int screen);
  void SetRotation(Channel ch, int rotation);
  void SetBitCount(Channel ch, uint16_t bits);
  void Set16BitRGB(Channel ch, uint8_t flag);
  void SetCapLayer(Channel ch, uint8_t flag);
  void SetRectDist(Channel ch, int n);
  void SetMaxFrameTime(Channel ch, int n);
  void SetMaxFPS(Channel ch, int n);
  void SetMaxMouseFPS(Channel ch, int n);
  void SetCursorScale(Channel ch, double scale);
  void GetWindowSize(Channel ch, int& width, int& height);
  // Opens (or replaces) the engine of the channel's key; blocks go to
  // callback(block, user). 0 or more, or a negative code.
  int OpenCapture(Channel ch, int width, int height, CFrameBufferBase::Callback callback, void* user);
  void GetFrameBufSize(Channel ch, int& width, int& height);
  long GetFirstCapTime(Channel ch);
  bool Start(Channel ch);
  void RefreshScreen(Channel ch);
  void SetCursorPosition(Channel ch, const GraboPoint& point);
  void Pause(Channel ch);
  // Stops the channel; once it returns, the engine's thread is no longer inside
  // the channel's callback and never enters it again.
  void Stop(Channel ch);
  void Close(Channel ch);

  // The channel's capture state (stopped without a record).
  int32_t GetState(Channel ch);
  // The channel's state cell, which its own threads may read without the pool
  // lock; created with its record.
  std::shared_ptr<std::atomic<int32_t>> StateCell(Channel ch);
  // The copies and payloads of the capture the channel joined with
  // OpenCapture (nullptr before that): shared by every channel of its key,
  // its frames begun by the fan-out.
  std::shared_ptr<BlockCache> CacheOf(Channel ch);

  // Tests: how engines are made (nullptr puts the real ones back), and a look
  // at the pool.
  void SetEngineFactory(EngineFactory factory);
  size_t EngineCount();
  size_t SharerCount(Channel ch);

  // The engines' callback: hands a block to every sharer of a key.
  static uint32_t OnCaptureBlock(const IbBlockDesc* block, void* user);
  // Inside a channel's callback: true when the block also goes to another
  // running channel of the same engine.
  static bool DeliveryShared();

 private:
  // Counts the fan-out's calls into one channel so that Stop can wait them out.
  struct Gate {
    boost::mutex lock;
    boost::condition_variable idle;
    int inside = 0;
    bool closed = false;
    bool Enter();
    void Leave();
    void CloseAndDrain();
  };
  struct CaptureSharer {
    Channel channel;
    CaptureSetting setting;  // as it was when the channel joined
    std::shared_ptr<Gate> gate;
  };
  // Each key's list lives in its own heap cell, whose address is the engine's
  // user value; it stays put however the maps change.
  struct SharerList {
    GraboPool* pool;
    std::vector<CaptureSharer> items;
    std::shared_ptr<BlockCache> cache = std::make_shared<BlockCache>();
  };

  CaptureSetting& Record(Channel ch);
  // Stores a rate setting and hands it to a running channel's engine at once.
  void SetRate(Channel ch, int32_t CaptureSetting::*field, void (CFrameBufferBase::*apply)(int), int n);
  std::shared_ptr<CFrameBufferBase> EngineOf(Channel ch);
  std::shared_ptr<CFrameBufferBase> MakeEngine(const std::wstring& name);
  bool OtherWithKeyIn(Channel ch, const std::string& key, int32_t state);
  // The key the channel joined under (its settings may have changed since),
  // else the key of its settings now.
  std::string KeyOf(Channel ch);

  const int32_t m_keyLength = int32_t(kCaptureKeyPrefixLength);
  std::map<Channel, CaptureSetting> m_settings;
  std::map<std::string, std::shared_ptr<CFrameBufferBase>> m_captures;
  std::map<std::string, std::unique_ptr<SharerList>> m_sharers;
  std::map<Channel, std::string> m_joined;
  boost::recursive_mutex m_callbackLock;
  boost::recursive_mutex m_poolLock;
  EngineFactory m_factory;
};
