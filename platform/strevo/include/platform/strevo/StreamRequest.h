#pragma once
// A Windows Media client's HTTP request to the stream server, and the heads of
// the server's answers. Pure functions, no threads.
//
// Players ask twice: first for the ASF header alone, then, with the directive
// "xPlayStrm=1" in a Pragma line, for the stream. Only that directive is read.
// Range and Icy-MetaData are ignored (the answer is always the live stream
// from now on), and a Pragma line that runs into the next header without a
// line break ("stream-time=0Connection: Close") is taken as it comes.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat::strevo {

enum class RequestKind {
  kIncomplete,  // the blank line that ends the head has not arrived yet
  kBad,         // not a GET request, a malformed line, or longer than allowed
  kHeaderOnly,  // wants the ASF header
  kStream,      // wants the stream: "xPlayStrm=1"
};

// Reads what has arrived of a request; maxBytes bounds the head.
RequestKind ParseStreamRequest(std::string_view bytes, size_t maxBytes);

// Content types that Windows Media clients expect.
constexpr const char* kHeaderContentType = "application/vnd.ms.wms-hdr.asfv1";
constexpr const char* kStreamContentType = "application/x-mms-framed";

// The head of a 200 answer; contentLength < 0 leaves the length out (the
// stream runs until the server closes it).
std::string AnswerHead(const char* contentType, long contentLength);
// The whole answer to a request that is refused.
std::string BadRequestAnswer();

}  // namespace plat::strevo
