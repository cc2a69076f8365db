#pragma once
// A facade and emulated receivers on the fixed receiver ports of loopback
// addresses; the tests run in a network namespace of their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "HixClient.h"
#include "ReceiverEmulator.h"

namespace facadetest {

inline uint32_t Addr(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// The facade with its tests' time-outs cut down, and a view of its insides.
class TestFacade : public HixClient {
 public:
  TestFacade() { SetTimeoutDivisor(10); }
  CmdClient& Cmd() { return m_cmdClient; }
  IBClient& Image() { return m_ibClient; }
  float EnlargeFloat() const { return m_enlargeFloat; }
  uint8_t FrameBufferDepth() const { return m_frameBufferDepth; }
};

class TempLog {
 public:
  TempLog() {
    char name[] = "/tmp/hix-facade-conn-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~TempLog() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }
  std::string Text() const {
    std::ifstream in(path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// Whether text holds code with no digit right before or after it: a code is
// digits, and counts only where it stands alone, not inside a longer number
// such as the emulator's random image port.
inline bool HoldsCode(const std::string& text, const std::string& code) {
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) {
    const bool before = at > 0 && digit(text[at - 1]);
    const bool after = at + code.size() < text.size() && digit(text[at + code.size()]);
    if (!before && !after) return true;
  }
  return false;
}

inline std::unique_ptr<hixemu::ReceiverEmulator> MakeReceiver(const char* address, hixemu::ReceiverProfile profile,
                                                              uint16_t announcedImagePort = 0) {
  hixemu::ReceiverEmulator::Options o;
  o.address = address;
  o.commandPort = 3268;
  o.announcedImagePort = announcedImagePort;
  o.profile = profile;
  return std::make_unique<hixemu::ReceiverEmulator>(o);
}

inline std::string Codes(const std::vector<uint8_t>& codes) {
  std::string out;
  char b[8];
  for (uint8_t c : codes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

}  // namespace facadetest
