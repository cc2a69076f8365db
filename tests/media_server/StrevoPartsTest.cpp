// The screen-video encoder's parts that need no screen: what the seven values
// mean, the players' requests, the framing of the muxer's output (checked
// against libavformat's own muxer and ffprobe), and the server's per-client
// queues with a client that does not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "LoopbackClient.h"
#include "StreamPlayer.h"
#include "TempDir.h"
#include "TestLan.h"
#include "TestNet.h"
#include "platform/strevo/AsfFraming.h"
#include "platform/strevo/EncoderParams.h"
#include "platform/strevo/StreamRequest.h"
#include "platform/strevo/StreamServer.h"

using namespace plat::strevo;

namespace {

// --- the values ---------------------------------------------------------------

struct ValueCase {
  const char* why;
  int values[kValueCount];
  int firstBad;             // -1: all accepted
  EncoderSettings settings;  // on a 1366 x 767 screen, when accepted
};

const ValueCase kValueCases[] = {
    {"zeros: the screen's size rounded down to even, 15 frames, 2000 kbit/s",
     {0, 0, 0, 0, 8080, 0, 0}, -1, {1366, 766, 15, 2000, 8080, false}},
    {"odd sizes are rounded down; the cursor flag", {641, 481, 30, 64, 1, 1, 0}, -1, {640, 480, 30, 64, 1, true}},
    {"the largest values; any reserved flag", {4096, 4096, 30, 20000, 65535, 0, -9}, -1, {4096, 4096, 30, 20000, 65535, false}},
    {"17 is rounded down to the smallest size", {17, 16, 1, 64, 1, 0, 0}, -1, {16, 16, 1, 64, 1, false}},
    {"a width below the smallest", {15, 0, 0, 0, 80, 0, 0}, kValueWidth, {}},
    {"a negative height", {0, -2, 0, 0, 80, 0, 0}, kValueHeight, {}},
    {"31 frames a second", {0, 0, 31, 0, 80, 0, 0}, kValueFrameRate, {}},
    {"a bit rate below 64 kbit/s", {0, 0, 0, 63, 80, 0, 0}, kValueBitRate, {}},
    {"port 0 is no default", {0, 0, 0, 0, 0, 0, 0}, kValuePort, {}},
    {"a port beyond 65535", {0, 0, 0, 0, 65536, 0, 0}, kValuePort, {}},
    {"a cursor flag of 2", {0, 0, 0, 0, 80, 2, 0}, kValueCursor, {}},
};

TEST(EncoderValues, BoundsDefaultsAndEvenSizes) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(FirstBadValue(c.values), c.firstBad);
    if (c.firstBad >= 0) continue;
    const EncoderSettings s = ResolveSettings(c.values, 1366, 767);
    EXPECT_EQ(s.width, c.settings.width);
    EXPECT_EQ(s.height, c.settings.height);
    EXPECT_EQ(s.frameRate, c.settings.frameRate);
    EXPECT_EQ(s.bitRateKbps, c.settings.bitRateKbps);
    EXPECT_EQ(s.port, c.settings.port);
    EXPECT_EQ(s.cursor, c.settings.cursor);
  }
}

// --- the requests -------------------------------------------------------------

// ffmpeg's mmsh client, verbatim: the header request, then the stream request
// whose last Pragma line runs into "Connection".
const char kFfmpegHeaderRequest[] =
    "GET / HTTP/1.1\r\nRange: bytes=0-\r\nIcy-MetaData: 1\r\nAccept: */*\r\nUser-Agent: NSPlayer/4.1.0.3856\r\n"
    "Host: 127.0.0.1:9500\r\nPragma: no-cache,rate=1.000000,stream-time=0,stream-offset=0:0,request-context=1,"
    "max-duration=0\r\nPragma: xClientGUID={c77e7400-738a-11d2-9add-0020af0a3278}\r\nConnection: Close\r\n\r\n";
const char kFfmpegStreamRequest[] =
    "GET / HTTP/1.1\r\nRange: bytes=0-\r\nConnection: close\r\nIcy-MetaData: 1\r\nAccept: */*\r\n"
    "User-Agent: NSPlayer/4.1.0.3856\r\nHost: 127.0.0.1:9500\r\nPragma: no-cache,rate=1.000000,request-context=2\r\n"
    "Pragma: xPlayStrm=1\r\nPragma: xClientGUID={c77e7400-738a-11d2-9add-0020af0a3278}\r\n"
    "Pragma: stream-switch-count=1\r\nPragma: stream-switch-entry=ffff:1:0 \r\n"
    "Pragma: no-cache,rate=1.000000,stream-time=0Connection: Close\r\n\r\n";

