#include "SkinMath.h"

#include <algorithm>
#include <cmath>

namespace skin {

int NormaliseFrameCount(int frames) { return frames < 1 ? 1 : frames; }

int SelectFrame(int index, int frames) {
  const int n = NormaliseFrameCount(frames);
  // A negative index would slice left of the strip; it draws frame 0 as an
  // index past the end does.
  if (index < 0 || index > n - 1) return 0;
  return index;
}

FrameRects FrameSlice(int index, int frames, int stripWidth, int stripHeight, int x, int y) {
  const int n = NormaliseFrameCount(frames);
  const int i = SelectFrame(index, n);
  const int sourceLeft = int(double(stripWidth) * i / n);
  const int frameWidth = stripWidth / n;
  FrameRects r;
  r.source = SkinRect::FromSize(sourceLeft, 0, frameWidth, stripHeight);
  r.destination = SkinRect::FromSize(x, y, frameWidth, stripHeight);
  return r;
}

bool ClipToImage(SkinRect& source, SkinRect& destination, int imageWidth, int imageHeight) {
  if (source.IsEmpty() || destination.IsEmpty() || imageWidth <= 0 || imageHeight <= 0) return false;
  const double sx = double(destination.Width()) / source.Width();
  const double sy = double(destination.Height()) / source.Height();
  SkinRect s = source;
  SkinRect d = destination;
  if (s.left < 0) {
    d.left += int(std::lround(-s.left * sx));
    s.left = 0;
  }
  if (s.top < 0) {
    d.top += int(std::lround(-s.top * sy));
    s.top = 0;
  }
  if (s.right > imageWidth) {
    d.right -= int(std::lround((s.right - imageWidth) * sx));
    s.right = imageWidth;
  }
  if (s.bottom > imageHeight) {
    d.bottom -= int(std::lround((s.bottom - imageHeight) * sy));
    s.bottom = imageHeight;
  }
  if (s.IsEmpty() || d.IsEmpty()) return false;
  source = s;
  destination = d;
  return true;
}

SkinRect WidgetRectFromRow(const SkinRowGeometry& row) {
  const int n = NormaliseFrameCount(row.frames);
  int width = row.width / n;
  if (!row.png) width = row.loadedBitmapWidth > 0 ? row.loadedBitmapWidth / n : row.width;
  return SkinRect::FromSize(row.x, row.y, width, row.height);
}

namespace {

constexpr wchar_t kEllipsis = L'\u2026';

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring TrimRight(const std::wstring& s) {
  size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  return s.substr(0, end);
}

// Greedy line breaking of one paragraph (no line feeds inside).
void BreakParagraph(const std::wstring& para, float maxWidth, const TextMeasure& m, std::vector<std::wstring>& out) {
  std::wstring line;
  size_t pos = 0;
  bool any = false;
  while (pos < para.size()) {
    // One token: the blanks before a word and the word.
    size_t wordStart = pos;
    while (wordStart < para.size() && IsBlank(para[wordStart])) ++wordStart;
    size_t wordEnd = wordStart;
    while (wordEnd < para.size() && !IsBlank(para[wordEnd])) ++wordEnd;
    const std::wstring blanks = para.substr(pos, wordStart - pos);
    std::wstring word = para.substr(wordStart, wordEnd - wordStart);
    pos = wordEnd;
    if (word.empty()) {
      line += blanks;  // trailing blanks take no room
      continue;
    }
    const std::wstring candidate = line.empty() ? (any ? word : blanks + word) : line + blanks + word;
    if (m.width(candidate) <= maxWidth) {
      line = candidate;
      any = true;
      continue;
    }
    if (!TrimRight(line).empty()) {
      out.push_back(TrimRight(line));
      line.clear();
    }
    // The word alone on a new line; too wide, it breaks between characters.
    while (!word.empty() && m.width(word) > maxWidth) {
      size_t fit = 1;
      while (fit < word.size() && m.width(word.substr(0, fit + 1)) <= maxWidth) ++fit;
      out.push_back(word.substr(0, fit));
      word.erase(0, fit);
    }
    line = word;
    any = true;
  }
  out.push_back(TrimRight(line));
}

float Align(SkinTextAlign a, float start, float room, float used) {
  switch (a) {
    case SkinTextAlign::Near:
      return start;
    case SkinTextAlign::Center:
      return start + (room - used) / 2;
    case SkinTextAlign::Far:
      return start + room - used;
  }
  return start;
}

}  // namespace

std::vector<TextLine> LayoutText(const std::wstring& text, const SkinStringFormat& format, const SkinRectF& layout,
                                 const TextMeasure& measure) {
  std::vector<std::wstring> lines;
  if (text.empty() || measure.lineHeight <= 0) return {};
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find(L'\n', start);
    if (nl == std::wstring::npos) nl = text.size();
    std::wstring para = text.substr(start, nl - start);
    if (!para.empty() && para.back() == L'\r') para.pop_back();
    BreakParagraph(para, layout.width, measure, lines);
    start = nl + 1;
  }

  if (format.ellipsis) {
    const size_t fit = std::max<size_t>(1, size_t(std::floor(layout.height / measure.lineHeight + 1e-4f)));
    const bool cutLines = lines.size() > fit;
    if (cutLines) lines.resize(fit);
    std::wstring& last = lines.back();
    if (cutLines || measure.width(last) > layout.width) {
      std::wstring cut = TrimRight(last);
      while (!cut.empty() && measure.width(cut + kEllipsis) > layout.width) cut.pop_back();
      last = TrimRight(cut) + kEllipsis;
    }
  }

  std::vector<TextLine> out;
  const float blockHeight = measure.lineHeight * float(lines.size());
  float y = Align(format.vertical, layout.y, layout.height, blockHeight);
  for (const std::wstring& l : lines) {
    TextLine t;
    t.text = l;
    t.x = Align(format.horizontal, layout.x, layout.width, measure.width(l));
    t.y = y;
    y += measure.lineHeight;
    if (!l.empty()) out.push_back(std::move(t));
  }
  return out;
}

SkinStringFormat TextFormatFromFlags(int flags) {
  SkinStringFormat f;
  if (flags & 0x4) f.vertical = SkinTextAlign::Center;
  if (flags & 0x8) f.vertical = SkinTextAlign::Far;
  if (flags & 0x1) f.horizontal = SkinTextAlign::Center;
  if (flags & 0x2) f.horizontal = SkinTextAlign::Far;
  f.ellipsis = (flags & 0x20) != 0;
  return f;
}

}  // namespace skin
