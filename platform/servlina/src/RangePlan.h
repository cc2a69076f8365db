#pragma once
// What the server sends for a Range header: the pieces of the file, and the
// framing that carries several pieces in one answer (multipart/byteranges).
// Pure functions; the server library only parses the header, every answer is
// built here.
#include <httplib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace servlina {

// A request with more ranges than this gets the whole file once (200): a
// player asks for one range, or a few.
constexpr size_t kMaxRanges = 16;

// One piece of the file: its first and its last byte.
struct ByteSpan {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t Length() const { return last - first + 1; }
};

enum class RangeAnswer {
  WholeFile,      // 200 with the file
  Parts,          // 206 with the pieces
  Unsatisfiable,  // 416: nothing asked lies within the file
};

// Decides the answer to the ranges as the server library parsed them (first
// -1: the last `second` bytes; second -1: up to the end). Each range is made
// explicit within the file, ranges past the end are dropped, and the rest are
// sorted and merged where they overlap or touch. More than kMaxRanges ranges,
// or ranges that together ask for more bytes than the file has (before
// merging), get the whole file once instead of copies of it.
RangeAnswer PlanRanges(const httplib::Ranges& asked, uint64_t size, std::vector<ByteSpan>* parts);

// "bytes first-last/size".
std::string ContentRange(const ByteSpan& span, uint64_t size);

// A piece of an answer's body: literal text, or a span of the file.
struct Segment {
  std::string text;      // when !fromFile
  bool fromFile = false;
  ByteSpan span;         // when fromFile
  uint64_t Length() const { return fromFile ? span.Length() : text.size(); }
};

// The body of a multipart/byteranges answer: each part with its own
// Content-Type and Content-Range, between boundary lines.
std::vector<Segment> MultipartBody(const std::vector<ByteSpan>& parts, uint64_t size, const std::string& contentType,
                                   const std::string& boundary);

uint64_t BodyLength(const std::vector<Segment>& body);

}  // namespace servlina
