#include "ScreenEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/grabo/GraboPP.h"
#include "platform/strevo/AsfFraming.h"
#include "platform/strevo/StreamServer.h"
#include "platform/strevo/Strevo.h"

namespace plat::strevo {

namespace {

using Clock = std::chrono::steady_clock;

// The muxer's own default; every data chunk holds one packet of this size.
constexpr int kAsfPacketSize = 3200;
// Clients join with a key frame of their own; the periodic one only bounds how
// long a client that lost packets may have to wait.
constexpr int kKeyFrameIntervalSec = 10;
// An unchanged screen still sends a frame this often, so that players do not
// take a still picture for a stalled stream.
constexpr auto kStillFrameInterval = std::chrono::milliseconds(1000);
// After a client joins, this many frames are sent at the full rate even when
// nothing changes: players learn the frame rate from the first frames they get
// (ffmpeg counts 40 with millisecond timestamps) and would otherwise wait for
// as many still frames, one a second, before they show the first.
constexpr int64_t kJoinFullRateFrames = 40;
constexpr int kMuxBufferBytes = 64 * 1024;

}  // namespace

struct ScreenEncoder::Impl {
  ~Impl() { Close(); }

  int Open(const int values[kValueCount]);
  void Close();
  void Free();

  static uint32_t OnBlock(const CFrameBufferBase::IMAGE_BLOCK* block, void* user);
  static int OnMuxed(void* user, uint8_t* data, int size);
  void Convert(const CFrameBufferBase::IMAGE_BLOCK& block);
  void OnChunk(uint16_t type, std::string chunk);
  bool TakeFrame();
  void Encode(int64_t tick, bool key);
  void Loop();

  EncoderSettings settings;
  CGrabo grabo;
  StreamServer server;
  bool running = false;

  // Capture thread only.
  SwsContext* sws = nullptr;
  AVFrame* captured = nullptr;

  std::mutex frameLock;  // guards staged and fresh
  AVFrame* staged = nullptr;
  bool fresh = false;

  // Encoder thread only (and Open/Close before and after it).
  AVCodecContext* codec = nullptr;
  AVFormatContext* mux = nullptr;
  AVStream* stream = nullptr;
  AVIOContext* io = nullptr;
  AVFrame* encoded = nullptr;
  AVPacket* packet = nullptr;
  bool haveFrame = false;
  ChunkSplitter splitter;
  std::string header;
  bool discard = false;     // the trailer's bytes go nowhere
  long framesMuxed = 0;     // frames handed to the muxer
  long framesOut = 0;       // frames whose last byte has left the muxer
  long wantedFrames = 0;    // frames up to the last one that was not only a push

