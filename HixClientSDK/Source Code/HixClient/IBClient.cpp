#include "IBClient.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "ImageChannelMath.h"
#include "LzoBlock.h"
#include "platform/net/Socket.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Module.h"

namespace net = plat::net;

namespace {

void SleepMs(int ms) { boost::this_thread::sleep(boost::posix_time::milliseconds(ms)); }

// Bytes of a frame as the capture library lays it out.
int64_t FrameBytes(const IbBlockDesc& b) {
  int bits = b.srcBitCount == 0 ? 32 : b.srcBitCount;
  return int64_t(b.frameWidth) * int64_t(b.frameHeight) * bits / 8;
}

}  // namespace

IBClient::IBClient() : m_pool(&GraboPool::Instance()) {
  m_state = m_pool->StateCell(this);
  SetCmdPrefix("zepib\0\0", 7);
  SetParamReader(IbAckFrame::kCode, [this](std::string& params, bool awaited) { return RecvIbAckData(params, awaited); });
  SetEventHandler(IbAckFrame::kCode, [this](const uint8_t* p, size_t n) { return OnRecvIbAck(p, n); });
}

IBClient::~IBClient() {
  EndChannel();
  if (m_encoderLibrary != nullptr) plat::win::FreeLibrary(m_encoderLibrary);
}

void IBClient::EndChannel() {
  Stop(false);
  m_pool->Close(this);
  StopChannel();
}

void IBClient::SetPool(GraboPool* pool) {
  boost::lock_guard<boost::recursive_mutex> hold(m_controlLock);
  if (pool == m_pool) return;
  m_pool->Close(this);
  m_pool = pool;
  m_state = m_pool->StateCell(this);
}

uint32_t IBClient::Now() const { return m_clock ? m_clock() : uint32_t(plat::win::MonotonicMs()); }
int32_t IBClient::CaptureState() const { return m_state->load(); }
bool IBClient::CaptureActive() const {
  int32_t s = CaptureState();
  return s == CAPTURE_RUNNING || s == CAPTURE_PAUSED;
}

// ---------------------------------------------------------------- setters

void IBClient::SetHandshake(bool on) { m_handshake.store(on); }
void IBClient::SetCursorMode(uint8_t mode) { m_cursorMode = mode; }
void IBClient::SetCaptureDevice(const std::wstring& name) {
  boost::lock_guard<boost::recursive_mutex> hold(m_controlLock);
  m_captureDevice = name;
  m_pool->SetCaptureDevice(this, &m_captureDevice);
}
void IBClient::SetWindowCapture(GraboWindow window, bool flag) {
  m_hWnd = window;
  m_windowCapture = flag ? 1 : 0;
}
void IBClient::SetScreenCapture(int screen) { m_screen = screen; }
void IBClient::SetRotation(int rotation) { m_rotation = rotation; }
void IBClient::Set16BitRGB(bool flag) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "Set16BitRGB %d", flag ? 1 : 0);
  m_pool->Set16BitRGB(this, flag ? 1 : 0);
}
void IBClient::SetAckWindow(int n) { m_ackWindow.store(n); }
void IBClient::SetCapLayer(int n) { m_pool->SetCapLayer(this, uint8_t(n != 0)); }
void IBClient::SetRectDist(int n) { m_pool->SetRectDist(this, n); }
void IBClient::SetMaxFrameTime(int n) { m_pool->SetMaxFrameTime(this, n); }
void IBClient::SetMaxFPS(int n) { m_pool->SetMaxFPS(this, n); }
void IBClient::SetMaxMouseFPS(int n) { m_pool->SetMaxMouseFPS(this, n); }
void IBClient::SetJpegQuality(int q) { m_jpegQuality.store(q); }
void IBClient::SetMaxFrameBuffer(int bytes) { m_maxFrameBuffer = bytes; }
void IBClient::SetFullWidthStrip(bool flag) { m_fullWidthStrip.store(flag); }

// ---------------------------------------------------------------- connection

int IBClient::OpenConnect(const uint32_t* ipv4, const std::vector<uint16_t>& ports) {
  const std::string address = ipv4 != nullptr ? net::FormatIPv4(*ipv4) : std::string("0.0.0.0");
  HIX_LOG(GetLogger(), LOG_DEBUG, "OpenConnect %s %d", address.c_str(), int(ports.size()));
  m_handshakeBuffers.clear();
  int r = ProtocolBase::OpenConnect(address, ports, false, 10);
  if (r < 0) return GetErrorCode();
  if (net::SetOption(GetSocket(), net::Option::SendBuffer, kSendBufferBytes) != 0) {
    HIX_LOG(GetLogger(), LOG_WARN, "OpenConnect setsockopt(SO_SNDBUF) failed %d", net::LastSocketError());
  }
  HIX_CLEAR_ERROR();
  return 0;
}

