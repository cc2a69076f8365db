#include "ImagePeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// libjpeg and liblzo2: the decoders of this side.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

namespace hixemu {

uint64_t ImageNowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

namespace {

constexpr size_t kHeaderSize = 34;
constexpr size_t kTailSize = 42;
// Nothing the sender may send is bigger: a whole 4K frame of raw pixels.
constexpr uint32_t kMaxPayload = 64u << 20;

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::string AckBytes(uint32_t serial) {
  std::string s("zepib\0\0\x10", 8);
  s.push_back(char(serial >> 24));
  s.push_back(char(serial >> 16));
  s.push_back(char(serial >> 8));
  s.push_back(char(serial));
  return s;
}

bool SendAllFd(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

// Reads exactly n bytes; false on close or error.
bool ReadExact(int fd, uint8_t* out, size_t n) {
  size_t off = 0;
  while (off < n) {
    ssize_t r = ::recv(fd, out + off, n - off, 0);
    if (r <= 0) return false;
    off += size_t(r);
  }
  return true;
}

// The example luminance table of the JPEG standard, natural order.
const int kStdLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
  JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(e->jump, 1);
}

// Decodes to packed RGB; false when libjpeg refuses the data.
bool DecodeJpeg(const std::string& data, std::string* rgb, int* w, int* h, int* quality) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), (unsigned long)data.size());
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  *quality = -1;
  if (cinfo.quant_tbl_ptrs[0] != nullptr) {
    const UINT16* q = cinfo.quant_tbl_ptrs[0]->quantval;
    bool allOne = true;
    long sumQ = 0, sumStd = 0;
    for (int i = 0; i < 64; ++i) {
      allOne = allOne && q[i] == 1;
      sumQ += long(q[i]) * 100;
      sumStd += kStdLuminance[i];
    }
    if (allOne) {
      *quality = 100;
    } else {
      double scale = double(sumQ) / double(sumStd);
      *quality = int(scale <= 100 ? (200 - scale) / 2 + 0.5 : 5000 / scale + 0.5);
    }
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *w = int(cinfo.output_width);
  *h = int(cinfo.output_height);
  rgb->assign(size_t(*w) * size_t(*h) * 3, '\0');
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(&(*rgb)[size_t(cinfo.output_scanline) * size_t(*w) * 3]);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

struct ImagePeer::Conn {
  int fd = -1;
  int index = 0;
  bool closed = false;
  uint32_t lastSerial = 0;
  size_t blocks = 0;
  std::deque<std::pair<uint64_t, uint32_t>> acks;  // due time, serial
  std::condition_variable ackChanged;
  std::mutex sendLock;
  std::thread reader;
  std::thread acker;
};

ImagePeer::ImagePeer() : ImagePeer(Options()) {}

ImagePeer::ImagePeer(Options options) : options_(std::move(options)) {
  canvas_.assign(size_t(options_.canvasWidth) * size_t(options_.canvasHeight) * 3, '\0');
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) return;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(options_.port);
  ::inet_pton(AF_INET, options_.address.c_str(), &a.sin_addr);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(a.sin_port);
  accept_ = std::thread([this] { AcceptLoop(); });
}

ImagePeer::~ImagePeer() {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    conns = conns_;
  }
  changed_.notify_all();
  if (wakePipe_[1] >= 0) {
    char c = 1;
    if (::write(wakePipe_[1], &c, 1) < 0) {
    }
  }
  if (accept_.joinable()) accept_.join();
  for (auto& c : conns) {
    ::shutdown(c->fd, SHUT_RDWR);
    c->ackChanged.notify_all();
  }
  for (auto& c : conns) {
    if (c->reader.joinable()) c->reader.join();
    if (c->acker.joinable()) c->acker.join();
    ::close(c->fd);
  }
  if (listener_ >= 0) ::close(listener_);
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

