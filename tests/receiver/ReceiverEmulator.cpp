#include "ReceiverEmulator.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "DiscoveryResponder.h"

namespace hixemu {

namespace {

bool ParseNumber(const std::string& v, unsigned long* out) {
  if (v.empty()) return false;
  char* end = nullptr;
  *out = std::strtoul(v.c_str(), &end, 0);
  return end != nullptr && *end == '\0';
}

// A setting message checked as the receiver does: the leading number must be
// the byte sum of everything behind its ";"; the payload's fields by name.
ReceiverEmulator::ApClientSetting ReadApClientSetting(const std::string& text) {
  ReceiverEmulator::ApClientSetting s;
  s.message = text;
  const size_t semi = text.find(';');
  if (semi == std::string::npos) return s;
  unsigned long sum = 0;
  for (size_t i = semi + 1; i < text.size(); ++i) sum += static_cast<unsigned char>(text[i]);
  s.sumOk = semi > 0 && text.find_first_not_of("0123456789") == semi && std::to_string(sum) == text.substr(0, semi);
  size_t start = semi + 1;
  for (size_t end = text.find(';', start); end != std::string::npos; end = text.find(';', start)) {
    const std::string field = text.substr(start, end - start);
    const size_t eq = field.find('=');
    if (eq != std::string::npos) s.fields[field.substr(0, eq)] = field.substr(eq + 1);
    start = end + 1;
  }
  return s;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

bool ReceiverProfile::Parse(const std::string& text, ReceiverProfile* out, std::string* error) {
  ReceiverProfile p = *out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = "no '=' in: " + line;
      return false;
    }
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    unsigned long n = 0;
    auto number = [&](auto& field) {
      if (!ParseNumber(value, &n)) return false;
      field = static_cast<std::remove_reference_t<decltype(field)>>(n);
      return true;
    };
    bool ok = true;
    if (key == "version") ok = number(p.version);
    else if (key == "fbf") ok = number(p.fbf);
    else if (key == "fbf2") ok = number(p.fbf2);
    else if (key == "defaultCode") ok = number(p.defaultCode);
    else if (key == "name") p.name = value;
    else if (key == "width") ok = number(p.width);
    else if (key == "height") ok = number(p.height);
    else if (key == "bpp") ok = number(p.bpp);
    else if (key == "pixelFormat") p.pixelFormat = value;
    else if (key == "imageWidth") ok = number(p.imageWidth);
    else if (key == "imageHeight") ok = number(p.imageHeight);
    else if (key == "abpp") ok = number(p.abpp);
    else if (key == "preBufMode") ok = number(p.preBufMode);
    else if (key == "fps") ok = number(p.fps);
    else if (key == "formats") {
      p.formats.clear();
      std::istringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) {
        if (!ParseNumber(Trim(item), &n)) {
          ok = false;
          break;
        }
        p.formats.push_back(static_cast<uint8_t>(n));
      }
    } else {
      *error = "unknown key: " + key;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + key + ": " + value;
      return false;
    }
  }
  *out = p;
  return true;
}

ReceiverEmulator::ReceiverEmulator(Options options) : profile_(options.profile) {
  ImagePeer::Options io;
  io.address = options.address;
  io.port = options.imagePort;
  io.greet = profile_.version >= 0x11A;
  io.canvasWidth = profile_.width;
  io.canvasHeight = profile_.height;
  io.pixelFormat = profile_.pixelFormat;
  image_ = std::make_unique<ImagePeer>(io);

  FramedPeer::Options co;
  co.address = options.address;
  co.port = options.commandPort;
  command_ = std::make_unique<CommandReceiver>(co);

  capWidth_ = profile_.width;
  capHeight_ = profile_.height;
  capAbpp_ = profile_.abpp;

  Announcement a;
  a.commandPort = command_->Port();
  a.imagePort = options.announcedImagePort != 0 ? options.announcedImagePort : image_->Port();
  a.name = profile_.name;
  a.version = profile_.version;
  a.defaultCode = profile_.defaultCode ? 1 : 0;
  command_->Answer(0x90, {{"announce", Str(a.Encode())}});
  command_->Answer(0x80, CapValues());
  command_->Answer(0xB2, {{"key", Str(profile_.key)}});
  // Answered from the record hook, by what the request carries.
  for (uint8_t code : {0x84, 0xB0, 0x8A, 0xBA, 0x86, 0x8C, 0xC0}) command_->Silent(code);
  command_->Peer().OnRecord([this](const Record& r, FramedPeer& peer) { OnRecord(r, peer); });
}

