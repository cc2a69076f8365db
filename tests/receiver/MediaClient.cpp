#include "MediaClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace hixemu {

bool ParseMediaUrl(const std::string& url, MediaUrlParts* out) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return false;
  out->scheme = url.substr(0, sep);
  size_t at = sep + 3;
  const size_t colon = url.find(':', at);
  if (colon == std::string::npos) return false;
  const std::string dotted = url.substr(at, colon - at);
  std::string host;
  size_t p = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = i < 3 ? dotted.find('.', p) : dotted.size();
    if (dot == std::string::npos || dot == p || dot - p > 3) return false;
    int value = 0;
    for (size_t k = p; k < dot; ++k) {
      if (dotted[k] < '0' || dotted[k] > '9') return false;
      value = value * 10 + (dotted[k] - '0');
    }
    if (value > 255) return false;
    host += (i ? "." : "") + std::to_string(value);
    p = dot + 1;
  }
  size_t slash = url.find('/', colon + 1);
  const std::string portText = url.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  long port = std::strtol(portText.c_str(), nullptr, 10);
  if (port <= 0 || port > 65535) return false;
  out->host = host;
  out->port = static_cast<uint16_t>(port);
  out->path = slash == std::string::npos ? "" : url.substr(slash);
  return true;
}

bool ConnectBack(const std::string& host, uint16_t port, int timeoutMs) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return false;
  bool ok = false;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd fd{s, POLLOUT, 0};
    if (poll(&fd, 1, timeoutMs) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  close(s);
  return ok;
}

namespace {

std::once_flag g_curlInit;

size_t WriteBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

size_t WriteHeader(char* data, size_t size, size_t n, void* user) {
  std::string line(data, size * n);
  const std::string name = "content-range:";
  if (line.size() > name.size()) {
    std::string head = line.substr(0, name.size());
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == name) {
      std::string value = line.substr(name.size());
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
      *static_cast<std::string*>(user) = value;
    }
  }
  return size * n;
}

}  // namespace

FetchResult FetchMedia(const std::string& url, long long from, int timeoutMs) {
  FetchResult result;
  MediaUrlParts parts;
  if (!ParseMediaUrl(url, &parts) || parts.scheme != "http") {
    result.error = "not an http URL of the PC: " + url;
    return result;
  }
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // curl would read zero-padded octets as octal; it gets the decimal form.
  const std::string plain = "http://" + parts.host + ":" + std::to_string(parts.port) + parts.path;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "curl_easy_init failed";
    return result;
  }
  curl_easy_setopt(curl, CURLOPT_URL, plain.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.contentRange);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  const std::string range = std::to_string(from) + "-";
  if (from >= 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  } else {
    result.error = curl_easy_strerror(rc);
  }
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace hixemu