int IBClient::Handshake(net::Socket socket) {
  if (!m_handshake.load()) return 0;
  std::string& buf = m_handshakeBuffers[socket];
  if (buf.size() < IbAckFrame::kSize) {
    char tmp[IbAckFrame::kSize];
    long n = net::Receive(socket, tmp, IbAckFrame::kSize - buf.size(), net::kDontWait);
    if (n <= 0) return -1;
    buf.append(tmp, size_t(n));
  }
  if (buf.size() != IbAckFrame::kSize || buf != IbAckFrame{}.Build()) return -1;
  HIX_LOG(GetLogger(), LOG_INFO, "IB connection handshake OK!");
  return 0;
}

void IBClient::CloseConnect() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "CloseConnect sock:%d", GetSocket());
  Stop(false);
  ProtocolBase::CloseConnect();
}

void IBClient::OnConnectClose() {
  boost::lock_guard<boost::mutex> hold(m_closeLock);
  HIX_LOG(GetLogger(), LOG_ERROR, "IB socket disconnected! sock:%d", GetSocket());
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnConnectClose sock:%d", GetSocket());
  IBClient::CloseConnect();
}

int IBClient::RecvIbAckData(std::string& params, bool) {
  HIX_LOG(GetLogger(), LOG_DEBUG, "RecvIbAckData sock:%d", GetSocket());
  int r = ReadParams(params, 4);
  if (r > 0) params.resize(4, '\0');
  return r;
}

int IBClient::OnRecvIbAck(const uint8_t* params, size_t length) {
  uint8_t b[4] = {0, 0, 0, 0};
  std::memcpy(b, params, std::min<size_t>(length, 4));
  uint32_t serial = ibwire::GetU32(b);
  // A receiver cannot acknowledge what was never sent; a larger serial would
  // open the window for blocks that nobody has seen.
  serial = std::min(serial, m_serial.load());
  {
    boost::lock_guard<boost::mutex> hold(m_ackLock);
    m_lastAckSerial.store(serial);
  }
  m_ackCondition.notify_all();
  HIX_LOG(GetLogger(), LOG_DEBUG, "OnRecvIbAck %d sock:%d", int(serial), GetSocket());
  return 1;
}

// ---------------------------------------------------------------- start and stop

int IBClient::LoadEncoder() {
  if (m_encoderLibrary == nullptr) {
    m_encoderLibrary = plat::win::LoadLibrary("Pressel");
    if (m_encoderLibrary == nullptr) return HIX_SET_ERROR(HIXERR_LOAD_JPEG_ENCODER, L"", L"");
    m_presselInit = reinterpret_cast<PresselInitFn>(plat::win::GetProcAddress(m_encoderLibrary, "Pressel_Init"));
    m_presselEncode = reinterpret_cast<PresselEncodeFn>(plat::win::GetProcAddress(m_encoderLibrary, "Pressel_Encode"));
    m_presselClose = reinterpret_cast<PresselCloseFn>(plat::win::GetProcAddress(m_encoderLibrary, "Pressel_Close"));
  }
  if (m_presselInit == nullptr || m_presselEncode == nullptr || m_presselClose == nullptr)
    return HIX_SET_ERROR(HIXERR_LOAD_JPEG_ENCODER, L"", L"");
  if (m_encoder == nullptr) m_encoder = m_presselInit();
  if (m_encoder == nullptr) return HIX_SET_ERROR(HIXERR_LOAD_JPEG_ENCODER, L"", L"");
  return 0;
}

int IBClient::AllocateBuffers() {
  // Copies and coder outputs live in the capture's BlockCache, taken per
  // block; what is sized here are the bounds they are taken within.
  const bool jpeg = m_format == kFormatJpeg;
  for (;;) {
    const int64_t share = m_frameBufferShare;
    const int64_t frameBytes = int64_t(m_bitsPerPixel) * m_frameWidth * m_outHeight / 8;
    if (jpeg) {
      const int64_t rows16 = (int64_t(m_outHeight) + 15) & ~int64_t(15);
      const int64_t area = rows16 * m_frameWidth * m_bitsPerPixel / 8;
      m_copyCapacity = size_t(std::min(frameBytes, area));
      m_codedCapacity = size_t(area);
      m_lzoWork = std::vector<uint8_t>();
      return 0;
    }
    const int64_t L = std::min<int64_t>(share, frameBytes);
    try {
      m_lzoWork.assign(lzoblock::WorkMemorySize(), 0);
      m_copyCapacity = size_t(L);
      m_codedCapacity = lzoblock::WorstCase(size_t(L));
      return 0;
    } catch (const std::bad_alloc&) {
      m_lzoWork = std::vector<uint8_t>();
    }
    if (m_frameBufferShare < kMinShare)
      return HIX_SET_ERROR(HIXERR_OUT_OF_MEMORY, std::to_wstring(m_frameBufferShare), L"");
    m_frameBufferShare /= 2;
  }
}