ReceiverEmulator::~ReceiverEmulator() {
  command_->Peer().OnRecord(nullptr);
}

Values ReceiverEmulator::CapValues() const {
  std::string formats(profile_.formats.begin(), profile_.formats.end());
  return {{"w", Num(capWidth_)},
          {"h", Num(capHeight_)},
          {"bpp", Num(profile_.bpp)},
          {"format", Str(profile_.pixelFormat)},
          {"iw", Num(profile_.imageWidth)},
          {"ih", Num(profile_.imageHeight)},
          {"iabpp", Num(profile_.bpp)},
          {"fbf", Num(profile_.fbf)},
          {"abpp", Num(capAbpp_)},
          {"prebufMode", Num(profile_.preBufMode)},
          {"fbf2", Num(profile_.fbf2)},
          {"fps", Num(profile_.fps)},
          {"maxVol", Num(profile_.maxVolume)},
          {"curVol", Num(profile_.curVolume)},
          {"formats", Str(formats)}};
}

void ReceiverEmulator::Reply(FramedPeer& peer, uint8_t request, const Values& values) {
  peer.Push(Send(command_->AnswerFrame(request, values)));
}

void ReceiverEmulator::OnRecord(const Record& r, FramedPeer& peer) {
  if (r.kind == Record::kMessage && r.prefix == "ybotoodp") {
    peer.PushBytes(std::string("zepalive") + "ROLL");
    return;
  }
  if (r.kind != Record::kFrame) return;
  const CommandEntry* entry = FindRequest(r.code);
  if (entry == nullptr || r.code % 2 != 0) return;
  const Parsed p = ParseLayout(entry->requestLayout, r.data);
  if (!p.ok) return;  // reported by Violations()
  std::unique_lock<std::mutex> hold(lock_);
  switch (r.code) {
    case 0x84: {
      LoginAttempt a{false, p.Text("user"), p.Text("password"), kRefused};
      auto it = accepted_.find(a.user);
      if (inUse_) {
        a.answer = kInUse;
      } else if (it != accepted_.end() && it->second == a.password) {
        a.answer = kAccepted;
      }
      logins_.push_back(a);
      hold.unlock();
      Reply(peer, r.code, {{"result", Num(a.answer)}});
      break;
    }
    case 0xB0: {
      LoginAttempt a{true, "supervisor", p.Text("password"), kRefused};
      if (inUse_) {
        a.answer = kInUse;
      } else if (!supervisorPassword_.empty() && a.password == supervisorPassword_) {
        a.answer = kAccepted;
      }
      logins_.push_back(a);
      hold.unlock();
      Reply(peer, r.code, {{"result", Num(a.answer)}});
      break;
    }
    case 0x8A: {
      const uint8_t answer = conference_ ? 255 : 1;
      hold.unlock();
      Reply(peer, r.code, {{"result", Num(answer)}});
      break;
    }
    case 0x86:
    case 0x8C: {
      if (startSilent_) break;
      const uint8_t answer = startAnswer_;
      hold.unlock();
      Reply(peer, r.code, {{"result", Num(answer)}});
      break;
    }
    case 0xBA: {
      FrameBufferRequest f{static_cast<uint16_t>(p.Num("width")), static_cast<uint16_t>(p.Num("height")),
                           static_cast<uint8_t>(p.Num("depth")), static_cast<uint8_t>(p.Num("format")),
                           static_cast<uint8_t>(p.Num("flags"))};
      frameBuffers_.push_back(f);
      const uint8_t status = frameBufferStatus_;
      if (status == 0 && profile_.version >= 0x119) {
        // The receiver now reports the frame buffer as its screen.
        capWidth_ = f.width;
        capHeight_ = f.height;
        capAbpp_ = f.depth;
        command_->Answer(0x80, CapValues());
      }
      hold.unlock();
      Reply(peer, r.code,
            {{"width", Num(f.width)}, {"height", Num(f.height)}, {"depth", Num(f.depth)}, {"format", Num(f.format)},
             {"flags", Num(status)}});
      break;
    }
    case 0xC0: {
      const std::string text = p.Bytes("data");
      forwarded_.push_back(text);
      std::string reply;
      if (p.Num("id") == kApClientId) {
        if (text == "123;$APCLIENT;") {
          reply = apQueryReply_;
        } else if (text == "12;$REBOOT;") {
          ++reboots_;
          reply = "REBOOT;0;";
        } else {
          apSettings_.push_back(ReadApClientSetting(text));
          reply = apSettings_.back().sumOk ? apSettingReply_ : kApClientBadSum;
        }
      }
      hold.unlock();
      Reply(peer, r.code, {{"size", Num(reply.size())}, {"reply", Str(reply)}});
      break;
    }
    default:
      break;
  }
}

