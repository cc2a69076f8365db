#include "OutlineFont.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SvgTemplate.h"

namespace skinimages {
namespace {

constexpr int kMaxCompositeDepth = 4;

struct Reader {
  const std::string& d;
  bool Has(uint32_t at, uint32_t n) const { return at <= d.size() && n <= d.size() - at; }
  uint32_t U8(uint32_t at) const { return Has(at, 1) ? static_cast<unsigned char>(d[at]) : 0; }
  uint32_t U16(uint32_t at) const { return (U8(at) << 8) | U8(at + 1); }
  int S16(uint32_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(uint32_t at) const { return (U16(at) << 16) | U16(at + 2); }
};

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace

std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      out += U'?';
      ++i;
      continue;
    }
    char32_t v = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) v = (v << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += v;
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::unique_ptr<OutlineFont> OutlineFont::Load(const std::string& path, std::string* error) {
  std::unique_ptr<OutlineFont> font(new OutlineFont);
  if (!ReadTextFile(path, &font->data_)) {
    *error = "cannot read the font " + path;
    return nullptr;
  }
  Reader r{font->data_};
  uint32_t head = 0, maxp = 0, hhea = 0, cmap = 0;
  uint32_t tables = r.U16(4);
  for (uint32_t i = 0; i < tables; ++i) {
    uint32_t rec = 12 + 16 * i;
    std::string tag = font->data_.substr(rec, 4);
    uint32_t offset = r.U32(rec + 8);
    if (tag == "head") head = offset;
    if (tag == "maxp") maxp = offset;
    if (tag == "hhea") hhea = offset;
    if (tag == "hmtx") font->hmtx_ = offset;
    if (tag == "loca") font->loca_ = offset;
    if (tag == "glyf") font->glyf_ = offset;
    if (tag == "cmap") cmap = offset;
    if (tag == "kern") font->kern_ = offset;
  }
  if (head == 0 || maxp == 0 || hhea == 0 || font->hmtx_ == 0 || font->loca_ == 0 || font->glyf_ == 0 || cmap == 0) {
    *error = path + " is not a TrueType font with outlines";
    return nullptr;
  }
  font->unitsPerEm_ = static_cast<int>(r.U16(head + 18));
  font->locaLong_ = r.S16(head + 50);
  font->numGlyphs_ = static_cast<int>(r.U16(maxp + 4));
  font->numHMetrics_ = static_cast<int>(r.U16(hhea + 34));
  uint32_t subtables = r.U16(cmap + 2);
  for (uint32_t i = 0; i < subtables; ++i) {
    uint32_t rec = cmap + 4 + 8 * i;
    uint32_t platform = r.U16(rec), encoding = r.U16(rec + 2), at = cmap + r.U32(rec + 4);
    bool unicode = platform == 0 || (platform == 3 && encoding == 1);
    if (unicode && r.U16(at) == 4) {
      font->cmap4_ = at;
      break;
    }
  }
  if (font->cmap4_ == 0 || font->unitsPerEm_ <= 0) {
    *error = path + " has no Unicode character map";
    return nullptr;
  }
  if (font->kern_ != 0 && r.U16(font->kern_) == 0) {
    uint32_t at = font->kern_ + 4;
    for (uint32_t t = 0, n = r.U16(font->kern_ + 2); t < n; ++t) {
      uint32_t length = r.U16(at + 2), coverage = r.U16(at + 4);
      if ((coverage >> 8) == 0 && (coverage & 1) != 0) {
        uint32_t pairs = r.U16(at + 6);
        for (uint32_t p = 0; p < pairs; ++p) {
          uint32_t e = at + 14 + 6 * p;
          font->kernPairs_[{static_cast<int>(r.U16(e)), static_cast<int>(r.U16(e + 2))}] = r.S16(e + 4);
        }
      }
      at += length;
    }
  }
  return font;
}

int OutlineFont::GlyphIndex(char32_t c) const {
  if (c > 0xFFFF) return 0;
  Reader r{data_};
  uint32_t segs = r.U16(cmap4_ + 6) / 2;
  uint32_t ends = cmap4_ + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, ranges = deltas + 2 * segs;
  for (uint32_t i = 0; i < segs; ++i) {
    if (r.U16(ends + 2 * i) < c) continue;
    uint32_t start = r.U16(starts + 2 * i);
    if (start > c) return 0;
    uint32_t delta = r.U16(deltas + 2 * i), range = r.U16(ranges + 2 * i);
    if (range == 0) return static_cast<int>((c + delta) & 0xFFFF);
    uint32_t g = r.U16(ranges + 2 * i + range + 2 * (c - start));
    return g == 0 ? 0 : static_cast<int>((g + delta) & 0xFFFF);
  }
  return 0;
}

int OutlineFont::Kerning(int left, int right) const {
  auto it = kernPairs_.find({left, right});
  return it == kernPairs_.end() ? 0 : it->second;
}

bool OutlineFont::ReadGlyph(int index, int depth, Glyph* glyph) const {
  Reader r{data_};
  if (index < 0 || index >= numGlyphs_) return false;
  uint32_t hm = static_cast<uint32_t>(index < numHMetrics_ ? index : numHMetrics_ - 1);
  if (depth == 0) glyph->advance = static_cast<int>(r.U16(hmtx_ + 4 * hm));
  uint32_t from = locaLong_ ? r.U32(loca_ + 4 * index) : 2 * r.U16(loca_ + 2 * index);
  uint32_t to = locaLong_ ? r.U32(loca_ + 4 * (index + 1)) : 2 * r.U16(loca_ + 2 * (index + 1));
  if (to <= from) return true;  // a blank
  uint32_t at = glyf_ + from;
  int contours = r.S16(at);
  if (contours >= 0) {
    std::vector<uint32_t> ends;
    for (int i = 0; i < contours; ++i) ends.push_back(r.U16(at + 10 + 2 * i));
    uint32_t points = contours == 0 ? 0 : ends.back() + 1;
    uint32_t p = at + 10 + 2 * contours;
    p += 2 + r.U16(p);  // instructions
    std::vector<uint8_t> flags;
    while (flags.size() < points && r.Has(p, 1)) {
      uint8_t f = static_cast<uint8_t>(r.U8(p++));
      flags.push_back(f);
      if (f & 8) {
        for (uint32_t n = r.U8(p++); n > 0 && flags.size() < points; --n) flags.push_back(f);
      }
    }
    if (flags.size() < points) return false;
    std::vector<Point> pts(points);
    // x then y: a one-byte step (its sign in the "same" bit) or a two-byte
    // step, or no step when the "same" bit is set alone.
    auto readCoordinates = [&](uint8_t shortBit, uint8_t sameBit, int Point::*field) {
      int v = 0;
      for (uint32_t i = 0; i < points; ++i) {
        uint8_t f = flags[i];
        if (f & shortBit) {
          int d = static_cast<int>(r.U8(p++));
          v += (f & sameBit) ? d : -d;
        } else if (!(f & sameBit)) {
          v += r.S16(p);
          p += 2;
        }
        pts[i].*field = v;
      }
    };
    readCoordinates(2, 16, &Point::x);
    readCoordinates(4, 32, &Point::y);
    for (uint32_t i = 0; i < points; ++i) pts[i].onCurve = flags[i] & 1;
    uint32_t first = 0;
    for (uint32_t end : ends) {
      if (end < first || end >= points) return false;
      glyph->contours.emplace_back(pts.begin() + first, pts.begin() + end + 1);
      first = end + 1;
    }
    return true;
  }
  if (depth >= kMaxCompositeDepth) return false;
  uint32_t p = at + 10;
  for (;;) {
    uint32_t flags = r.U16(p), component = r.U16(p + 2);
    p += 4;
    int dx = 0, dy = 0;
    if (flags & 1) {
      dx = r.S16(p);
      dy = r.S16(p + 2);
      p += 4;
    } else {
      dx = static_cast<int8_t>(r.U8(p));
      dy = static_cast<int8_t>(r.U8(p + 1));
      p += 2;
    }
    if (!(flags & 2)) dx = dy = 0;  // anchored by point numbers: not used by the faces we read
    double a = 1, b = 0, c = 0, d = 1;
    auto f2 = [&](uint32_t q) { return r.S16(q) / 16384.0; };
    if (flags & 8) {
      a = d = f2(p);
      p += 2;
    } else if (flags & 0x40) {
      a = f2(p);
      d = f2(p + 2);
      p += 4;
    } else if (flags & 0x80) {
      a = f2(p);
      b = f2(p + 2);
      c = f2(p + 4);
      d = f2(p + 6);
      p += 8;
    }
    Glyph part;
    if (!ReadGlyph(static_cast<int>(component), depth + 1, &part)) return false;
    for (auto& contour : part.contours) {
      for (Point& pt : contour) {
        double x = pt.x * a + pt.y * c + dx, y = pt.x * b + pt.y * d + dy;
        pt.x = static_cast<int>(std::lround(x));
        pt.y = static_cast<int>(std::lround(y));
      }
      glyph->contours.push_back(contour);
    }
    if (!(flags & 0x20)) return true;
  }
}

const OutlineFont::Glyph& OutlineFont::GlyphFor(char32_t c) const {
  auto it = cache_.find(c);
  if (it != cache_.end()) return it->second;
  Glyph g;
  if (!ReadGlyph(GlyphIndex(c), 0, &g)) g = Glyph();
  return cache_.emplace(c, g).first->second;
}

double OutlineFont::TextWidth(const std::u32string& text, double size, double letterSpacing) const {
  double s = size / unitsPerEm_, w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    w += GlyphFor(text[i]).advance * s;
    if (i + 1 < text.size()) w += Kerning(GlyphIndex(text[i]), GlyphIndex(text[i + 1])) * s + letterSpacing;
  }
  return w;
}

std::string OutlineFont::TextPath(const std::u32string& text, double x, double y, double size,
                                  double letterSpacing) const {
  double s = size / unitsPerEm_, pen = x;
  std::string d;
  auto X = [&](double fx) { return Num(pen + fx * s); };
  auto Y = [&](double fy) { return Num(y - fy * s); };
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& g = GlyphFor(text[i]);
    for (const auto& contour : g.contours) {
      size_t n = contour.size();
      if (n == 0) continue;
      // Start on an on-curve point; two off-curve points in a row imply one
      // on-curve point half way between them.
      size_t start = 0;
      while (start < n && !contour[start].onCurve) ++start;
      double sx, sy;
      if (start == n) {
        sx = (contour[0].x + contour[1 % n].x) / 2.0;
        sy = (contour[0].y + contour[1 % n].y) / 2.0;
        start = 0;
      } else {
        sx = contour[start].x;
        sy = contour[start].y;
      }
      d += "M" + X(sx) + " " + Y(sy);
      bool pending = false;
      double cx = 0, cy = 0;
      for (size_t k = 1; k <= n; ++k) {
        const Point& p = contour[(start + k) % n];
        bool closing = k == n;
        if (p.onCurve) {
          double px = closing ? sx : p.x, py = closing ? sy : p.y;
          if (pending) {
            d += "Q" + X(cx) + " " + Y(cy) + " " + X(px) + " " + Y(py);
          } else if (!closing) {
            d += "L" + X(px) + " " + Y(py);
          }
          pending = false;
        } else {
          if (pending) {
            double mx = (cx + p.x) / 2.0, my = (cy + p.y) / 2.0;
            d += "Q" + X(cx) + " " + Y(cy) + " " + X(mx) + " " + Y(my);
          }
          cx = p.x;
          cy = p.y;
          pending = true;
          if (closing) d += "Q" + X(cx) + " " + Y(cy) + " " + X(sx) + " " + Y(sy);
        }
      }
      d += "Z";
    }
    pen += g.advance * s;
    if (i + 1 < text.size()) pen += Kerning(GlyphIndex(text[i]), GlyphIndex(text[i + 1])) * s + letterSpacing;
  }
  return d;
}

