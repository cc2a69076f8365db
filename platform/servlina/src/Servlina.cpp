#include "platform/servlina/Servlina.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Connections.h"
#include "RangePlan.h"
#include "platform/win/Text.h"

namespace servlina {
namespace {

// Receivers keep a connection per stream and may pause a while; a slow reader
// must not hold the server's stop back for long, so providers give up on stop.
constexpr time_t kReadTimeoutSec = 10;
constexpr time_t kWriteTimeoutSec = 30;
// Idle kept-alive connections hold a worker, and a stop waits for them.
constexpr time_t kKeepAliveSec = 2;
constexpr size_t kChunk = 256 * 1024;
constexpr int kShutdownWaitMs = 5000;
constexpr size_t kTokenBytes = 16;

// One registered file. The descriptor is opened at registration, so what is
// served is the file that was registered even if its path changes later.
struct Entry {
  std::string filePath;   // UTF-8
  std::string urlPath;    // as handed out (percent-encoded)
  std::string plainPath;  // the same path decoded, as the server sees requests
  std::string contentType;
  int fd = -1;
  std::atomic<bool> revoked{false};
  ~Entry() {
    if (fd >= 0) close(fd);
  }
};

// The server's state lives as long as the process: a caller may shut the
// server down from its own exit handlers, after this library's static objects
// would already have been destroyed.
struct State {
  std::mutex lock;  // guards everything below
  std::condition_variable serverGone;
  std::shared_ptr<httplib::Server> server;
  std::atomic<bool> stopping{false};
  std::map<std::string, std::shared_ptr<Entry>> byUrl;    // by urlPath
  std::map<std::string, std::shared_ptr<Entry>> byPlain;  // by plainPath
  std::mutex shutdownLock;  // one shutdown at a time
};
State& S() {
  static State* state = new State;
  return *state;
}

struct TypeRow {
  const char* ext;
  const char* type;
};
const TypeRow kTypes[] = {
    {"mp4", "video/mp4"},       {"m4v", "video/mp4"},        {"mov", "video/quicktime"},
    {"mkv", "video/x-matroska"}, {"webm", "video/webm"},      {"avi", "video/x-msvideo"},
    {"wmv", "video/x-ms-wmv"},  {"asf", "video/x-ms-asf"},   {"flv", "video/x-flv"},
    {"mpg", "video/mpeg"},      {"mpeg", "video/mpeg"},      {"vob", "video/mpeg"},
    {"ts", "video/mp2t"},       {"m2ts", "video/mp2t"},      {"mts", "video/mp2t"},
    {"3gp", "video/3gpp"},      {"rm", "application/vnd.rn-realmedia"},
    {"rmvb", "application/vnd.rn-realmedia-vbr"},
    {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},        {"wma", "audio/x-ms-wma"},
    {"aac", "audio/aac"},       {"m4a", "audio/mp4"},        {"flac", "audio/flac"},
    {"ogg", "audio/ogg"},       {"oga", "audio/ogg"},        {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},     {"png", "image/png"},        {"gif", "image/gif"},
    {"bmp", "image/bmp"},
};
constexpr const char* kDefaultType = "application/octet-stream";

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string PercentEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return std::string();
  return name.substr(dot + 1);
}

bool RandomToken(std::string& token) {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  token.clear();
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return true;
}

// The path handed out: the token, then the file's own name so that a receiver
// that guesses the format from the URL still can; a name too long for the
// caller's buffer is replaced by "media" with the file's extension.
void BuildPaths(const std::string& token, const std::string& baseName, Entry& e) {
  std::string name = baseName.empty() ? std::string("media") : baseName;
  std::string encoded = PercentEncode(name);
  if (1 + token.size() + 1 + encoded.size() + 1 > kUrlPathBufferSize) {
    std::string ext = Extension(name);
    name = "media";
    if (!ext.empty() && PercentEncode(ext).size() < 32) name += "." + ext;
    encoded = PercentEncode(name);
  }
  e.urlPath = "/" + token + "/" + encoded;
  e.plainPath = "/" + token + "/" + name;
}

std::shared_ptr<Entry> Find(const httplib::Request& req) {
  std::string target = req.target;
  size_t q = target.find_first_of("?#");
  if (q != std::string::npos) target.resize(q);
  std::lock_guard<std::mutex> hold(S().lock);
  auto it = S().byUrl.find(target);
  if (it != S().byUrl.end()) return it->second;
  // A client may encode the path differently; compare the decoded forms. Both
  // are exact lookups, so nothing but a registered file is ever reached.
  auto jt = S().byPlain.find(req.path);
  if (jt != S().byPlain.end()) return jt->second;
  return nullptr;
}

// Sends the body from offset on: literal segments as they are, file segments
// read from the registered descriptor. False ends the connection.
bool WriteBody(const Entry& entry, const std::vector<Segment>& body, size_t offset, httplib::DataSink& sink) {
  std::vector<char> buf;
  uint64_t segmentStart = 0;
  for (const Segment& segment : body) {
    const uint64_t length = segment.Length();
    if (offset >= segmentStart + length) {
      segmentStart += length;
      continue;
    }
    uint64_t at = offset - segmentStart;  // within the segment
    if (!segment.fromFile) {
      if (!sink.write(segment.text.data() + at, static_cast<size_t>(length - at))) return false;
    } else {
      buf.resize(static_cast<size_t>(std::min<uint64_t>(length, kChunk)));
      while (at < length) {
        if (entry.revoked || S().stopping) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length - at, buf.size()));
        ssize_t n = pread(entry.fd, buf.data(), want, static_cast<off_t>(segment.span.first + at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the file shrank or failed: end the connection
        if (!sink.write(buf.data(), static_cast<size_t>(n))) return false;
        at += static_cast<uint64_t>(n);
      }
    }
    segmentStart += length;
    offset = static_cast<size_t>(segmentStart);
  }
  return true;
}

void Serve(const httplib::Request& req, httplib::Response& res) {
  std::shared_ptr<Entry> entry = Find(req);
  if (!entry || entry->revoked) {
    res.status = 404;
    return;
  }
  struct stat st;
  if (fstat(entry->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    res.status = 404;
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::vector<ByteSpan> parts;
  const RangeAnswer answer = PlanRanges(req.ranges, size, &parts);
  // Every answer is built here; the server library, which would apply the
  // parsed ranges after this handler (and frames several of them with a wrong
  // total), is left none. The request object is the library's and mutable.
  const_cast<httplib::Ranges&>(req.ranges).clear();
  if (answer == RangeAnswer::Unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  res.set_header("Accept-Ranges", "bytes");
  res.set_header("Cache-Control", "no-store");
  if (size == 0) {
    // A provider of length 0 reads as one of unknown length, which would be
    // asked for more until the client gives up.
    res.set_content(std::string(), entry->contentType.c_str());
    return;
  }
  std::vector<Segment> body;
  std::string type = entry->contentType;
  if (answer == RangeAnswer::WholeFile) {
    res.status = 200;
    Segment whole;
    whole.fromFile = true;
    whole.span = {0, size - 1};
    body.push_back(whole);
  } else if (parts.size() == 1) {
    res.status = 206;
    res.set_header("Content-Range", ContentRange(parts[0], size));
    Segment piece;
    piece.fromFile = true;
    piece.span = parts[0];
    body.push_back(piece);
  } else {
    std::string boundary;
    if (!RandomToken(boundary)) {
      res.status = 500;
      return;
    }
    res.status = 206;
    body = MultipartBody(parts, size, entry->contentType, boundary);
    type = "multipart/byteranges; boundary=" + boundary;
  }
  const uint64_t length = BodyLength(body);
  res.set_content_provider(static_cast<size_t>(length), type,
                           [entry, body = std::move(body)](size_t offset, size_t, httplib::DataSink& sink) {
                             return WriteBody(*entry, body, offset, sink);
                           });
}

std::shared_ptr<FileServer> MakeServer() {
  auto srv = std::make_shared<FileServer>();
  srv->new_task_queue = [] { return new WorkerPool(kMaxWorkers); };
  // Address reuse, so that the port can be listened on again (and tested
  // first) while connections it served linger; the library's default of port
  // sharing would let a second listener of this user take the port as well.
  srv->set_socket_options([](socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  srv->set_read_timeout(kReadTimeoutSec);
  srv->set_write_timeout(kWriteTimeoutSec);
  srv->set_keep_alive_max_count(100);
  srv->set_keep_alive_timeout(kKeepAliveSec);
  // Every path goes to one handler that serves registered files only: no
  // mount points, so no folder is ever listed or walked.
  srv->Get(".*", Serve);
  return srv;
}

}  // namespace

const char* ContentTypeFor(const char* fileName) {
  if (fileName == nullptr) return kDefaultType;
  std::string ext = Extension(fileName);
  for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const TypeRow& row : kTypes) {
    if (ext == row.ext) return row.type;
  }
  return kDefaultType;
}

}  // namespace servlina

using namespace servlina;

extern "C" {

int SVLInit(uint16_t port) {
  std::unique_lock<std::mutex> hold(S().lock);
  if (S().server) return 0;
  std::shared_ptr<FileServer> srv = MakeServer();
  if (!srv->bind_to_port("0.0.0.0", port)) return 0;
  srv->WidenBacklog(kListenBacklog);
  S().server = srv;
  S().stopping = false;
  hold.unlock();
  bool ran = srv->listen_after_bind();
  hold.lock();
  S().server.reset();
  S().serverGone.notify_all();
  return ran ? 1 : 0;
}

int SVLShutdown() {
  std::lock_guard<std::mutex> one(S().shutdownLock);
  std::unique_lock<std::mutex> hold(S().lock);
  std::shared_ptr<httplib::Server> srv = S().server;
  if (!srv) return 1;
  S().stopping = true;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
  bool stopSent = false;
  while (S().server == srv) {
    // A server that is bound but not yet listening would miss the stop, so
    // it is sent once the server runs; waiting for that takes a few ms.
    if (!stopSent && srv->is_running()) {
      srv->stop();
      stopSent = true;
    }
    if (S().serverGone.wait_until(hold, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= until)
      break;
  }
  return S().server == srv ? 0 : 1;
}

int SVLRegisterW(const wchar_t* filePath, char* urlPath) {
  if (filePath == nullptr || urlPath == nullptr) return 0;
  urlPath[0] = '\0';
  auto entry = std::make_shared<Entry>();
  entry->filePath = plat::win::ToNarrow(filePath);
  entry->fd = open(entry->filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (entry->fd < 0) return 0;
  struct stat st;
  // Folders and devices are never offered.
  if (fstat(entry->fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::string token;
  if (!RandomToken(token)) return 0;
  std::string baseName = plat::win::ToNarrow(plat::win::BaseName(std::wstring(filePath)));
  BuildPaths(token, baseName, *entry);
  entry->contentType = ContentTypeFor(baseName.c_str());
  {
    std::lock_guard<std::mutex> hold(S().lock);
    S().byUrl[entry->urlPath] = entry;
    S().byPlain[entry->plainPath] = entry;
  }
  std::memcpy(urlPath, entry->urlPath.c_str(), entry->urlPath.size() + 1);
  return 1;
}

int SVLDeregisterByURL(const char* urlPath) {
  if (urlPath == nullptr) return 0;
  std::lock_guard<std::mutex> hold(S().lock);
  auto it = S().byUrl.find(urlPath);
  if (it == S().byUrl.end()) return 0;
  it->second->revoked = true;
  S().byPlain.erase(it->second->plainPath);
  S().byUrl.erase(it);
  return 1;
}

int SVLDeregisterW(const wchar_t* filePath) {
  if (filePath == nullptr) return 0;
  std::string path = plat::win::ToNarrow(filePath);
  std::lock_guard<std::mutex> hold(S().lock);
  int dropped = 0;
  for (auto it = S().byUrl.begin(); it != S().byUrl.end();) {
    if (it->second->filePath == path) {
      it->second->revoked = true;
      S().byPlain.erase(it->second->plainPath);
      it = S().byUrl.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  return dropped > 0 ? 1 : 0;
}

}  // extern "C"