int IBClient::PrepareCoding(int format, uint8_t* bitsPerPixel) {
  if (format == kFormatJpeg) {
    SetRectDist(128);
    int r = LoadEncoder();
    if (r < 0) return r;
    *bitsPerPixel = 32;
  } else {
    SetRectDist(32);
  }
  if (*bitsPerPixel == 0 || *bitsPerPixel % 8 != 0) return HIX_SET_ERROR(HIXERR_INIT_OBJECT, L"bits per pixel", L"");
  return 0;
}

void IBClient::HandSourceToPool() {
  m_dirtyHistory.clear();
  m_missed.Clear();
  m_skippingFrame = false;
  m_pool->SetWindowCapture(this, m_hWnd, m_windowCapture);
  m_pool->SetScreenCapture(this, m_screen);
  m_pool->SetRotation(this, m_rotation);
  m_pool->SetCursorMode(this, m_cursorMode);
}

int IBClient::PlanPicture(int deviceWidth, int deviceHeight, uint8_t split, int format, float scale, int scalingMode,
                          int overscanX, int overscanY, ibmath::Layout* layout) {
  ibmath::LayoutIn in;
  in.deviceW = deviceWidth;
  in.deviceH = deviceHeight;
  if (!m_captureDevice.empty()) {
    in.windowW = deviceWidth;
    in.windowH = deviceHeight;
  } else {
    m_pool->GetWindowSize(this, in.windowW, in.windowH);
  }
  in.scale = scale;
  in.scalingMode = scalingMode;
  in.split = split;
  in.jpeg = format == kFormatJpeg;
  in.overscanX = overscanX;
  in.overscanY = overscanY;
  if (!ibmath::ComputeLayout(in, layout)) {
    // A size of zero or less, from the receiver or the capture source, would
    // divide by zero or size buffers below nothing.
    return HIX_SET_ERROR(HIXERR_INIT_OBJECT, L"picture size", L"");
  }
  HIX_LOG(GetLogger(), LOG_DEBUG, "Start CalcSize x:%d y:%d wndw:%d wndh:%d outw:%d outh:%d sock:%d", layout->x,
          layout->y, in.windowW, in.windowH, layout->outW, layout->outH, GetSocket());
  return 0;
}

void IBClient::PrepareBlackReference(uint8_t bitsPerPixel, const ibmath::Layout& layout) {
  m_blackReference.clear();
  if (m_hWnd != 0 && m_windowCapture == 0)
    m_blackReference.assign(size_t(int64_t(bitsPerPixel) * layout.outW * layout.outH / 8), 0);
}

int IBClient::OpenSharedCapture(uint8_t bitsPerPixel, const ibmath::Layout& layout) {
  m_pool->SetBitCount(this, bitsPerPixel);
  int r = m_pool->OpenCapture(this, layout.outW, layout.outH, &IBClient::CaptureCallback, this);
  if (r < 0) {
    if (!m_captureDevice.empty()) return HIX_SET_ERROR(HIXERR_OPEN_JPEG_FILE, std::to_wstring(r), L"");
    return HIX_SET_ERROR(HIXERR_OPEN_CAPTURE, std::to_wstring(r), L"");
  }
  m_cache = m_pool->CacheOf(this);
  int fbw = 0, fbh = 0;
  m_pool->GetFrameBufSize(this, fbw, fbh);
  if (fbw <= 0 || fbh <= 0 || !m_cache) {
    m_pool->Stop(this);
    return HIX_SET_ERROR(HIXERR_OPEN_CAPTURE, L"frame buffer size", L"");
  }
  m_frameWidth = fbw;
  m_frameHeight = fbh;
  return 0;
}

int IBClient::TakeStreamSettings(int deviceWidth, int deviceHeight, uint8_t bitsPerPixel, uint8_t split,
                                 uint8_t alpha32, const ibmath::Layout& layout) {
  m_deviceWidth = deviceWidth;
  m_deviceHeight = deviceHeight;
  m_split = split;
  m_bitsPerPixel = bitsPerPixel;
  m_alpha32 = alpha32;
  m_xOffset = layout.x;
  m_yOffset = layout.y;
  m_outWidth = layout.outW;
  m_outHeight = layout.outH;
  m_lastAckSerial.store(0);
  m_serial.store(0);
  m_waitSum = m_waitCount = 0;
  m_periodStart = 0;
  m_networkQuality.store(0);
  m_frameBufferShare = m_maxFrameBuffer;
  if (split >= 1 && split <= 4) m_frameBufferShare /= 4;
  if (m_frameBufferShare <= 0) {
    m_pool->Stop(this);
    return HIX_SET_ERROR(HIXERR_OUT_OF_MEMORY, std::to_wstring(m_frameBufferShare), L"");
  }
  return 0;
}