void ImagePeer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stop_) {
        ::close(fd);
        return;
      }
      conn->index = int(conns_.size());
      conns_.push_back(conn);
    }
    if (options_.greet) {
      std::lock_guard<std::mutex> hold(conn->sendLock);
      SendAllFd(fd, options_.greeting.empty() ? AckBytes(0) : options_.greeting);
    }
    conn->reader = std::thread([this, conn] { ReadLoop(conn); });
    conn->acker = std::thread([this, conn] { AckLoop(conn); });
    changed_.notify_all();
  }
}

void ImagePeer::Fault(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.push_back(text);
}

void ImagePeer::ReadLoop(std::shared_ptr<Conn> conn) {
  const int fd = conn->fd;
  bool first = true;
  for (;;) {
    if (first) {
      // Receivers of protocol 0x11C on are told the sender's id before the first block.
      first = false;
      uint8_t tag[8];
      if (::recv(fd, tag, sizeof tag, MSG_PEEK | MSG_WAITALL) == ssize_t(sizeof tag) &&
          std::memcmp(tag, "SenderId", sizeof tag) == 0) {
        uint8_t packet[32];
        if (!ReadExact(fd, packet, sizeof packet)) break;
        if (std::any_of(packet + 12, packet + 32, [](uint8_t b) { return b != 0; })) {
          Fault("connection " + std::to_string(conn->index) + ": sender id padding not zero");
        }
        std::lock_guard<std::mutex> hold(lock_);
        senderIds_.emplace_back(reinterpret_cast<const char*>(packet + 8), 4);
        changed_.notify_all();
        continue;
      }
    }
    uint8_t head[kHeaderSize + 12];
    if (!ReadExact(fd, head, sizeof head)) break;
    ImageBlockRecord r;
    r.connection = conn->index;
    r.atMs = ImageNowMs();
    std::string where = "connection " + std::to_string(conn->index) + ": ";
    if (std::memcmp(head, "QUELTIB", 7) != 0) {
      Fault(where + "bad magic");
      break;
    }
    r.bitsPerPixel = head[7];
    r.coding = head[8];
    if (head[9] != 0) Fault(where + "byte 9 not zero");
    r.et = Be32(head + 10);
    r.x1 = Be16(head + 14);
    r.y1 = Be16(head + 16);
    r.x2 = Be16(head + 18);
    r.y2 = Be16(head + 20);
    r.rawSize = Be32(head + 22);
    uint32_t sum = Be32(head + 26);
    if (Be32(head + 30) != r.rawSize) Fault(where + "raw size fields differ");
    // The sender adds its full-width coordinates; the fields are those cut to
    // 16 bits, so the sum may exceed theirs by whole multiples of 65,536.
    uint32_t fieldSum = uint32_t(r.x1) + r.y1 + r.x2 + r.y2 + r.rawSize;
    if (((sum - fieldSum) & 0xFFFFu) != 0) Fault(where + "bad check sum");
    if (r.coding != 2 && r.coding != 4) Fault(where + "unknown coding " + std::to_string(r.coding));
    int w = int(uint16_t(r.x2 - r.x1)) + 1;
    int h = int(uint16_t(r.y2 - r.y1)) + 1;
    if (r.x2 < r.x1 || r.y2 < r.y1) Fault(where + "inverted rectangle");
    if (uint64_t(r.bitsPerPixel) * uint64_t(w) * uint64_t(h) / 8 != r.rawSize) Fault(where + "raw size not bpp*w*h/8");
    r.payloadLength = Be32(head + 34);
    if (std::memcmp(head + 38, "VSMK", 4) != 0) Fault(where + "no VSMK marker");
    if (Be32(head + 42) != 20070810u) Fault(where + "bad marker number");
    if (r.payloadLength > kMaxPayload) {
      Fault(where + "payload too long");
      break;
    }
    std::string payload(r.payloadLength, '\0');
    uint8_t tail[kTailSize];
    if (!ReadExact(fd, reinterpret_cast<uint8_t*>(&payload[0]), payload.size()) || !ReadExact(fd, tail, sizeof tail)) {
      Fault(where + "connection ended inside a block");
      break;
    }
    r.serial = Be32(tail);
    r.split = tail[4];
    r.fsn = Be16(tail + 5);
    r.ftot = Be16(tail + 7);
    for (int i = 9; i < 36; ++i)
      if (tail[i] != 0) {
        Fault(where + "tail padding not zero");
        break;
      }
    if (std::memcmp(tail + 36, "IBTAIL", 6) != 0) Fault(where + "no IBTAIL");
    if (r.serial != conn->lastSerial + 1 && r.serial != 1)
      Fault(where + "serial " + std::to_string(r.serial) + " after " + std::to_string(conn->lastSerial));
    if (r.fsn == 0 || r.fsn > r.ftot) Fault(where + "fsn out of range");
    conn->lastSerial = r.serial;
    r.messageLength = sizeof head + payload.size() + sizeof tail;
    int quality = -1;
    r.decoded = options_.decode ? Paint(r, payload, &quality) : true;
    r.jpegQuality = quality;
    if (options_.keepPayloads) r.payload = payload;
    if (!r.decoded) Fault(where + "payload of serial " + std::to_string(r.serial) + " does not decode");

    bool closeNow = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      blocks_.push_back(r);
      ++conn->blocks;
      closeNow = closeAfter_ != 0 && conn->blocks >= closeAfter_;
      if (!closeNow && ackMode_ != AckMode::kNever) {
        uint64_t due = r.atMs + (ackMode_ == AckMode::kDelayed ? uint64_t(ackDelayMs_) : 0);
        conn->acks.emplace_back(due, r.serial);
      }
    }
    conn->ackChanged.notify_all();
    changed_.notify_all();
    if (closeNow) {
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    conn->closed = true;
  }
  conn->ackChanged.notify_all();
  changed_.notify_all();
}

