#include "RangePlan.h"

#include <algorithm>

namespace servlina {

RangeAnswer PlanRanges(const httplib::Ranges& asked, uint64_t size, std::vector<ByteSpan>* parts) {
  parts->clear();
  if (asked.empty() || asked.size() > kMaxRanges) return RangeAnswer::WholeFile;
  std::vector<ByteSpan> fitted;
  uint64_t total = 0;
  for (const httplib::Range& r : asked) {
    if (r.first < 0 && r.second < 0) return RangeAnswer::Unsatisfiable;  // "bytes=-": no range at all
    ByteSpan span;
    if (r.first < 0) {  // the last r.second bytes
      if (r.second <= 0 || size == 0) continue;
      const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(r.second), size);
      span = {size - count, size - 1};
    } else {
      const uint64_t first = static_cast<uint64_t>(r.first);
      if (first >= size) continue;
      if (r.second >= 0 && r.second < r.first) continue;
      const uint64_t last = r.second < 0 ? size - 1 : std::min<uint64_t>(static_cast<uint64_t>(r.second), size - 1);
      span = {first, last};
    }
    total += span.Length();
    fitted.push_back(span);
  }
  if (total > size) return RangeAnswer::WholeFile;
  if (fitted.empty()) return RangeAnswer::Unsatisfiable;
  std::sort(fitted.begin(), fitted.end(), [](const ByteSpan& a, const ByteSpan& b) { return a.first < b.first; });
  for (const ByteSpan& span : fitted) {
    if (!parts->empty() && span.first <= parts->back().last + 1) {
      parts->back().last = std::max(parts->back().last, span.last);
    } else {
      parts->push_back(span);
    }
  }
  return RangeAnswer::Parts;
}

std::string ContentRange(const ByteSpan& span, uint64_t size) {
  return "bytes " + std::to_string(span.first) + "-" + std::to_string(span.last) + "/" + std::to_string(size);
}

std::vector<Segment> MultipartBody(const std::vector<ByteSpan>& parts, uint64_t size, const std::string& contentType,
                                   const std::string& boundary) {
  std::vector<Segment> body;
  for (size_t i = 0; i < parts.size(); ++i) {
    Segment head;
    head.text = std::string(i == 0 ? "" : "\r\n") + "--" + boundary + "\r\nContent-Type: " + contentType +
                "\r\nContent-Range: " + ContentRange(parts[i], size) + "\r\n\r\n";
    body.push_back(std::move(head));
    Segment data;
    data.fromFile = true;
    data.span = parts[i];
    body.push_back(std::move(data));
  }
  Segment tail;
  tail.text = "\r\n--" + boundary + "--\r\n";
  body.push_back(std::move(tail));
  return body;
}

uint64_t BodyLength(const std::vector<Segment>& body) {
  uint64_t length = 0;
  for (const Segment& s : body) length += s.Length();
  return length;
}

}  // namespace servlina