int IBClient::StartCaptureAndEncoder() {
  m_sendAbort.store(false);
  if (!m_pool->Start(this)) {
    m_pool->Stop(this);
    return HIX_SET_ERROR(HIXERR_START_CAPTURE, L"", L"");
  }
  try {
    m_pEncodeThread.reset(new boost::thread([this] { EncodeThread(); }));
  } catch (...) {
    m_pEncodeThread.reset();
    m_pool->Stop(this);
    return HIX_SET_ERROR(HIXERR_CREATE_OBJECT, L"m_pEncodeThread", L"");
  }
  return 0;
}

int IBClient::Start(int deviceWidth, int deviceHeight, uint8_t bitsPerPixel, uint8_t split, int format,
                    uint8_t alpha32, float scale, int scalingMode, int overscanX, int overscanY) {
  boost::lock_guard<boost::recursive_mutex> hold(m_controlLock);
  overscanX &= ~1;
  HIX_LOG(GetLogger(), LOG_DEBUG, "Start devw:%d devh:%d bpp:%d split:0x%02X fmt:%d 32alpha:%d dow:%d doh:%d sock:%d",
          deviceWidth, deviceHeight, bitsPerPixel, split, format, alpha32, overscanX, overscanY, GetSocket());
  Stop(false);
  m_format = format;
  int r = PrepareCoding(format, &bitsPerPixel);
  if (r < 0) return r;
  HandSourceToPool();
  ibmath::Layout layout;
  r = PlanPicture(deviceWidth, deviceHeight, split, format, scale, scalingMode, overscanX, overscanY, &layout);
  if (r < 0) return r;
  PrepareBlackReference(bitsPerPixel, layout);
  r = OpenSharedCapture(bitsPerPixel, layout);
  if (r < 0) return r;
  r = TakeStreamSettings(deviceWidth, deviceHeight, bitsPerPixel, split, alpha32, layout);
  if (r < 0) return r;
  r = AllocateBuffers();
  if (r < 0) {
    m_pool->Stop(this);
    return r;
  }
  HIX_LOG(GetLogger(), LOG_DEBUG, "Start vars fbw:%d fbh:%d maxfb:%d sock:%d", m_frameWidth, m_frameHeight,
          m_frameBufferShare, GetSocket());
  r = StartCaptureAndEncoder();
  if (r < 0) return r;
  HIX_CLEAR_ERROR();
  return 0;
}

int IBClient::Stop(bool wait) {
  boost::lock_guard<boost::recursive_mutex> hold(m_controlLock);
  HIX_LOG(GetLogger(), LOG_DEBUG, "Stop %d sock:%d", int(CaptureState()), GetSocket());
  if (CaptureState() != CAPTURE_STOPPED) {
    m_pool->Stop(this);
    const uint32_t last = m_lastLargeSend.load();
    if (wait && last != 0) {
      // Gives the receiver a moment to show the last large block.
      const int32_t left = int32_t(last + 1000 - Now());
      if (left > 0) SleepMs(std::min(left, 1000));
    }
  } else {
    // A start that failed half-way may have left the channel in the pool.
    m_pool->Stop(this);
  }
  // The encode thread ends because the state is 0 now; a send of it that is
  // retrying gives up rather than holding the stop for its whole time limit.
  m_sendAbort.store(true);
  m_ackCondition.notify_all();
  {
    boost::lock_guard<boost::mutex> q(m_queueLock);
    m_queueCondition.notify_all();
  }
  if (m_pEncodeThread) {
    if (m_pEncodeThread->get_id() != boost::this_thread::get_id()) m_pEncodeThread->join();
    else m_pEncodeThread->detach();
    m_pEncodeThread.reset();
  }
  // Only now, with no thread left that could be inside it.
  if (m_encoder != nullptr && m_presselClose != nullptr) m_presselClose(m_encoder);
  m_encoder = nullptr;
  {
    boost::lock_guard<boost::mutex> q(m_queueLock);
    m_blockQueue.clear();
    m_framesQueued = 0;
  }
  m_cache.reset();
  m_sentBytes.store(0);
  m_frameCount.store(0);
  HIX_CLEAR_ERROR();
  return 0;
}

int IBClient::Pause() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "Pause %d sock:%d", int(CaptureState()), GetSocket());
  m_pool->Pause(this);
  HIX_CLEAR_ERROR();
  return 0;
}

void IBClient::RefreshScreenImage() {
  HIX_LOG(GetLogger(), LOG_DEBUG, "RefreshScreenImage sock:%d", GetSocket());
  m_pool->RefreshScreen(this);
}

void IBClient::SetCursorPosition(const GraboPoint* point) {
  if (point == nullptr) return;
  HIX_LOG(GetLogger(), LOG_DEBUG, "SetCursorPosition (%d,%d) sock:%d", point->x, point->y, GetSocket());
  m_pool->SetCursorPosition(this, *point);
}

