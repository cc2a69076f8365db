#pragma once
// The receiver's media behaviour on top of the emulated command channel: it
// really connects back to a port the PC asks it to test, fetches every URL it
// is told to play (from an offset after a seek) and can report the end of the
// media with its stop event.
#include <condition_variable>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommandReceiver.h"
#include "MediaClient.h"
#include "StreamPlayer.h"

namespace hixemu {

class MediaReceiver {
 public:
  // Adds a record hook to the receiver and takes over its answers to 0x9E.
  explicit MediaReceiver(CommandReceiver& receiver, std::string pcAddress = "127.0.0.1");
  ~MediaReceiver();
  MediaReceiver(const MediaReceiver&) = delete;
  MediaReceiver& operator=(const MediaReceiver&) = delete;

  struct PortTest {
    uint16_t port = 0;
    bool reached = false;
  };
  // A media request in order of arrival, with what the receiver fetched for it.
  // An "mmsh" stream is probed (fetch.status 200 when ffprobe read it) and
  // then played until it ends or the receiver goes.
  struct Media {
    uint8_t code = 0;          // 0xA0 play video, 0xAE play audio, 0xAA seek
    std::string url;
    uint64_t position = 0;     // seeks: the position, fetched from as a byte offset
    FetchResult fetch;
    bool fetched = false;
    StreamProbe stream;
    std::shared_ptr<StreamPlayer> player;
  };
  // Packets of an "mmsh" stream that the probe reads.
  static constexpr int kProbePackets = 30;
  // A control request (stop 0xA2, pause 0xA4, volume 0xA8, ...) in order of arrival.
  struct Control {
    uint8_t code = 0;
    Parsed parsed;
  };

  // Whether connect-backs succeed is the network's business; this refuses
  // them on purpose for the listed ports (a firewall in between).
  void BlockPorts(std::vector<uint16_t> ports);

  // After fetching what it was told to play, the receiver sends its notice
  // 0xB6 (pre-buffering finished), unless this is turned off.
  void SetPreBufferNotice(bool on);

  std::vector<PortTest> PortTests() const;
  std::vector<Media> Medias() const;
  std::vector<Control> Controls() const;
  // Waits until n media requests have been fetched.
  bool WaitFetched(size_t n, int timeoutMs) const;
  bool WaitControls(size_t n, int timeoutMs) const;
  // Waits until a control request with this code has arrived.
  bool WaitControlCode(uint8_t code, int timeoutMs) const;

  // The receiver's stop event 0xA2 for a URL: the byte (0 = played to its end), the URL, status bytes.
  bool SendStopVideo(const std::string& url, uint8_t byte = 0, std::string status = std::string(4, '\0'));

 private:
  struct State;

  CommandReceiver& receiver_;
  // Shared with the record hook, which may still run while this object goes.
  std::shared_ptr<State> state_;
  int hookId_ = 0;
};

}  // namespace hixemu
