#include "platform/strevo/StreamRequest.h"

#include <cctype>
#include <vector>

namespace plat::strevo {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || c == ':' || c == '(' || c == ')' || c == '"' || c == '/') return false;
  }
  return true;
}

// "GET <target> HTTP/1.x"
bool RequestLineOk(std::string_view line) {
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return false;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, last - first - 1);
  const std::string_view version = line.substr(last + 1);
  if (method != "GET" || target.empty() || target.find(' ') != std::string_view::npos) return false;
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) return false;
  }
  return version.size() == 8 && version.substr(0, 7) == "HTTP/1." && std::isdigit(static_cast<unsigned char>(version[7]));
}

bool AsksForStream(std::string_view pragma) {
  size_t at = 0;
  while (at <= pragma.size()) {
    size_t comma = pragma.find(',', at);
    if (comma == std::string_view::npos) comma = pragma.size();
    if (EqualsNoCase(Trim(pragma.substr(at, comma - at)), "xPlayStrm=1")) return true;
    at = comma + 1;
  }
  return false;
}

}  // namespace

RequestKind ParseStreamRequest(std::string_view bytes, size_t maxBytes) {
  size_t end = bytes.find("\r\n\r\n");
  size_t endLength = 4;
  if (end == std::string_view::npos) {
    end = bytes.find("\n\n");
    endLength = 2;
  }
  if (end == std::string_view::npos) return bytes.size() >= maxBytes ? RequestKind::kBad : RequestKind::kIncomplete;
  if (end + endLength > maxBytes) return RequestKind::kBad;

  std::vector<std::string_view> lines;
  const std::string_view head = bytes.substr(0, end);
  size_t at = 0;
  while (at <= head.size()) {
    size_t nl = head.find('\n', at);
    if (nl == std::string_view::npos) nl = head.size();
    std::string_view line = head.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = nl + 1;
  }
  if (lines.empty() || !RequestLineOk(lines[0])) return RequestKind::kBad;
  bool stream = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return RequestKind::kBad;
    for (char c : line) {
      if (c == '\0' || c == '\r') return RequestKind::kBad;
    }
    if (EqualsNoCase(line.substr(0, colon), "Pragma") && AsksForStream(line.substr(colon + 1))) stream = true;
  }
  return stream ? RequestKind::kStream : RequestKind::kHeaderOnly;
}

std::string AnswerHead(const char* contentType, long contentLength) {
  std::string head = "HTTP/1.0 200 OK\r\n";
  head += "Content-Type: ";
  head += contentType;
  head += "\r\n";
  if (contentLength >= 0) head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  head +=
      "Server: Strevo\r\n"
      "Cache-Control: no-cache\r\n"
      "Pragma: no-cache\r\n"
      "Pragma: features=\"broadcast\"\r\n"
      "Connection: close\r\n"
      "\r\n";
  return head;
}

std::string BadRequestAnswer() {
  return "HTTP/1.0 400 Bad Request\r\n"
         "Content-Type: text/plain\r\n"
         "Content-Length: 12\r\n"
         "Connection: close\r\n"
         "\r\n"
         "Bad request\n";
}

}  // namespace plat::strevo