namespace {

struct Attribute {
  std::string name, value;
};

bool ParseAttributes(const std::string& text, std::vector<Attribute>* out) {
  size_t i = 0;
  for (;;) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) return true;
    size_t eq = text.find('=', i);
    if (eq == std::string::npos || eq + 1 >= text.size()) return false;
    std::string name = text.substr(i, eq - i);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    size_t q = eq + 1;
    while (q < text.size() && std::isspace(static_cast<unsigned char>(text[q]))) ++q;
    if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) return false;
    size_t end = text.find(text[q], q + 1);
    if (end == std::string::npos) return false;
    out->push_back({name, text.substr(q + 1, end - q - 1)});
    i = end + 1;
  }
}

std::string DecodeEntities(const std::string& s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&') {
      for (const auto& e : kEntities) {
        size_t n = std::char_traits<char>::length(e.first);
        if (s.compare(i, n, e.first) == 0) {
          out += e.second;
          i += n;
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

double Number(const std::string& s) {
  return std::strtod(s.c_str(), nullptr);
}

}  // namespace

bool ConvertText(const std::string& svg, const FontSet& fonts, std::string* out, std::string* error) {
  out->clear();
  size_t pos = 0;
  for (;;) {
    size_t open = svg.find("<text", pos);
    while (open != std::string::npos && open + 5 < svg.size() && !std::isspace(static_cast<unsigned char>(svg[open + 5])) &&
           svg[open + 5] != '>') {
      open = svg.find("<text", open + 5);  // <textPath> and the like are not ours
    }
    if (open == std::string::npos) {
      out->append(svg, pos, std::string::npos);
      return true;
    }
    size_t tagEnd = svg.find('>', open);
    size_t close = svg.find("</text>", open);
    if (tagEnd == std::string::npos || close == std::string::npos || close < tagEnd) {
      *error = "a <text> without </text>";
      return false;
    }
    std::string content = svg.substr(tagEnd + 1, close - tagEnd - 1);
    if (content.find('<') != std::string::npos) {
      *error = "only plain words inside <text> (no <tspan>): \"" + content + "\"";
      return false;
    }
    std::vector<Attribute> attrs;
    if (!ParseAttributes(svg.substr(open + 5, tagEnd - open - 5), &attrs)) {
      *error = "cannot read the attributes of a <text>";
      return false;
    }
    double x = 0, y = 0, size = 12, spacing = 0;
    bool bold = false;
    std::string anchor = "start", kept;
    for (const Attribute& a : attrs) {
      if (a.name == "x") {
        x = Number(a.value);
      } else if (a.name == "y") {
        y = Number(a.value);
      } else if (a.name == "font-size") {
        size = Number(a.value);
      } else if (a.name == "font-weight") {
        bold = a.value == "bold" || a.value == "bolder" || Number(a.value) >= 600;
      } else if (a.name == "text-anchor") {
        anchor = a.value;
      } else if (a.name == "letter-spacing") {
        spacing = Number(a.value);
      } else if (a.name != "font-family" && a.name != "xml:space") {
        kept += " " + a.name + "=\"" + a.value + "\"";
      }
    }
    const OutlineFont* font = bold && fonts.bold ? fonts.bold.get() : fonts.regular.get();
    if (font == nullptr) {
      *error = "a design has text but no font was given";
      return false;
    }
    std::u32string words = DecodeUtf8(DecodeEntities(content));
    double width = font->TextWidth(words, size, spacing);
    if (anchor == "middle") x -= width / 2;
    if (anchor == "end") x -= width;
    out->append(svg, pos, open - pos);
    *out += "<path d=\"" + font->TextPath(words, x, y, size, spacing) + "\"" + kept + "/>";
    pos = close + 7;
  }
}

}  // namespace skinimages
