#pragma once
// The receiver's audio side: takes the sender's PC-sound stream on the audio
// port (1688 inside a namespace, any free port outside), reads every chunk by
// the shared wire description, checks its header and keeps what it heard.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hixemu {

class AudioReceiver {
 public:
  static constexpr uint16_t kAudioPort = 1688;

  AudioReceiver(const std::string& address, uint16_t port = kAudioPort);
  ~AudioReceiver();
  AudioReceiver(const AudioReceiver&) = delete;
  AudioReceiver& operator=(const AudioReceiver&) = delete;

  bool Ok() const { return m_listen >= 0; }
  uint16_t Port() const { return m_port; }

  struct Chunk {
    uint16_t version = 0;
    uint8_t channels = 0, bits = 0;
    uint32_t rate = 0, sequence = 0, time = 0;
    uint32_t length = 0;
    double rms = 0;  // of the payload's 16-bit samples
  };
  std::vector<Chunk> Chunks() const;
  std::vector<std::string> Faults() const;
  int Connections() const { return m_connections.load(); }
  // Connections that ended (the sender closed the stream).
  int Ended() const { return m_ended.load(); }
  bool WaitChunks(size_t count, int timeoutMs) const;

 private:
  void Serve();
  void Read(int fd);
  void Fault(const std::string& text);

  int m_listen = -1;
  uint16_t m_port = 0;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<int> m_connections{0}, m_ended{0};
  mutable std::mutex m_lock;
  std::vector<Chunk> m_chunks;
  std::vector<std::string> m_faults;
};

}  // namespace hixemu