struct RequestCase {
  const char* why;
  std::string bytes;
  RequestKind kind;
};

TEST(StreamRequests, WhatEachRequestGets) {
  const RequestCase cases[] = {
      {"ffmpeg's header request", kFfmpegHeaderRequest, RequestKind::kHeaderOnly},
      {"ffmpeg's stream request with its run-together last line", kFfmpegStreamRequest, RequestKind::kStream},
      {"the directive among others, in other letters", "GET /x HTTP/1.0\r\npragma: rate=1, XPLAYSTRM=1\r\n\r\n",
       RequestKind::kStream},
      {"xPlayStrm=0 is no stream", "GET / HTTP/1.0\r\nPragma: xPlayStrm=0\r\n\r\n", RequestKind::kHeaderOnly},
      {"the directive outside a Pragma line", "GET / HTTP/1.0\r\nX-Note: xPlayStrm=1\r\n\r\n", RequestKind::kHeaderOnly},
      {"bare line feeds", "GET / HTTP/1.0\nPragma: xPlayStrm=1\n\n", RequestKind::kStream},
      {"the head has not ended yet", "GET / HTTP/1.1\r\nPragma: xPlayStrm=1\r\n", RequestKind::kIncomplete},
      {"nothing yet", "", RequestKind::kIncomplete},
      {"another method", "POST / HTTP/1.1\r\n\r\n", RequestKind::kBad},
      {"another protocol", "GET / RTSP/1.0\r\n\r\n", RequestKind::kBad},
      {"no target", "GET HTTP/1.1\r\n\r\n", RequestKind::kBad},
      {"a header line without a name", "GET / HTTP/1.1\r\n: x\r\n\r\n", RequestKind::kBad},
      {"a header line without a colon", "GET / HTTP/1.1\r\nPragma xPlayStrm=1\r\n\r\n", RequestKind::kBad},
      {"a head longer than allowed, ended", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n",
       RequestKind::kBad},
      {"a head longer than allowed, not ended", std::string(8192, 'G'), RequestKind::kBad},
  };
  for (const RequestCase& c : cases) EXPECT_EQ(ParseStreamRequest(c.bytes, 8192), c.kind) << c.why;
}

TEST(StreamRequests, AnswersCarryTheWindowsMediaContentTypes) {
  const std::string header = AnswerHead(kHeaderContentType, 541);
  EXPECT_EQ(header.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_NE(header.find("\r\nContent-Type: application/vnd.ms.wms-hdr.asfv1\r\n"), std::string::npos);
  EXPECT_NE(header.find("\r\nContent-Length: 541\r\n"), std::string::npos);
  const std::string stream = AnswerHead(kStreamContentType, -1);
  EXPECT_NE(stream.find("\r\nContent-Type: application/x-mms-framed\r\n"), std::string::npos);
  EXPECT_EQ(stream.find("Content-Length"), std::string::npos);
  EXPECT_EQ(stream.substr(stream.size() - 4), "\r\n\r\n");
}

// --- the framing of libavformat's own muxer -------------------------------------

// WMV2 frames of a moving picture muxed as asf_stream, as the encoder does it.
struct Muxed {
  std::vector<std::pair<uint16_t, std::string>> chunks;
  std::vector<bool> keyFrames;  // per frame fed
};

int Collect(void* user, uint8_t* data, int size) {
  static_cast<std::string*>(user)->append(reinterpret_cast<char*>(data), static_cast<size_t>(size));
  return size;
}

Muxed MuxFrames(int frames, const std::vector<int>& forcedKeys) {
  Muxed out;
  const int w = 320, h = 240;
  const AVCodec* wmv2 = avcodec_find_encoder(AV_CODEC_ID_WMV2);
  AVCodecContext* codec = avcodec_alloc_context3(wmv2);
  codec->width = w;
  codec->height = h;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = AVRational{1, 15};
  codec->bit_rate = 800000;
  codec->gop_size = 1000;
  codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  EXPECT_EQ(avcodec_open2(codec, wmv2, nullptr), 0);
  AVFormatContext* mux = nullptr;
  avformat_alloc_output_context2(&mux, nullptr, "asf_stream", nullptr);
  AVStream* stream = avformat_new_stream(mux, nullptr);
  avcodec_parameters_from_context(stream->codecpar, codec);
  stream->time_base = codec->time_base;
  std::string bytes;
  auto* buffer = static_cast<uint8_t*>(av_malloc(4096));
  mux->pb = avio_alloc_context(buffer, 4096, 1, &bytes, nullptr, &Collect, nullptr);
  EXPECT_GE(avformat_write_header(mux, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = w;
  frame->height = h;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(frame);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t((x * x + y * 3 + i * 9) >> 2);
    }
    for (int p = 1; p < 3; ++p) {
      for (int y = 0; y < h / 2; ++y) std::fill_n(frame->data[p] + y * frame->linesize[p], w / 2, uint8_t(100 + p * i));
    }
    frame->pts = i;
    const bool key = std::find(forcedKeys.begin(), forcedKeys.end(), i) != forcedKeys.end();
    frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    avcodec_send_frame(codec, frame);
    while (avcodec_receive_packet(codec, packet) == 0) {
      out.keyFrames.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      av_write_frame(mux, packet);
      av_packet_unref(packet);
    }
  }
  av_write_trailer(mux);
  avio_flush(mux->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  av_freep(&mux->pb->buffer);
  avio_context_free(&mux->pb);
  avformat_free_context(mux);
  avcodec_free_context(&codec);

  // Fed to the splitter in uneven pieces, as a socket or a muxer may hand them over.
  ChunkSplitter splitter;
  for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 7 % 1999 + 1) {
    const size_t n = std::min(step, bytes.size() - at);
    splitter.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n,
                  [&](uint16_t type, std::string chunk) { out.chunks.emplace_back(type, std::move(chunk)); });
  }
  EXPECT_EQ(splitter.Pending(), 0u);
  return out;
}