  std::atomic<bool> keyWanted{false};
  std::mutex tickLock;
  std::condition_variable tickWake;
  bool stopping = false;
  std::thread thread;
};

uint32_t ScreenEncoder::Impl::OnBlock(const CFrameBufferBase::IMAGE_BLOCK* block, void* user) {
  // The whole frame is up to date when its first block arrives; converting
  // once, at its last block, is enough. Empty end-of-frame blocks carry nothing.
  if (block->y1 < 0 || block->fsn != block->ftot) return 0;
  static_cast<Impl*>(user)->Convert(*block);
  return 0;
}

void ScreenEncoder::Impl::Convert(const CFrameBufferBase::IMAGE_BLOCK& block) {
  if (block.frameWidth != settings.width || block.frameHeight != settings.height) return;
  const uint8_t* planes[1] = {block.data};
  const int strides[1] = {block.frameWidth * 4};
  sws_scale(sws, planes, strides, 0, block.frameHeight, captured->data, captured->linesize);
  std::lock_guard<std::mutex> hold(frameLock);
  std::swap(captured, staged);
  fresh = true;
}

bool ScreenEncoder::Impl::TakeFrame() {
  std::lock_guard<std::mutex> hold(frameLock);
  if (!fresh) return false;
  fresh = false;
  // The codec may still hold the last frame it was given.
  if (av_frame_make_writable(encoded) < 0) return false;
  av_frame_copy(encoded, staged);
  haveFrame = true;
  return true;
}

int ScreenEncoder::Impl::OnMuxed(void* user, uint8_t* data, int size) {
  auto* self = static_cast<Impl*>(user);
  if (self->discard) return size;
  self->splitter.Feed(data, static_cast<size_t>(size),
                      [self](uint16_t type, std::string chunk) { self->OnChunk(type, std::move(chunk)); });
  return size;
}

void ScreenEncoder::Impl::OnChunk(uint16_t type, std::string chunk) {
  if (type == kChunkHeader) {
    header = std::move(chunk);
    return;
  }
  // The muxer's own end chunk is never written: the server sends ours.
  if (type != kChunkData || chunk.size() < 4 + kChunkExtension) return;
  const AsfPacketInfo info = ReadAsfDataPacket(reinterpret_cast<const uint8_t*>(chunk.data()) + 4 + kChunkExtension,
                                               chunk.size() - 4 - kChunkExtension);
  framesOut += info.framesEnded;
  server.Publish(std::make_shared<const std::string>(std::move(chunk)), info.keyFrameStart);
}

int ScreenEncoder::Impl::Open(const int values[kValueCount]) {
  if (FirstBadValue(values) >= 0) return kStrevoBadValue;
  int screenW = 0, screenH = 0;
  grabo.SetScreenCapture(0);
  grabo.GetWindowSize(screenW, screenH);
  if (screenW <= 0 || screenH <= 0) return kStrevoCapture;
  settings = ResolveSettings(values, screenW, screenH);
  const int w = settings.width, h = settings.height;

  const AVCodec* wmv2 = avcodec_find_encoder(AV_CODEC_ID_WMV2);
  if (wmv2 == nullptr) return kStrevoCodec;
  codec = avcodec_alloc_context3(wmv2);
  if (codec == nullptr) return kStrevoCodec;
  codec->width = w;
  codec->height = h;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = AVRational{1, settings.frameRate};
  codec->framerate = AVRational{settings.frameRate, 1};
  codec->bit_rate = static_cast<int64_t>(settings.bitRateKbps) * 1000;
  codec->gop_size = settings.frameRate * kKeyFrameIntervalSec;
  codec->max_b_frames = 0;
  codec->thread_count = 1;
  codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(codec, wmv2, nullptr) < 0) return kStrevoCodec;

  if (avformat_alloc_output_context2(&mux, nullptr, "asf_stream", nullptr) < 0 || mux == nullptr) return kStrevoCodec;
  stream = avformat_new_stream(mux, nullptr);
  if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, codec) < 0) return kStrevoCodec;
  stream->time_base = codec->time_base;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kMuxBufferBytes));
  if (buffer == nullptr) return kStrevoCodec;
  io = avio_alloc_context(buffer, kMuxBufferBytes, 1, this, nullptr, &Impl::OnMuxed, nullptr);
  if (io == nullptr) {
    av_free(buffer);
    return kStrevoCodec;
  }
  mux->pb = io;
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "packet_size", kAsfPacketSize, 0);
  const int written = avformat_write_header(mux, &options);
  av_dict_free(&options);
  if (written < 0) return kStrevoCodec;
  avio_flush(io);
  if (header.empty()) return kStrevoCodec;

  encoded = av_frame_alloc();
  staged = av_frame_alloc();
  captured = av_frame_alloc();
  packet = av_packet_alloc();
  if (encoded == nullptr || staged == nullptr || captured == nullptr || packet == nullptr) return kStrevoCodec;
  for (AVFrame* f : {encoded, staged, captured}) {
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f, 0) < 0) return kStrevoCodec;
  }
  sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  if (sws == nullptr) return kStrevoCodec;

  if (server.Listen(settings.port) != 0) return kStrevoListen;

  grabo.SetCursorMode(settings.cursor);
  grabo.SetMaxFPS(settings.frameRate);
  grabo.SetMaxMouseFPS(settings.frameRate);
  grabo.SetMaxFrameTime(0);
  if (grabo.Open(&Impl::OnBlock, this, w, h) < 0) return kStrevoCapture;
  if (!grabo.Start()) return kStrevoCapture;

  if (server.Start(header, [this] {
        keyWanted = true;
      }) != 0)
    return kStrevoCodec;
  try {
    thread = std::thread(&Impl::Loop, this);
  } catch (...) {
    return kStrevoCodec;
  }
  running = true;
  return 0;
}