void ReceiverEmulator::SetApClientQueryReply(const std::string& reply) {
  std::lock_guard<std::mutex> hold(lock_);
  apQueryReply_ = reply;
}

void ReceiverEmulator::SetApClientSettingReply(const std::string& reply) {
  std::lock_guard<std::mutex> hold(lock_);
  apSettingReply_ = reply;
}

std::vector<ReceiverEmulator::ApClientSetting> ReceiverEmulator::ApClientSettings() const {
  std::lock_guard<std::mutex> hold(lock_);
  return apSettings_;
}

int ReceiverEmulator::Reboots() const {
  std::lock_guard<std::mutex> hold(lock_);
  return reboots_;
}

std::vector<std::string> ReceiverEmulator::ForwardedMessages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return forwarded_;
}

void ReceiverEmulator::AcceptLogin(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> hold(lock_);
  accepted_[user] = password;
}

void ReceiverEmulator::SetInUse(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  inUse_ = on;
}

void ReceiverEmulator::SetSupervisorPassword(const std::string& password) {
  std::lock_guard<std::mutex> hold(lock_);
  supervisorPassword_ = password;
}

void ReceiverEmulator::SetConference(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  conference_ = on;
}

void ReceiverEmulator::SetFrameBufferStatus(uint8_t status) {
  std::lock_guard<std::mutex> hold(lock_);
  frameBufferStatus_ = status;
}

void ReceiverEmulator::SetStartAnswer(uint8_t answer) {
  std::lock_guard<std::mutex> hold(lock_);
  startAnswer_ = answer;
}

void ReceiverEmulator::SetStartSilent(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  startSilent_ = on;
}

bool ReceiverEmulator::SendEvent(uint8_t code, const std::string& params) {
  return command_->Peer().Push(Send(command_->Peer().Frame(code, params)));
}

std::vector<ReceiverEmulator::LoginAttempt> ReceiverEmulator::Logins() const {
  std::lock_guard<std::mutex> hold(lock_);
  return logins_;
}

std::vector<ReceiverEmulator::FrameBufferRequest> ReceiverEmulator::FrameBuffers() const {
  std::lock_guard<std::mutex> hold(lock_);
  return frameBuffers_;
}

std::vector<uint8_t> ReceiverEmulator::RequestCodes() const {
  std::vector<uint8_t> out;
  for (const Record& r : command_->Peer().Frames()) {
    if (r.code % 2 == 0 && FindRequest(r.code) != nullptr) out.push_back(r.code);
  }
  return out;
}

std::vector<uint8_t> ReceiverEmulator::RequestCodesFrom(uint8_t from) const {
  const std::vector<uint8_t> all = RequestCodes();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == from) return std::vector<uint8_t>(all.begin() + static_cast<long>(i), all.end());
  }
  return {};
}

bool ReceiverEmulator::WaitRequest(uint8_t code, size_t count, int timeoutMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t n = 0;
    for (uint8_t c : RequestCodes()) n += c == code ? 1 : 0;
    if (n >= count) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace hixemu