TEST(AsfFraming, DataPacketsTellWhereKeyFramesStartAndFramesEnd) {
  const Muxed muxed = MuxFrames(60, {0, 17, 18, 40});
  ASSERT_GE(muxed.chunks.size(), 3u);
  EXPECT_EQ(muxed.chunks.front().first, kChunkHeader);
  EXPECT_EQ(muxed.chunks.back().first, kChunkEnd);

  // The ASF file the stream stands for, and which of its data packets our
  // reader finds a key frame's start in.
  std::string file = muxed.chunks.front().second.substr(4 + kChunkExtension);
  const size_t headerSize = file.size();
  std::vector<size_t> ourKeyPackets;
  int framesEnded = 0;
  size_t packetSize = 0, index = 0;
  for (const auto& [type, chunk] : muxed.chunks) {
    if (type != kChunkData) continue;
    const std::string packet = chunk.substr(4 + kChunkExtension);
    packetSize = packet.size();
    const AsfPacketInfo info = ReadAsfDataPacket(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
    EXPECT_TRUE(info.ok) << index;
    if (info.keyFrameStart) ourKeyPackets.push_back(index);
    framesEnded += info.framesEnded;
    file += packet;
    ++index;
  }
  EXPECT_EQ(framesEnded, 60) << "every frame ends in exactly one packet";

  // ffprobe's packet positions name the data packet each frame starts in.
  hixtest::TempDir dir{"hix-asf"};
  const std::string path = dir.path() + "/stream.asf";
  std::ofstream(path, std::ios::binary) << file;
  const hixemu::StreamProbe probe = hixemu::ProbeFile(path, 0, 10000);
  ASSERT_TRUE(probe.ok) << probe.error;
  std::string positions;
  ASSERT_EQ(0, hixemu::RunProgram({"ffprobe", "-v", "error", "-show_entries", "packet=pos,flags", "-of", "csv=p=0",
                                   path},
                                  &positions));
  std::vector<size_t> theirKeyPackets;
  std::istringstream lines(positions);
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos || line[comma + 1] != 'K') continue;
    theirKeyPackets.push_back((std::stoul(line.substr(0, comma)) - headerSize) / packetSize);
  }
  EXPECT_EQ(ourKeyPackets, theirKeyPackets);
  EXPECT_EQ(theirKeyPackets.size(), size_t(std::count(muxed.keyFrames.begin(), muxed.keyFrames.end(), true)));
}