void IBClient::SetCursorScale(double scale) {
  HIX_LOG(GetLogger(), LOG_INFO, "SetCursorScale %0.2f sock:%d", scale, GetSocket());
  m_pool->SetCursorScale(this, scale);
}

int IBClient::GetStatus() {
  if (!IsConnected()) return 200;
  return m_pool->GetState(this);
}

uint32_t IBClient::GetFrameCount() { return m_frameCount.load(); }
double IBClient::GetSentBytes() { return m_sentBytes.load(); }
int IBClient::GetNetworkQuality() { return m_networkQuality.load(); }
long IBClient::GetFirstCapTime() { return m_pool->GetFirstCapTime(this); }

// ---------------------------------------------------------------- capture thread

uint32_t IBClient::CaptureCallback(const IbBlockDesc* block, void* user) {
  return uint32_t(static_cast<IBClient*>(user)->IBCallback(block));
}

void IBClient::WaitForRoom() {
  boost::unique_lock<boost::mutex> hold(m_queueLock);
  while (CaptureActive() && m_framesQueued >= kFramesInFlight)
    m_drainedCondition.timed_wait(hold, boost::posix_time::milliseconds(1));
}

bool IBClient::RoomForFrame() {
  boost::lock_guard<boost::mutex> hold(m_queueLock);
  return m_framesQueued < kFramesInFlight;
}

void IBClient::BeginFrame(const IbBlockDesc* block) {
  if (GraboPool::DeliveryShared() && !RoomForFrame()) {
    // Other channels take this engine's blocks after this one: waiting here
    // for a slow receiver would hold them all up. This frame's areas are
    // kept and sent, from a later frame's pixels, once this channel is free.
    m_skippingFrame = true;
    return;
  }
  WaitForRoom();
  m_skippingFrame = false;
  if (!m_missed.Empty() && block->data != nullptr && CaptureActive()) QueueMissed(block);
}

int IBClient::QueuePixels(const IbBlockDesc& block) {
  const bool raw = m_format != kFormatJpeg;
  if (!(raw && block.byteCount > m_frameBufferShare)) return QueueBlock(block);
  const int32_t width = block.x2 - block.x1 + 1;
  const int32_t height = block.y2 - block.y1 + 1;
  if (width <= 0 || height <= 0) return 0;
  const uint16_t bpp = uint16_t(int64_t(block.byteCount) * 8 / height / width);
  const int64_t rowBytes = int64_t(bpp) * width / 8;
  std::vector<ibmath::Strip> strips = ibmath::RawStrips(height, rowBytes, m_frameBufferShare);
  int result = 0;
  bool first = true;
  for (const ibmath::Strip& s : strips) {
    IbBlockDesc d = block;
    d.y1 = block.y1 + s.y1;
    d.y2 = d.y1 + s.rows - 1;
    d.byteCount = s.byteCount;
    if (!first) d.et = 0;
    first = false;
    result += QueueBlock(d);
  }
  return result;
}

namespace {
// One area of a captured frame as a block of its own: block fsn of ftot, with
// no time stamp of its own.
IbBlockDesc AreaOfFrame(const IbBlockDesc& frame, const DirtyRect& r, uint16_t fsn, uint16_t ftot) {
  IbBlockDesc d = frame;
  d.x1 = r.x1;
  d.y1 = r.y1;
  d.x2 = r.x2;
  d.y2 = r.y2;
  d.et = 0;
  d.fsn = fsn;
  d.ftot = ftot;
  return d;
}
}  // namespace

void IBClient::QueueMissed(const IbBlockDesc* block) {
  const uint16_t total = uint16_t(m_missed.Count());
  const int srcBytes = (block->srcBitCount == 0 ? 32 : block->srcBitCount) / 8;
  uint16_t n = 0;
  // The frame holds the latest picture of every missed area.
  for (const DirtyRect& r : m_missed.Rects()) {
    IbBlockDesc d = AreaOfFrame(*block, r, ++n, total);
    d.refresh = 0;
    d.fullFrame = 0;
    d.byteCount = int32_t(r.Width() * r.Height() * srcBytes);
    QueuePixels(d);
  }
  m_missed.Clear();
}

