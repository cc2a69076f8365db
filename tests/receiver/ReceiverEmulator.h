#pragma once
// A whole receiver for tests of the client facade: the command side answers
// by the shared command table and by a receiver profile (protocol version,
// feature flags, screen, image formats, whether it takes the built-in default
// login code), checks logins against the credentials it was given (accepted,
// refused, already in use; supervisor logins by their own password), answers
// the conference check and the frame-buffer request as scripted, sends events
// on cue, and its image side (ImagePeer) checks and decodes every block.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommandReceiver.h"
#include "ImagePeer.h"

namespace hixemu {

struct ReceiverProfile {
  uint16_t version = 0x0121;
  uint8_t fbf = 0xF8;   // 0x08 frame buffer, 0x10, 0x20 PC audio, 0x40 full-width strips, 0x80 large buffers
  uint8_t fbf2 = 0x00;
  bool defaultCode = false;
  std::string name = "Remote Box";
  uint16_t width = 1280, height = 720;
  uint8_t bpp = 32;
  std::string pixelFormat = "888";
  uint16_t imageWidth = 1280, imageHeight = 720;
  uint8_t abpp = 32;
  uint8_t preBufMode = 0;
  uint8_t fps = 30;
  std::vector<uint8_t> formats = {4, 2};
  uint8_t maxVolume = 100, curVolume = 50;
  std::string key = std::string("\x11\x22\x33\x44", 4);

  // "key=value" lines (blank lines and lines starting with '#' are skipped):
  // version, fbf, fbf2 (numbers in C notation), defaultCode (0/1), name,
  // width, height, bpp, pixelFormat, imageWidth, imageHeight, abpp,
  // preBufMode, fps, formats (comma-separated). Unknown keys are an error.
  static bool Parse(const std::string& text, ReceiverProfile* out, std::string* error);
};

class ReceiverEmulator {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    uint16_t commandPort = 0;  // 0: any free port (only a namespace may take 3268)
    uint16_t imagePort = 0;    // the image side's port, announced as the image port ...
    uint16_t announcedImagePort = 0;  // ... unless this one is given
    ReceiverProfile profile;
  };

  // Login answers besides acceptance.
  static constexpr uint8_t kRefused = 0;
  static constexpr uint8_t kAccepted = 1;
  static constexpr uint8_t kInUse = 255;

  explicit ReceiverEmulator(Options options);
  ~ReceiverEmulator();

  CommandReceiver& Command() { return *command_; }
  ImagePeer& Image() { return *image_; }
  uint16_t CommandPort() const { return command_->Port(); }
  uint16_t ImagePort() const { return image_->Port(); }
  const ReceiverProfile& Profile() const { return profile_; }

  // Credentials the receiver accepts; every other login is refused.
  void AcceptLogin(const std::string& user, const std::string& password);
  // Logins are answered "already in use" while set.
  void SetInUse(bool on);
  // The supervisor password (empty: supervisor logins are refused).
  void SetSupervisorPassword(const std::string& password);
  // The conference check answers 255 while set.
  void SetConference(bool on);
  // A non-zero status byte refuses every frame-buffer request.
  void SetFrameBufferStatus(uint8_t status);
  // The start requests 0x86 / 0x8C get this answer byte (1 accepts, 0 refuses).
  void SetStartAnswer(uint8_t answer);
  // The start requests get no answer while set.
  void SetStartSilent(bool on);

  // The AP-client side: forwarded text messages of id kApClientId. The
  // settings query "123;$APCLIENT;" gets the scripted reply; a setting
  // message (checksum ";" payload) is checked against its own byte sum and
  // recorded, and answered with the scripted reply when the sum holds, else
  // with kApClientBadSum; "12;$REBOOT;" is counted and answered "REBOOT;0;".
  static constexpr uint32_t kApClientId = 0x01010101;
  static constexpr const char* kApClientBadSum = "APCLIENT;RESULT=1;";
  void SetApClientQueryReply(const std::string& reply);
  void SetApClientSettingReply(const std::string& reply);  // default "APCLIENT;RESULT=0;"
  struct ApClientSetting {
    std::string message;  // as received
    bool sumOk = false;
    std::map<std::string, std::string> fields;  // "APCLIENT_ESSID" -> value, ...
  };
  std::vector<ApClientSetting> ApClientSettings() const;
  int Reboots() const;
  // Forwarded messages of any id, in arrival order.
  std::vector<std::string> ForwardedMessages() const;

  // An event of the receiver (code and parameters) on the newest connection.
  bool SendEvent(uint8_t code, const std::string& params);

  struct LoginAttempt {
    bool supervisor = false;
    std::string user;
    std::string password;
    uint8_t answer = 0;
  };
  std::vector<LoginAttempt> Logins() const;
  // The frame-buffer requests received (width, height, depth, format, flags).
  struct FrameBufferRequest {
    uint16_t width = 0, height = 0;
    uint8_t depth = 0, format = 0, flags = 0;
  };
  std::vector<FrameBufferRequest> FrameBuffers() const;
  // Codes of the sender's requests (even codes), in arrival order, from every connection.
  std::vector<uint8_t> RequestCodes() const;
  // The same from the first request with `from` on (inclusive); empty when none.
  std::vector<uint8_t> RequestCodesFrom(uint8_t from) const;
  bool WaitRequest(uint8_t code, size_t count, int timeoutMs) const;

 private:
  void OnRecord(const Record& r, FramedPeer& peer);
  Values CapValues() const;
  void Reply(FramedPeer& peer, uint8_t request, const Values& values);

  ReceiverProfile profile_;
  std::unique_ptr<ImagePeer> image_;
  std::unique_ptr<CommandReceiver> command_;

  mutable std::mutex lock_;
  std::map<std::string, std::string> accepted_;
  bool inUse_ = false;
  std::string supervisorPassword_;
  bool conference_ = false;
  uint8_t frameBufferStatus_ = 0;
  uint8_t startAnswer_ = 1;
  bool startSilent_ = false;
  // The receiver's screen as the capability answer reports it (the frame buffer changes it).
  uint16_t capWidth_ = 0, capHeight_ = 0;
  uint8_t capAbpp_ = 0;
  std::vector<LoginAttempt> logins_;
  std::vector<FrameBufferRequest> frameBuffers_;
  std::string apQueryReply_;
  std::string apSettingReply_ = "APCLIENT;RESULT=0;";
  std::vector<ApClientSetting> apSettings_;
  int reboots_ = 0;
  std::vector<std::string> forwarded_;
};

}  // namespace hixemu