void ImagePeer::AckLoop(std::shared_ptr<Conn> conn) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (stop_ || conn->closed) return;
    if (conn->acks.empty()) {
      conn->ackChanged.wait(hold);
      continue;
    }
    uint64_t now = ImageNowMs();
    auto [due, serial] = conn->acks.front();
    if (due > now) {
      conn->ackChanged.wait_for(hold, std::chrono::milliseconds(due - now));
      continue;
    }
    conn->acks.pop_front();
    hold.unlock();
    bool ok;
    {
      std::lock_guard<std::mutex> s(conn->sendLock);
      ok = SendAllFd(conn->fd, AckBytes(serial));
    }
    hold.lock();
    if (ok) ++acksSent_;
  }
}

bool ImagePeer::Paint(const ImageBlockRecord& r, const std::string& payload, int* quality) {
  int w = int(r.x2) - int(r.x1) + 1;
  int h = int(r.y2) - int(r.y1) + 1;
  if (w <= 0 || h <= 0) return false;
  std::string rgb;
  if (r.coding == 4) {
    int dw = 0, dh = 0;
    if (!DecodeJpeg(payload, &rgb, &dw, &dh, quality)) return false;
    if (dw != w || dh != h) return false;
  } else if (r.coding == 2) {
    std::string raw(r.rawSize, '\0');
    lzo_uint outLen = raw.size();
    if (lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                              reinterpret_cast<unsigned char*>(&raw[0]), &outLen, nullptr) != LZO_E_OK ||
        outLen != raw.size())
      return false;
    int bytesPerPixel = r.bitsPerPixel / 8;
    const bool words = bytesPerPixel == 2 && (options_.pixelFormat == "565" || options_.pixelFormat == "555");
    if (bytesPerPixel != 3 && bytesPerPixel != 4 && !words) return true;  // decoded, not drawn
    rgb.resize(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      if (words) {
        const unsigned v = uint8_t(raw[i * 2]) | (unsigned(uint8_t(raw[i * 2 + 1])) << 8);
        const bool g6 = options_.pixelFormat == "565";
        const unsigned r5 = g6 ? v >> 11 : (v >> 10) & 0x1F;
        const unsigned g = g6 ? (v >> 5) & 0x3F : (v >> 5) & 0x1F;
        const unsigned b5 = v & 0x1F;
        rgb[i * 3 + 0] = char((r5 << 3) | (r5 >> 2));
        rgb[i * 3 + 1] = char(g6 ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2));
        rgb[i * 3 + 2] = char((b5 << 3) | (b5 >> 2));
        continue;
      }
      rgb[i * 3 + 0] = raw[i * bytesPerPixel + 2];
      rgb[i * 3 + 1] = raw[i * bytesPerPixel + 1];
      rgb[i * 3 + 2] = raw[i * bytesPerPixel + 0];
    }
  } else {
    return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  const int cw = options_.canvasWidth, ch = options_.canvasHeight;
  for (int y = 0; y < h; ++y) {
    int cy = r.y1 + y;
    if (cy >= ch) break;
    int cols = std::min(w, cw - int(r.x1));
    if (cols <= 0) break;
    std::memcpy(&canvas_[(size_t(cy) * cw + r.x1) * 3], &rgb[size_t(y) * w * 3], size_t(cols) * 3);
  }
  return true;
}

