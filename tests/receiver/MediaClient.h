#pragma once
// The receiver's media side: it tests that it can reach a port of the PC, and
// fetches the URLs it is told to play over HTTP, with byte ranges for seeks.
#include <cstdint>
#include <string>

namespace hixemu {

struct MediaUrlParts {
  std::string scheme;  // "http", "mmsh"
  std::string host;    // dotted decimal without leading zeros
  uint16_t port = 0;
  std::string path;    // from the first "/" on; may be empty
};

// Parses "scheme://a.b.c.d:port[/path]". The octets are read as decimal even
// with leading zeros ("010" is ten), as the receiver reads them.
bool ParseMediaUrl(const std::string& url, MediaUrlParts* out);

// Whether a TCP connection to host:port completes within timeoutMs.
bool ConnectBack(const std::string& host, uint16_t port, int timeoutMs);

struct FetchResult {
  long status = 0;           // HTTP status, 0 when nothing answered
  std::string body;
  std::string contentRange;  // the Content-Range header, if any
  std::string error;         // curl's message on failure
};

// GETs the URL with curl; from >= 0 asks for bytes from that offset on.
FetchResult FetchMedia(const std::string& url, long long from = -1, int timeoutMs = 10000);

}  // namespace hixemu