int IBClient::IBCallback(const IbBlockDesc* block) {
  if (block == nullptr) return 0;
  const bool pixels = block->y1 >= 0;
  if (!pixels || block->fsn == 1) BeginFrame(block);
  if (m_skippingFrame) {
    if (pixels) {
      if (block->fsn == block->ftot) m_frameCount.fetch_add(1);
      DirtyRect r = DirtyRect::Make(std::max(0, block->x1), std::max(0, block->y1),
                                    std::min(block->frameWidth - 1, block->x2),
                                    std::min(block->frameHeight - 1, block->y2));
      if (r.x1 <= r.x2 && r.y1 <= r.y2) m_missed.AddDirtyRectByMerge(r);
    }
    return 0;
  }
  int result = 0;
  const bool raw = m_format != kFormatJpeg;
  if (pixels) {
    if (block->fsn == block->ftot) m_frameCount.fetch_add(1);
    if (!m_blackReference.empty() && block->data != nullptr &&
        FrameBytes(*block) >= int64_t(m_blackReference.size()) &&
        std::memcmp(block->data, m_blackReference.data(), m_blackReference.size()) == 0) {
      HIX_LOG(GetLogger(), LOG_DEBUG, "IBCallback skip black screen");
      return -10;
    }
    result += QueuePixels(*block);
  }
  if (!raw && (!pixels || block->fsn == block->ftot)) RefreshStage(block);
  return pixels ? result : 0;
}

int IBClient::QueueBlockJpegQuality(const IbBlockDesc& d) const {
  int64_t area = int64_t(d.x2 - d.x1 + 1) * int64_t(d.y2 - d.y1 + 1);
  return ibmath::BlockJpegQuality(area, d.fullFrame != 0, d.refresh != 0, m_jpegQuality.load());
}

void IBClient::RefreshStage(const IbBlockDesc* block) {
  DirtyRectList list(kRefreshRowOverhead);
  const uint32_t now = Now();
  for (auto it = m_dirtyHistory.begin(); it != m_dirtyHistory.end();) {
    DirtyRect r = DirtyRect::Make(it->x1, it->y1, it->x2, it->y2);
    if (now - it->sent > kRefreshAgeMs) {
      if (it->quality100) list.SubtractDirtyRect(r);
      else list.AddDirtyRectByMerge(r);
      it = m_dirtyHistory.erase(it);
    } else {
      list.SubtractDirtyRect(r);
      ++it;
    }
  }
  const bool pixels = block->y1 >= 0;
  if (m_fullWidthStrip.load() && !list.Empty() && pixels) {
    DirtyRect band = DirtyRect::Make(0, block->y1, m_outWidth - 1, block->y2);
    list.SubtractDirtyRect(band);
    m_dirtyHistory.push_back(DirtyHistoryEntry{now, 0, band.x1, band.y1, band.x2, band.y2});
  }
  if (block->data == nullptr) return;
  const uint16_t total = uint16_t(list.Count());
  uint16_t n = 0;
  for (const DirtyRect& r : list.Rects()) {
    IbBlockDesc d = AreaOfFrame(*block, r, ++n, total);
    d.refresh = 1;
    d.byteCount = int32_t(int64_t(r.Width()) * r.Height() * m_bitsPerPixel / 8);
    QueueBlock(d);
  }
}

int IBClient::QueueBlock(IbBlockDesc d) {
  if (!IsConnected()) {
    SleepMs(30);
    return 0;
  }
  const bool jpeg = m_format == kFormatJpeg;
  if (jpeg) {
    ibmath::Rect a = ibmath::AlignJpegBlock({d.x1, d.y1, d.x2, d.y2}, m_frameWidth, m_outHeight);
    d.x1 = a.x1;
    d.y1 = a.y1;
    d.x2 = a.x2;
    d.y2 = a.y2;
    m_dirtyHistory.push_back(
        DirtyHistoryEntry{Now(), uint8_t(QueueBlockJpegQuality(d) == 100 ? 1 : 0), d.x1, d.y1, d.x2, d.y2});
    d.pixelFormat = kJpegCopyFormat;
  } else if (m_bitsPerPixel == 32 && m_alpha32 != 0) {
    d.pixelFormat = CFrameBufferBase::CF_BGRA32;
  }
  // Everything below is bounded: the rectangle must lie in its frame, and the
  // copy, as the capture library will write it, in the size reserved for it.
  if (d.data == nullptr || d.x1 < 0 || d.y1 < 0 || d.x2 < d.x1 || d.y2 < d.y1 || d.x2 >= d.frameWidth ||
      d.y2 >= d.frameHeight)
    return 0;
  const int64_t w = int64_t(d.x2) - d.x1 + 1, h = int64_t(d.y2) - d.y1 + 1;
  const int64_t size = int64_t(m_bitsPerPixel) * w * h / 8;
  const int64_t cap = int64_t(m_copyCapacity);
  const int64_t copied = IBMaskSize(&d);
  if (size <= 0 || size > cap || copied <= 0 || copied > size) {
    HIX_LOG(GetLogger(), LOG_WARN, "QueueBlock dropped %d %d %d %d size:%lld cap:%lld sock:%d", d.x1, d.y1, d.x2, d.y2,
            (long long)size, (long long)cap, GetSocket());
    return 0;
  }
  // Channels of this capture that want the same area of this frame share the copy.
  QueuedBlock q;
  if (m_cache) q.copy = m_cache->Copy(d, size_t(size));
  if (!q.copy) {
    HIX_LOG(GetLogger(), LOG_WARN, "QueueBlock dropped %d %d %d %d size:%lld cap:%lld sock:%d", d.x1, d.y1, d.x2, d.y2,
            (long long)size, (long long)cap, GetSocket());
    return 0;
  }
  q.frame = m_cache->Frame();
  d.data = nullptr;  // the copy holds the pixels; the frame is the engine's again
  d.byteCount = int32_t(size);
  q.desc = d;
  {
    boost::lock_guard<boost::mutex> hold(m_queueLock);
    if (m_blockQueue.empty() || m_blockQueue.back().frame != q.frame) ++m_framesQueued;
    m_blockQueue.push_back(std::move(q));
  }
  m_queueCondition.notify_one();
  return 0;
}