TEST(AsfFraming, OurEndChunkAndDamagedPackets) {
  EXPECT_EQ(EndChunk(0), std::string("$E\x04\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(EndChunk(0x01020304), std::string("$E\x04\x00\x04\x03\x02\x01", 8));
  const Muxed muxed = MuxFrames(3, {0});
  const std::string& chunk = muxed.chunks[1].second;
  ASSERT_EQ(muxed.chunks[1].first, kChunkData);
  const std::string packet = chunk.substr(4 + kChunkExtension);
  for (size_t cut : {size_t(0), size_t(1), size_t(5), size_t(20)}) {
    EXPECT_FALSE(ReadAsfDataPacket(reinterpret_cast<const uint8_t*>(packet.data()), cut).ok) << cut;
  }
}

// --- per-client queues ----------------------------------------------------------

Bytes Packet(char tag, size_t size) { return std::make_shared<const std::string>(size, tag); }

std::string Drain(ClientQueue& q, size_t most = std::string::npos) {
  std::string out;
  while (!q.Empty() && out.size() < most) {
    const std::string_view front = q.Front();
    const size_t n = std::min(front.size(), most - out.size());
    out.append(front.substr(0, n));
    q.Consumed(n);
  }
  return out;
}

TEST(ClientQueues, ASlowClientLosesWholePacketsUpToTheNextKeyFrame) {
  ClientQueue q(100);
  EXPECT_FALSE(q.Offer(Packet('x', 10), true)) << "nothing before the stream is asked for";
  EXPECT_TRUE(q.Empty());
  q.Push(Packet('h', 30));  // answer and header: never dropped
  q.StartStream();
  EXPECT_FALSE(q.Offer(Packet('p', 40), false)) << "a joining client waits for a key frame";
  EXPECT_TRUE(q.Empty() == false && q.QueuedBytes() == 30);
  EXPECT_FALSE(q.Offer(Packet('K', 40), true));
  EXPECT_FALSE(q.Offer(Packet('a', 20), false));
  EXPECT_EQ(Drain(q, 45), std::string(30, 'h') + std::string(15, 'K')) << "the key packet has begun";
  // 25 + 20 queued; 60 more would pass the limit: what has not begun goes.
  EXPECT_TRUE(q.Offer(Packet('b', 60), false));
  EXPECT_TRUE(q.WaitingForKey());
  EXPECT_FALSE(q.Offer(Packet('c', 10), false));
  EXPECT_FALSE(q.Offer(Packet('L', 30), true));
  EXPECT_EQ(Drain(q), std::string(25, 'K') + std::string(30, 'L')) << "whole packets only, again from a key frame";

  // Overflowing with a key frame keeps the key frame.
  EXPECT_FALSE(q.Offer(Packet('d', 90), false));
  EXPECT_FALSE(q.Offer(Packet('M', 30), true));
  EXPECT_FALSE(q.WaitingForKey());
  EXPECT_EQ(Drain(q), std::string(30, 'M'));

  // The end drops what has not begun and follows what has.
  q.Offer(Packet('e', 40), false);
  q.Offer(Packet('f', 40), false);
  EXPECT_EQ(Drain(q, 10), std::string(10, 'e'));
  q.EndWith(std::make_shared<const std::string>("END"));
  EXPECT_EQ(Drain(q), std::string(30, 'e') + "END");
}

// --- the server with real sockets ---------------------------------------------

using testutil::LoopbackClient;

// What has arrived, read until nothing more comes for idleMs.
std::string Drain(LoopbackClient& c, int idleMs) {
  std::string got;
  for (std::string more; !(more = c.ReadSome(idleMs)).empty();) got += more;
  return got;
}

// A data chunk whose payload says which packet it is and whether it starts a key frame.
Bytes DataChunk(int number, bool key) {
  std::string payload = (key ? "K" : "P") + std::to_string(number);
  payload.resize(2000, '.');
  std::string chunk = "$D";
  const size_t length = payload.size() + kChunkExtension;
  chunk.push_back(char(length & 0xFF));
  chunk.push_back(char(length >> 8));
  chunk += std::string(kChunkExtension, '\0') + payload;
  return std::make_shared<const std::string>(chunk);
}

// The packets in a body of whole chunks, by their payload's name ("K0", "P1", ...), and the end.
std::vector<std::string> Names(const std::string& body, bool* whole) {
  std::vector<std::string> names;
  size_t at = 0;
  while (body.size() - at >= 4) {
    const size_t length = uint8_t(body[at + 2]) | uint8_t(body[at + 3]) << 8;
    if (body.size() - at < 4 + length) break;
    const std::string payload = body.substr(at + 4, length);
    if (body.compare(at, 2, "$D") == 0) names.push_back(payload.substr(kChunkExtension, payload.find('.') - kChunkExtension));
    if (body.compare(at, 2, "$H") == 0) names.push_back("H");
    if (body.compare(at, 2, "$E") == 0) names.push_back("E");
    at += 4 + length;
  }
  *whole = at == body.size();
  return names;
}

TEST(StreamServer, AClientThatDoesNotReadCostsOnlyItsOwnPackets) {
  StreamServer::Limits limits;
  limits.queueBytes = 64 * 1024;
  limits.socketSendBytes = 16 * 1024;
  StreamServer server(limits);
  ASSERT_EQ(server.Listen(0), 0);
  std::atomic<int> keyFramesWanted{0};
  std::string header = "$H";
  header.push_back(char(kChunkExtension + 4));
  header.push_back(0);
  header += std::string(kChunkExtension, '\0') + "ASF!";
  ASSERT_EQ(server.Start(header, [&] { ++keyFramesWanted; }), 0);

  LoopbackClient slow(server.Port(), 4096);
  LoopbackClient fast(server.Port());
  ASSERT_TRUE(slow.Send(kFfmpegStreamRequest));
  ASSERT_TRUE(fast.Send(kFfmpegStreamRequest));
  ASSERT_TRUE(hixemu::WaitFor([&] { return keyFramesWanted >= 2; }, 5000)) << "each join asks for a key frame";

  // 400 packets of 2 KB, a key frame every 50; the fast client reads all
  // along, on a thread of its own, and the next ten wait until it has the last ten.
  std::string fastGot;
  std::atomic<size_t> fastBytes{0};
  std::thread reader([&] {
    for (;;) {
      const std::string got = fast.ReadSome(3000);
      if (got.empty()) return;
      fastGot += got;
      fastBytes += got.size();
    }
  });
  for (int i = 0; i < 400; ++i) {
    server.Publish(DataChunk(i, i % 50 == 0), i % 50 == 0);
    if (i % 10 == 9) {
      const size_t due = size_t(i + 1) * DataChunk(0, false)->size();
      EXPECT_TRUE(hixemu::WaitFor([&] { return fastBytes >= due; }, 5000)) << i;
    }
  }
  const std::string slowGot = Drain(slow, 300);
  server.End(0);
  reader.join();

  bool whole = false;
  const std::vector<std::string> fastNames = Names(fastGot.substr(fastGot.find("\r\n\r\n") + 4), &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(fastNames.size(), 402u) << "the header, every packet, the end";
  EXPECT_EQ(fastNames[1], "K0");
  EXPECT_EQ(fastNames[400], "P399");
  EXPECT_EQ(fastNames.back(), "E");

  // The slow one lost packets in runs that end before a key frame.
  const std::vector<std::string> slowNames = Names(slowGot.substr(slowGot.find("\r\n\r\n") + 4), &whole);
  EXPECT_TRUE(whole) << "whole chunks only";
  ASSERT_GE(slowNames.size(), 2u);
  EXPECT_LT(slowNames.size(), 300u);
  EXPECT_EQ(slowNames[1], "K0");
  int last = 0;
  for (size_t i = 2; i < slowNames.size(); ++i) {
    const int n = std::stoi(slowNames[i].substr(1));
    if (n != last + 1) {
      EXPECT_EQ(slowNames[i][0], 'K') << "after a gap the stream goes on at a key frame: " << n;
    }
    last = n;
  }
  EXPECT_GE(keyFramesWanted, 3) << "a client that lost packets asks for a key frame";
}

TEST(StreamServer, RefusesRequestsThatAreBadOrTooLongOrTooSlow) {
  StreamServer::Limits limits;
  limits.requestTimeoutMs = 300;
  StreamServer server(limits);
  ASSERT_EQ(server.Listen(0), 0);
  ASSERT_EQ(server.Start(std::string("$H\x08\x00", 4) + std::string(8, '\0'), nullptr), 0);
  LoopbackClient bad(server.Port()), endless(server.Port()), silent(server.Port());
  ASSERT_TRUE(bad.Send("DELETE / HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(endless.Send(std::string(limits.maxRequestBytes + 10, 'x')));
  EXPECT_TRUE(bad.Read(2000));
  EXPECT_EQ(bad.Got().rfind("HTTP/1.0 400 Bad Request\r\n", 0), 0u);
  EXPECT_TRUE(endless.Read(2000));
  EXPECT_EQ(endless.Got().rfind("HTTP/1.0 400 Bad Request\r\n", 0), 0u);
  EXPECT_TRUE(silent.Read(3000)) << "closed when its request is not whole in time";
  EXPECT_EQ(silent.Got(), "");
  EXPECT_TRUE(hixemu::WaitFor([&] { return server.ClientCount() == 0; }, 3000));
}

}  // namespace
