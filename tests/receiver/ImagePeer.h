#pragma once
// The receiver's side of the image channel, for tests.
//
// An ImagePeer listens on a loopback port, greets each connection (or not, or
// wrongly, as scripted), reads the sender's image-block messages, checks every
// field of each (magic, check sum, repeated size, "VSMK" and its number, the
// serials' order, the zero padding and the tail), acknowledges each block at
// once, after a delay or never, and decodes every payload with decoders that
// nobody here wrote (libjpeg for JPEG, liblzo2 for raw blocks) into a canvas
// of the receiver's screen, so a test can compare what arrived with what the
// sender had on screen. It shares no code with the client it checks.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hixemu {

struct ImageBlockRecord {
  int connection = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t coding = 0;     // 4 JPEG, 2 raw
  uint32_t et = 0;
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t rawSize = 0;
  uint32_t payloadLength = 0;
  uint32_t serial = 0;
  uint8_t split = 0;
  uint16_t fsn = 0, ftot = 0;
  size_t messageLength = 0;
  bool decoded = false;   // the payload decoded to a picture of the header's size
  int jpegQuality = -1;   // estimated from the luminance table (JPEG), else -1
  uint64_t atMs = 0;      // monotonic arrival time
  std::string payload;    // the payload bytes, when the peer keeps them
};

class ImagePeer {
 public:
  enum class AckMode { kImmediate, kDelayed, kNever };
  struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 0;            // 0: any free port
    bool greet = true;            // send the 12-byte greeting on accept
    std::string greeting;         // bytes to greet with instead of the real greeting
    int canvasWidth = 1920;       // the receiver's screen
    int canvasHeight = 1080;
    bool decode = true;           // false: check every field, but do not decode or paint (benchmarks)
    // How 16-bit raw pixels are laid out, as the receiver announces it: "565"
    // or "555" (little-endian words); with any other text they are decoded
    // but not drawn.
    std::string pixelFormat;
    bool keepPayloads = false;    // keep each block's payload bytes in its record
  };

  ImagePeer();
  explicit ImagePeer(Options options);
  ~ImagePeer();
  ImagePeer(const ImagePeer&) = delete;
  ImagePeer& operator=(const ImagePeer&) = delete;

  bool Listening() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }

  // How blocks from now on are acknowledged. Delayed: each ack is sent delayMs
  // after its block arrived.
  void SetAckMode(AckMode mode, int delayMs = 0);
  // Closes a connection once this many blocks have arrived on it (0: never).
  void CloseAfterBlocks(size_t count);
  // Sends the acknowledgement of any serial on the newest connection now.
  bool SendAck(uint32_t serial);
  // Sends raw bytes on the newest connection.
  bool SendBytes(const std::string& bytes);

  bool WaitConnection(int index, int timeoutMs);
  bool WaitBlocks(size_t count, int timeoutMs);
  bool WaitClosed(int index, int timeoutMs);
  // Waits until pred() holds (checked whenever something arrives, and every
  // 20 ms) or the time is up.
  bool WaitFor(const std::function<bool()>& pred, int timeoutMs);

  std::vector<ImageBlockRecord> Blocks() const;
  // The 4-byte keys of the sender-id packets ("SenderId", key, 20 zero bytes)
  // that came in front of the first block of a connection, in arrival order.
  std::vector<std::string> SenderIds() const;
  size_t BlockCount() const;
  // Everything that did not match the protocol, one text each.
  std::vector<std::string> Faults() const;
  int Connections() const;
  uint64_t AcksSent() const;

  // The canvas: packed RGB of the receiver's screen, as the blocks painted it.
  std::string Canvas() const;
  int CanvasWidth() const { return options_.canvasWidth; }
  int CanvasHeight() const { return options_.canvasHeight; }
  // Clears the canvas to black.
  void ClearCanvas();

  // Closes every connection from this side.
  void CloseConnections();

 private:
  struct Conn;
  void AcceptLoop();
  void ReadLoop(std::shared_ptr<Conn> conn);
  void AckLoop(std::shared_ptr<Conn> conn);
  void Fault(const std::string& text);
  bool Paint(const ImageBlockRecord& r, const std::string& payload, int* quality);

  Options options_;
  int listener_ = -1;
  uint16_t port_ = 0;
  int wakePipe_[2] = {-1, -1};

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Conn>> conns_;
  std::vector<ImageBlockRecord> blocks_;
  std::vector<std::string> faults_;
  std::vector<std::string> senderIds_;
  std::string canvas_;
  AckMode ackMode_ = AckMode::kImmediate;
  int ackDelayMs_ = 0;
  size_t closeAfter_ = 0;
  uint64_t acksSent_ = 0;
  bool stop_ = false;
  std::thread accept_;
};

uint64_t ImageNowMs();

}  // namespace hixemu