// ---------------------------------------------------------------- encode thread

void IBClient::EncodeThread() {
  while (CaptureState() != CAPTURE_STOPPED) {
    QueuedBlock q;
    {
      boost::unique_lock<boost::mutex> hold(m_queueLock);
      if (m_blockQueue.empty()) {
        if (CaptureState() != CAPTURE_STOPPED)
          m_queueCondition.timed_wait(hold, boost::posix_time::milliseconds(kEncodeIdleWaitMs));
        continue;
      }
      q = m_blockQueue.front();
    }
    EncodeFront(q);
    q = QueuedBlock();
    PopFront();
  }
  boost::lock_guard<boost::mutex> hold(m_queueLock);
  m_drainedCondition.notify_all();
}

void IBClient::PopFront() {
  QueuedBlock done;  // let go of outside the lock: it may be the copy's last holder
  boost::lock_guard<boost::mutex> hold(m_queueLock);
  if (!m_blockQueue.empty()) {
    done = std::move(m_blockQueue.front());
    m_blockQueue.pop_front();
    if (m_blockQueue.empty() || m_blockQueue.front().frame != done.frame) --m_framesQueued;
  }
  m_drainedCondition.notify_all();
}

int64_t IBClient::CodeJpeg(const uint8_t* pixels, int32_t w, int32_t h, int quality, uint8_t* out,
                           size_t capacity) {
  uint32_t length = uint32_t(capacity);
  int r = m_presselEncode(m_encoder, out, &length, pixels, w, h, kJpegCopyBits, quality, 420);
  if (r != 0) {
    HIX_LOG(GetLogger(), LOG_ERROR, "WriteImageBlock JpegEncode error %d", r);
    return -1;
  }
  return int64_t(length);
}

int64_t IBClient::CodeRaw(const uint8_t* pixels, size_t bytes, uint32_t rawSize, uint8_t* out, size_t capacity) {
  size_t written = 0;
  if (rawSize > bytes || lzoblock::WorstCase(rawSize) > capacity ||
      lzoblock::Compress(pixels, rawSize, out, &written, m_lzoWork.data()) != 0) {
    HIX_LOG(GetLogger(), LOG_ERROR, "WriteImageBlock compress error %u", rawSize);
    return -1;
  }
  return int64_t(written);
}

std::shared_ptr<const BlockCache::Payload> IBClient::PayloadOf(const QueuedBlock& q, int32_t w, int32_t h,
                                                               uint32_t rawSize) {
  if (m_format == kFormatJpeg) {
    const int quality = QueueBlockJpegQuality(q.desc);
    // Room for the coder's worst case of this block (a little over three
    // bytes a pixel at 4:2:0), within what was sized at the start.
    const size_t capacity = std::min(m_codedCapacity, size_t(w) * size_t(h) * 4 + kJpegOutputSlack);
    return q.copy->Coded(BlockCache::Key(kFormatJpeg, quality), capacity,
                         [&](const uint8_t* pixels, size_t, uint8_t* out, size_t room) {
                           return CodeJpeg(pixels, w, h, quality, out, room);
                         });
  }
  const size_t capacity = std::min(m_codedCapacity, lzoblock::WorstCase(rawSize));
  return q.copy->Coded(BlockCache::Key(kFormatRaw, 0), capacity,
                       [&](const uint8_t* pixels, size_t bytes, uint8_t* out, size_t room) {
                         return CodeRaw(pixels, bytes, rawSize, out, room);
                       });
}