void ScreenEncoder::Impl::Encode(int64_t tick, bool key) {
  encoded->pts = tick;
  encoded->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(codec, encoded) < 0) return;
  while (avcodec_receive_packet(codec, packet) == 0) {
    packet->stream_index = stream->index;
    packet->duration = 1;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    ++framesMuxed;
    av_write_frame(mux, packet);
    av_packet_unref(packet);
  }
  avio_flush(io);
}

void ScreenEncoder::Impl::Loop() {
  // Frame k belongs to the moment k / rate after the start: every timestamp is
  // a multiple of the frame period, also when frames are skipped.
  const Clock::time_point start = Clock::now();
  const double periodMs = 1000.0 / settings.frameRate;
  Clock::time_point lastWanted = start - kStillFrameInterval;
  int64_t fullRateUntil = 0;
  int64_t tick = 0;
  for (;;) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double, std::milli>(static_cast<double>(tick) * periodMs));
    {
      std::unique_lock<std::mutex> hold(tickLock);
      tickWake.wait_until(hold, due, [this] { return stopping; });
      if (stopping) return;
    }
    const Clock::time_point now = Clock::now();
    // Behind (a slow frame, a loaded machine): go on at the present tick.
    const auto sinceStart = std::chrono::duration<double, std::milli>(now - start).count();
    tick = std::max(tick, static_cast<int64_t>(std::floor(sinceStart / periodMs)));

    const bool key = keyWanted.exchange(false);
    const bool changed = TakeFrame();
    if (!haveFrame) {
      if (key) keyWanted = true;  // kept for the first frame
      ++tick;
      continue;
    }
    if (key) fullRateUntil = tick + kJoinFullRateFrames;
    const bool stillDue = now - lastWanted >= kStillFrameInterval || tick < fullRateUntil;
    const bool wanted = changed || key || stillDue;
    // The muxer keeps the end of a frame until its packet is full. Frames of
    // the unchanged picture push it out, so that no wanted frame waits for
    // the next one that is due; the ends of those pushing frames may wait.
    const bool pushing = framesOut < wantedFrames;
    if (wanted || pushing) {
      Encode(tick, key);
      if (wanted) {
        wantedFrames = framesMuxed;
        lastWanted = now;
      }
    }
    ++tick;
  }
}

void ScreenEncoder::Impl::Close() {
  {
    std::lock_guard<std::mutex> hold(tickLock);
    stopping = true;
  }
  tickWake.notify_all();
  // Clients get the end chunk at once; what the encoder still muxes is dropped.
  server.End(0);
  if (thread.joinable()) thread.join();
  grabo.Close();
  Free();
  running = false;
}

void ScreenEncoder::Impl::Free() {
  server.End(0);
  if (mux != nullptr && io != nullptr && !header.empty()) {
    // The trailer frees what the muxer holds; its bytes are not sent.
    discard = true;
    av_write_trailer(mux);
  }
  if (mux != nullptr) avformat_free_context(mux);
  mux = nullptr;
  stream = nullptr;
  if (io != nullptr) av_freep(&io->buffer);
  avio_context_free(&io);
  avcodec_free_context(&codec);
  av_frame_free(&encoded);
  av_frame_free(&staged);
  av_frame_free(&captured);
  av_packet_free(&packet);
  sws_freeContext(sws);
  sws = nullptr;
}

ScreenEncoder::ScreenEncoder() = default;

ScreenEncoder::~ScreenEncoder() { Stop(); }

int ScreenEncoder::Start(const int values[kValueCount]) {
  Stop();
  m_impl = std::make_unique<Impl>();
  const int rc = m_impl->Open(values);
  if (rc != 0) {
    m_impl->Close();
    m_impl.reset();
  }
  return rc;
}

void ScreenEncoder::Stop() {
  if (!m_impl) return;
  m_impl->Close();
  m_impl.reset();
}

bool ScreenEncoder::Running() const { return m_impl && m_impl->running; }

}  // namespace plat::strevo
