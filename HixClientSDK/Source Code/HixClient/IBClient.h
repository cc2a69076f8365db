#pragma once
// The image channel: the second TCP connection to a receiver, which streams
// the PC's screen as image blocks.
//
// Captured regions come from a capture engine shared through GraboPool on the
// engine's thread; each is copied once out of the frame into the capture's
// BlockCache (channels of the same capture that want the same area of the
// same frame share the copy) and queued. The encode thread takes the front
// block's payload from the cache (JPEG through the Pressel library, or raw
// pixels through LZO1X-1; the first channel that needs a payload codes it,
// the others send the same bytes), sends it with this channel's own header
// and tail and, after the last block of a frame, waits while too many blocks
// are unacknowledged. The capture thread may copy the next frame while the
// encode thread codes and sends the one before it: at most kFramesInFlight
// frames are queued, and blocks leave in the order they were queued. The
// network thread reads the receiver's acknowledgements; the dispatcher
// thread stores them.
#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BlockCache.h"
#include "DirtyRect.h"
#include "GraboPool.h"
#include "ImageBlockWire.h"
#include "ImageChannelMath.h"
#include "ProtocolBase.h"
#include "platform/net/Socket.h"
#include "platform/pressel/Pressel.h"

struct DirtyHistoryEntry {
  uint32_t sent = 0;
  uint8_t quality100 = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class IBClient : public ProtocolBase {
 public:
  // Codings of a start.
  static constexpr int kFormatRaw = 2;
  static constexpr int kFormatJpeg = 4;
  static constexpr int kDefaultAckWindow = 4;
  static constexpr int kDefaultJpegQuality = 85;
  static constexpr int kDefaultMaxFrameBuffer = 0x180000;
  static constexpr int kSendBufferBytes = 3145728;
  static constexpr int kSendRetryStepMs = 15;
  static constexpr int kSendTimeLimitMs = 30000;
  static constexpr uint32_t kLargeMessage = 8192;
  static constexpr uint32_t kRefreshAgeMs = 1100;
  static constexpr int kRefreshRowOverhead = 1024;
  static constexpr int kAckWaitSteps = 250;
  static constexpr int kAckWaitStepMs = 5;
  static constexpr int kMinShare = 8192;
  // Frames a channel holds queued at once: the one being coded and sent, and
  // the next one copied beside it.
  static constexpr int kFramesInFlight = 2;
  // JPEG blocks are copied as 32-bit B G R X rows and coded from those, with
  // no packing to 24 bits: the encoder reads them at full speed.
  static constexpr int32_t kJpegCopyFormat = CFrameBufferBase::CF_BGRX32;
  static constexpr int kJpegCopyBits = 32;
  // Added to four bytes a pixel for a JPEG block's output room: the headers
  // and tables of a tiny block.
  static constexpr size_t kJpegOutputSlack = 4096;
  // How long an idle encode thread sleeps between looks at its state; new
  // blocks and Stop wake it at once.
  static constexpr int kEncodeIdleWaitMs = 20;

  IBClient();
  ~IBClient() override;

  // --- ProtocolBase ---
  void CloseConnect() override;
  void OnConnectClose() override;
  int Handshake(plat::net::Socket socket) override;

  // --- own virtual operations, in this order ---
  virtual void SetHandshake(bool on);
  // ipv4 in network byte order.
  virtual int OpenConnect(const uint32_t* ipv4, const std::vector<uint16_t>& ports);
  virtual void SetCursorMode(uint8_t mode);
  virtual void SetCaptureDevice(const std::wstring& name);
  virtual void SetWindowCapture(GraboWindow window, bool flag);
  virtual void SetScreenCapture(int screen);
  virtual void SetRotation(int rotation);
  virtual void Set16BitRGB(bool flag);
  virtual void SetAckWindow(int n);
  virtual void SetCapLayer(int n);
  virtual void SetRectDist(int n);
  virtual void SetMaxFrameTime(int n);
  virtual void SetMaxFPS(int n);
  virtual void SetMaxMouseFPS(int n);
  virtual void SetJpegQuality(int q);
  virtual void SetMaxFrameBuffer(int bytes);
  virtual void SetFullWidthStrip(bool flag);
  virtual int Start(int deviceWidth, int deviceHeight, uint8_t bitsPerPixel, uint8_t split, int format,
                    uint8_t alpha32, float scale, int scalingMode, int overscanX, int overscanY);
  virtual int Stop(bool wait);
  virtual int Pause();
  virtual void RefreshScreenImage();
  virtual void SetCursorPosition(const GraboPoint* point);
  virtual void SetCursorScale(double scale);
  virtual int GetStatus();
  virtual uint32_t GetFrameCount();
  virtual double GetSentBytes();
  virtual int GetNetworkQuality();
  virtual long GetFirstCapTime();

  // The pool's callback for this channel: forwards to IBCallback.
  static uint32_t CaptureCallback(const IbBlockDesc* block, void* user);
  int IBCallback(const IbBlockDesc* block);

  // The picture's place on the receiver's screen after Start.
  int32_t OutputX() const { return m_xOffset; }
  int32_t OutputY() const { return m_yOffset; }
  int32_t OutputWidth() const { return m_outWidth; }
  int32_t OutputHeight() const { return m_outHeight; }
  int32_t FrameBufferShare() const { return m_frameBufferShare; }
  uint32_t LastAcknowledgedSerial() const { return m_lastAckSerial.load(); }

  // Tests: the pool this channel uses (the process's own by default; set
  // before the first setter), the tick clock, and the send time limit.
  void SetPool(GraboPool* pool);
  void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
  void SetSendTimeLimitMs(int ms) { m_sendTimeLimitMs = ms; }

 protected:
  // Ends every thread that calls into this object: the capture callback, the
  // encode thread and the channel's own. A subclass's destructor calls it
  // first, before its part of the object goes (IBClient's does too).
  void EndChannel();
  // Sends the pieces of one message in order; the bytes sent or a negative code.
  int SendBlock(const plat::net::SendPart* parts, size_t count, plat::net::Socket socket);

 private:
  // A queued block: its rectangle and header fields, the copy it is coded
  // from, and the capture's frame it was copied from.
  struct QueuedBlock {
    IbBlockDesc desc{};
    std::shared_ptr<BlockCache::Block> copy;
    uint64_t frame = 0;
  };

  uint32_t Now() const;
  int32_t CaptureState() const;
  bool CaptureActive() const;
  // The steps of Start, in their order.
  int PrepareCoding(int format, uint8_t* bitsPerPixel);
  void HandSourceToPool();
  int PlanPicture(int deviceWidth, int deviceHeight, uint8_t split, int format, float scale, int scalingMode,
                  int overscanX, int overscanY, ibmath::Layout* layout);
  void PrepareBlackReference(uint8_t bitsPerPixel, const ibmath::Layout& layout);
  int OpenSharedCapture(uint8_t bitsPerPixel, const ibmath::Layout& layout);
  int TakeStreamSettings(int deviceWidth, int deviceHeight, uint8_t bitsPerPixel, uint8_t split, uint8_t alpha32,
                         const ibmath::Layout& layout);
  int StartCaptureAndEncoder();
  int LoadEncoder();
  int AllocateBuffers();
  // Capture thread: waits while kFramesInFlight frames are queued.
  void WaitForRoom();
  bool RoomForFrame();
  // At the start of each frame: take it (once there is room), or skip it when
  // waiting would hold up the other channels of a shared engine.
  void BeginFrame(const IbBlockDesc* block);
  // Queues a block with pixels, cut into strips when a raw block passes the share.
  int QueuePixels(const IbBlockDesc& block);
  void QueueMissed(const IbBlockDesc* block);
  int QueueBlock(IbBlockDesc desc);
  void RefreshStage(const IbBlockDesc* block);
  int QueueBlockJpegQuality(const IbBlockDesc& d) const;
  void EncodeThread();
  void PopFront();
  bool EncodeFront(const QueuedBlock& q);
  // The block's payload, from the cache or coded here; nullptr when coding failed.
  std::shared_ptr<const BlockCache::Payload> PayloadOf(const QueuedBlock& q, int32_t w, int32_t h, uint32_t rawSize);
  int64_t CodeJpeg(const uint8_t* pixels, int32_t w, int32_t h, int quality, uint8_t* out, size_t capacity);
  int64_t CodeRaw(const uint8_t* pixels, size_t bytes, uint32_t rawSize, uint8_t* out, size_t capacity);
  void AckWait(uint32_t t0);
  int RecvIbAckData(std::string& params, bool awaited);
  int OnRecvIbAck(const uint8_t* params, size_t length);

  GraboWindow m_hWnd = 0;
  int32_t m_screen = 0;
  int32_t m_rotation = 0;
  uint8_t m_split = 0x80;
  uint8_t m_bitsPerPixel = 32;
  uint8_t m_alpha32 = 0;
  uint8_t m_windowCapture = 0;
  uint8_t m_cursorMode = 1;
  int32_t m_frameWidth = 0;
  int32_t m_frameHeight = 0;
  int32_t m_xOffset = 0, m_yOffset = 0;
  int32_t m_outWidth = 0, m_outHeight = 0;
  int32_t m_frameBufferShare = 0;
  size_t m_copyCapacity = 0;            // the largest copy a block may take
  std::vector<uint8_t> m_lzoWork;
  size_t m_codedCapacity = 0;           // the most a coder may write for one block
  std::wstring m_captureDevice;
  std::atomic<uint32_t> m_lastLargeSend{0};
  std::atomic<uint32_t> m_lastAckSerial{0};
  std::atomic<uint32_t> m_serial{0};
  boost::mutex m_closeLock;
  boost::mutex m_ackLock;
  boost::condition_variable m_ackCondition;
  int32_t m_deviceWidth = 0, m_deviceHeight = 0;
  std::vector<uint8_t> m_blackReference;
  int32_t m_format = kFormatJpeg;
  std::atomic<int32_t> m_ackWindow{kDefaultAckWindow};
  std::atomic<int32_t> m_jpegQuality{kDefaultJpegQuality};
  int32_t m_maxFrameBuffer = kDefaultMaxFrameBuffer;
  void* m_encoderLibrary = nullptr;
  PresselInitFn m_presselInit = nullptr;
  PresselEncodeFn m_presselEncode = nullptr;
  PresselCloseFn m_presselClose = nullptr;
  PresselHandle m_encoder = nullptr;
  std::list<DirtyHistoryEntry> m_dirtyHistory;
  // Areas of frames skipped while a shared engine's blocks went on to the
  // other channels (capture thread only).
  DirtyRectList m_missed{kRefreshRowOverhead};
  bool m_skippingFrame = false;
  std::atomic<uint32_t> m_frameCount{0};
  std::atomic<double> m_sentBytes{0};
  std::atomic<bool> m_handshake{false};
  std::map<plat::net::Socket, std::string> m_handshakeBuffers;
  std::atomic<bool> m_fullWidthStrip{true};
  uint32_t m_waitSum = 0, m_waitCount = 0;
  uint32_t m_periodStart = 0;
  std::atomic<int32_t> m_networkQuality{0};
  std::unique_ptr<boost::thread> m_pEncodeThread;
  std::shared_ptr<BlockCache> m_cache;  // of the capture this channel joined at Start
  boost::mutex m_queueLock;
  boost::condition_variable m_queueCondition;
  boost::condition_variable m_drainedCondition;
  std::deque<QueuedBlock> m_blockQueue;
  int m_framesQueued = 0;               // frames with blocks in the queue (queue lock)

  // Serialises Start, Stop and Pause between the application's threads, the
  // close notice and the destructor.
  boost::recursive_mutex m_controlLock;
  // Set by Stop: a send that is retrying gives up at once.
  std::atomic<bool> m_sendAbort{false};
  GraboPool* m_pool = nullptr;
  std::shared_ptr<std::atomic<int32_t>> m_state;
  std::function<uint32_t()> m_clock;
  int m_sendTimeLimitMs = kSendTimeLimitMs;
};