void ImagePeer::SetAckMode(AckMode mode, int delayMs) {
  std::lock_guard<std::mutex> hold(lock_);
  ackMode_ = mode;
  ackDelayMs_ = delayMs;
}

void ImagePeer::CloseAfterBlocks(size_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  closeAfter_ = count;
}

bool ImagePeer::SendBytes(const std::string& bytes) {
  std::shared_ptr<Conn> c;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (conns_.empty()) return false;
    c = conns_.back();
  }
  std::lock_guard<std::mutex> s(c->sendLock);
  return SendAllFd(c->fd, bytes);
}

bool ImagePeer::SendAck(uint32_t serial) { return SendBytes(AckBytes(serial)); }

bool ImagePeer::WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  // Checked whenever something arrives, and every few milliseconds besides,
  // so that a predicate may also drive the sender.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_until(hold, std::min(until, now + std::chrono::milliseconds(20)));
  }
}

bool ImagePeer::WaitConnection(int index, int timeoutMs) {
  return WaitFor([&] { return Connections() > index; }, timeoutMs);
}

bool ImagePeer::WaitBlocks(size_t count, int timeoutMs) {
  return WaitFor([&] { return BlockCount() >= count; }, timeoutMs);
}

bool ImagePeer::WaitClosed(int index, int timeoutMs) {
  return WaitFor(
      [&] {
        std::lock_guard<std::mutex> hold(lock_);
        return int(conns_.size()) > index && conns_[size_t(index)]->closed;
      },
      timeoutMs);
}

std::vector<ImageBlockRecord> ImagePeer::Blocks() const {
  std::lock_guard<std::mutex> hold(lock_);
  return blocks_;
}

size_t ImagePeer::BlockCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return blocks_.size();
}

std::vector<std::string> ImagePeer::SenderIds() const {
  std::lock_guard<std::mutex> hold(lock_);
  return senderIds_;
}

std::vector<std::string> ImagePeer::Faults() const {
  std::lock_guard<std::mutex> hold(lock_);
  return faults_;
}

int ImagePeer::Connections() const {
  std::lock_guard<std::mutex> hold(lock_);
  return int(conns_.size());
}

uint64_t ImagePeer::AcksSent() const {
  std::lock_guard<std::mutex> hold(lock_);
  return acksSent_;
}

std::string ImagePeer::Canvas() const {
  std::lock_guard<std::mutex> hold(lock_);
  return canvas_;
}

void ImagePeer::ClearCanvas() {
  std::lock_guard<std::mutex> hold(lock_);
  std::fill(canvas_.begin(), canvas_.end(), '\0');
}

void ImagePeer::CloseConnections() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
}

}  // namespace hixemu