bool IBClient::EncodeFront(const QueuedBlock& q) {
  const IbBlockDesc& d = q.desc;
  const bool jpeg = m_format == kFormatJpeg;
  const int32_t w = d.x2 - d.x1 + 1;
  // Blocks were aligned when queued; the copy holds exactly these rows, so
  // the coder never reads past it.
  const int32_t h = d.y2 - d.y1 + 1;
  ImageBlockMessage m;
  m.header.bitsPerPixel = m_bitsPerPixel;
  m.header.coding = jpeg ? IB_CODING_JPEG : IB_CODING_RAW;
  m.header.et = d.et;
  m.header.x1 = d.x1 + m_xOffset;
  m.header.x2 = d.x2 + m_xOffset;
  if (d.bottomUp != 0) {
    m.header.y1 = m_outHeight - d.y2 - 1 + m_yOffset;
    m.header.y2 = m_outHeight - d.y1 - 1 + m_yOffset;
  } else {
    m.header.y1 = d.y1 + m_yOffset;
    m.header.y2 = d.y2 + m_yOffset;
  }
  const uint32_t rawSize = uint32_t(int64_t(m_bitsPerPixel) * h * w / 8);
  m.header.rawSize = rawSize;
  std::shared_ptr<const BlockCache::Payload> payload = PayloadOf(q, w, h, rawSize);
  if (!payload) {
    RefreshScreenImage();
    return false;
  }
  const uint32_t length = payload->Length();
  m.serial = m_serial.load() + 1;
  m_serial.store(m.serial);
  m.split = m_split;
  m.fsn = d.fsn;
  m.ftot = d.ftot;
  // This channel's own header and tail around the payload, which other
  // channels of the capture may be sending too.
  uint8_t head[ImageBlockMessage::kPayloadOffset];
  uint8_t tail[ImageBlockMessage::kTailSize];
  m.WriteHead(head, length);
  m.WriteTailAt(tail);
  const size_t total = ImageBlockMessage::Size(length);
  HIX_LOG(GetLogger(), LOG_DEBUG,
          "WriteImageBlock %d %d %d %d et:%d cmp:%d sn:%d send:%d fsn:%hu ftot:%hu sock:%d", m.header.x1,
          m.header.y1, m.header.x2, m.header.y2, m.header.et, int(length), int(m.serial), int(total), m.fsn, m.ftot,
          GetSocket());
  const uint32_t t0 = Now();
  const net::SendPart parts[3] = {{head, sizeof head}, {payload->Bytes(), length}, {tail, sizeof tail}};
  int sent = SendBlock(parts, 3, GetSocket());
  if (sent < 0) {
    RefreshScreenImage();
    return false;
  }
  m_sentBytes.store(m_sentBytes.load() + double(total));
  if (total > kLargeMessage) m_lastLargeSend.store(Now());
  if (m_lastAckSerial.load() != 0 && m_ackWindow.load() != 0 && d.fsn >= d.ftot &&
      (jpeg || (m_lastLargeSend.load() != 0 && Now() - m_lastLargeSend.load() <= 3000)))
    AckWait(t0);
  return true;
}

void IBClient::AckWait(uint32_t t0) {
  if (m_periodStart == 0) m_periodStart = t0;
  {
    boost::unique_lock<boost::mutex> hold(m_ackLock);
    for (int i = 0; i < kAckWaitSteps; ++i) {
      if (CaptureState() != CAPTURE_RUNNING || m_sendAbort.load()) break;
      if (!ibmath::AckWindowFull(m_lastAckSerial.load(), m_ackWindow.load(), m_serial.load())) break;
      m_ackCondition.timed_wait(hold, boost::posix_time::milliseconds(kAckWaitStepMs));
    }
  }
  const uint32_t t1 = Now();
  ++m_waitCount;
  m_waitSum += t1 - t0;
  if (t1 - m_periodStart > 1000) {
    m_networkQuality.store(ibmath::NetworkQuality(m_waitSum / m_waitCount, m_waitCount));
    m_waitSum = m_waitCount = 0;
    m_periodStart = t1;
  }
}

int IBClient::SendBlock(const net::SendPart* parts, size_t count, net::Socket socket) {
  const uint64_t start = plat::win::MonotonicMs();
  std::vector<net::SendPart> rest(parts, parts + count);
  size_t done = 0, first = 0;
  for (;;) {
    long n = net::SendParts(socket, rest.data() + first, rest.size() - first, net::kDontWait);
    if (n < 0) {
      int error = net::LastSocketError();
      if (!net::IsRetryable(error)) return HIX_SET_ERROR(-error, L"", L"");
    } else {
      done += size_t(n);
      // Past the pieces that went out whole, into the one that went out in part.
      size_t left = size_t(n);
      while (first < rest.size() && left >= rest[first].length) left -= rest[first++].length;
      if (first == rest.size()) return int(done);
      rest[first].data = static_cast<const uint8_t*>(rest[first].data) + left;
      rest[first].length -= left;
    }
    if (plat::win::MonotonicMs() - start >= uint64_t(m_sendTimeLimitMs) || !m_running.load() || !IsConnected() ||
        m_sendAbort.load())
      break;
    // Waiting for room rather than sleeping a fixed step: the send goes on as
    // soon as the receiver has taken some bytes.
    net::WaitWritable(socket, kSendRetryStepMs);
  }
  return HIX_SET_ERROR(HIXERR_SEND_BLOCK, L"", L"");
}
