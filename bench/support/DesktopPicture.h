#pragma once
// Desktop-like pictures for the image benchmarks, in 32-bit B G R X rows: a
// photo wallpaper, an editor full of text, a terminal, a photo viewer and a
// taskbar. JPEG codes them at about the size it codes a real desktop (a few
// hundred kilobytes for 1920 x 1080 at quality 85), so that figures measured
// on them hold for real screens. Everything is computed from a seed; nothing
// is read from a file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace benchpic {

inline uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

struct Canvas {
  uint8_t* p;
  int w, h;
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* q = p + (size_t(y) * w + x) * 4;
    q[0] = b;
    q[1] = g;
    q[2] = r;
    q[3] = 0;
  }
  void Fill(int x, int y, int fw, int fh, uint8_t r, uint8_t g, uint8_t b) {
    for (int yy = std::max(0, y); yy < std::min(h, y + fh); ++yy)
      for (int xx = std::max(0, x); xx < std::min(w, x + fw); ++xx) Put(xx, yy, r, g, b);
  }
  // Blends colour c over the pixel with coverage a (0..255).
  void Blend(int x, int y, const uint8_t c[3], int a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    uint8_t* q = p + (size_t(y) * w + x) * 4;
    q[2] = uint8_t((c[0] * a + q[2] * (255 - a)) / 255);
    q[1] = uint8_t((c[1] * a + q[1] * (255 - a)) / 255);
    q[0] = uint8_t((c[2] * a + q[0] * (255 - a)) / 255);
  }
};

// Smooth value noise in 0..1.
inline double Noise(double x, double y, uint32_t seed) {
  const int xi = int(std::floor(x)), yi = int(std::floor(y));
  const double fx = x - xi, fy = y - yi;
  auto v = [&](int a, int b) { return double(Hash(uint32_t(a) * 73856093U ^ uint32_t(b) * 19349663U ^ seed) & 0xFFFF) / 65535.0; };
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = v(xi, yi) + (v(xi + 1, yi) - v(xi, yi)) * sx;
  const double bottom = v(xi, yi + 1) + (v(xi + 1, yi + 1) - v(xi, yi + 1)) * sx;
  return top + (bottom - top) * sy;
}

inline double Octaves(double x, double y, uint32_t seed, int n) {
  double sum = 0, amp = 0.5, f = 1;
  for (int i = 0; i < n; ++i) {
    sum += amp * Noise(x * f, y * f, seed + uint32_t(i) * 977);
    amp *= 0.5;
    f *= 2;
  }
  return sum;
}

// A photo: hills under a sky, with foliage-like texture and sensor grain.
inline void Photo(Canvas c, int x0, int y0, int w, int h, uint32_t seed) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / 90.0, v = double(y) / 90.0;
      const double horizon = 0.45 + 0.18 * (Octaves(u * 0.5, 0.3, seed, 3) - 0.5);
      const double t = double(y) / h;
      double r, g, b;
      if (t < horizon) {
        const double cloud = Octaves(u * 0.8, v * 1.6, seed + 5, 5);
        r = 120 + 90 * t + 80 * cloud;
        g = 160 + 60 * t + 70 * cloud;
        b = 230 - 20 * t + 25 * cloud;
      } else {
        const double leaf = Octaves(u * 3, v * 3, seed + 11, 5);
        const double shade = Octaves(u * 0.7, v * 0.7, seed + 23, 3);
        r = 40 + 120 * leaf * shade + 40 * (t - horizon);
        g = 70 + 140 * leaf + 30 * shade;
        b = 30 + 60 * leaf * (1 - shade);
      }
      const int grain = int(Hash(uint32_t(x) * 2654435761U ^ uint32_t(y) * 40503U ^ seed) % 5) - 2;
      c.Put(x0 + x, y0 + y, uint8_t(std::clamp(int(r) + grain, 0, 255)), uint8_t(std::clamp(int(g) + grain, 0, 255)),
            uint8_t(std::clamp(int(b) + grain, 0, 255)));
    }
}

// An 8 x 16 glyph cell, anti-aliased: a few strokes picked by the character.
struct Glyphs {
  std::array<std::array<uint8_t, 8 * 16>, 96> cells{};
  Glyphs() {
    for (int ch = 33; ch < 127; ++ch) {
      std::array<uint8_t, 8 * 16>& g = cells[size_t(ch - 32)];
      const uint32_t k = Hash(uint32_t(ch) * 7919U);
      const bool tall = (k & 1) != 0, descender = (k & 2) != 0;
      const double top = tall ? 2.5 : 5.5, bottom = descender ? 14.5 : 12.5;
      // Super-sampled 4 x 4 per pixel.
      for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 8; ++px) {
          int hits = 0;
          for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx) {
              const double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
              bool in = false;
              if (k & 4) in = in || (std::fabs(x - 1.8) < 0.65 && y > top && y < 12.5);
              if (k & 8) in = in || (std::fabs(x - 5.8) < 0.65 && y > 5.5 && y < bottom);
              if (k & 16) in = in || (std::fabs(y - 5.8) < 0.6 && x > 1.2 && x < 6.5);
              if (k & 32) in = in || (std::fabs(y - 12) < 0.6 && x > 1.2 && x < 6.5);
              if (k & 64) {
                const double dx = (x - 3.8) / 2.6, dy = (y - 9.2) / 3.3;
                in = in || std::fabs(std::sqrt(dx * dx + dy * dy) - 1) < 0.25;
              }
              if (k & 128) in = in || (std::fabs((x - 1.2) - (y - top) * 0.5) < 0.6 && y > top && y < 12.5);
              if ((k & 0x3FC) == 0) in = in || (std::fabs(x - 3.8) < 0.7 && y > 5 && y < 12.5);
              hits += in ? 1 : 0;
            }
          g[size_t(py * 8 + px)] = uint8_t(hits * 255 / 16);
        }
    }
  }
  void Draw(Canvas c, int x, int y, char ch, const uint8_t colour[3]) const {
    if (ch < 33 || ch > 126) return;
    const std::array<uint8_t, 8 * 16>& g = cells[size_t(ch - 32)];
    for (int py = 0; py < 16; ++py)
      for (int px = 0; px < 8; ++px) c.Blend(x + px, y + py, colour, g[size_t(py * 8 + px)]);
  }
};

inline const Glyphs& TheGlyphs() {
  static const Glyphs glyphs;
  return glyphs;
}

// A line of code-like text: words of a few letters, some coloured.
inline void TextLine(Canvas c, int x, int y, int columns, uint32_t seed, bool dark, bool full = false) {
  static const uint8_t kInk[4][3] = {{30, 30, 30}, {20, 60, 170}, {150, 30, 40}, {20, 120, 50}};
  static const uint8_t kLight[4][3] = {{205, 205, 205}, {120, 200, 120}, {230, 200, 110}, {120, 170, 240}};
  const int indent = full ? 0 : int(Hash(seed) % 6) * 2;
  const int length = full ? columns : columns / 3 + int(Hash(seed + 1) % uint32_t(std::max(1, columns * 2 / 3)));
  int col = indent;
  uint32_t word = 0;
  while (col < std::min(columns, length)) {
    const uint32_t hw = Hash(seed * 131U + word++);
    const int letters = 2 + int(hw % 9);
    const uint8_t* ink = dark ? kLight[(hw >> 8) % 4] : kInk[(hw >> 8) % 4];
    for (int i = 0; i < letters && col < columns; ++i, ++col)
      TheGlyphs().Draw(c, x + col * 8, y, char(33 + Hash(hw + uint32_t(i)) % 94), ink);
    ++col;
  }
}

inline void TitleBar(Canvas c, int x, int y, int w, uint32_t seed, bool active) {
  c.Fill(x, y, w, 28, active ? 52 : 200, active ? 96 : 200, active ? 160 : 205);
  const uint8_t white[3] = {250, 250, 250};
  for (int i = 0; i < 18; ++i) TheGlyphs().Draw(c, x + 12 + i * 8, y + 6, char(65 + Hash(seed + uint32_t(i)) % 26), white);
  for (int b = 0; b < 3; ++b) c.Fill(x + w - 28 * (b + 1), y + 6, 16, 16, 230, 230, 230);
}

// Editor, terminal and photo viewer, in frame coordinates of a 1920 x 1080
// desktop (smaller pictures show the top-left part of it).
struct Layout {
  static constexpr int kTaskbar = 40;
  int editX = 40, editY = 40, editW = 1100, editH = 760;
  int termX = 1180, termY = 70, termW = 700, termH = 500;
  int photoX = 1200, photoY = 600, photoW = 640, photoH = 400;
  int EditRows() const { return (editH - 36) / 16; }
  int EditColumns() const { return (editW - 16) / 8; }
  int TermRows() const { return (termH - 36) / 16; }
  int TermColumns() const { return (termW - 16) / 8; }
};

// The editor's body, showing lines from `first` on.
inline void EditorBody(Canvas c, const Layout& l, int first) {
  c.Fill(l.editX, l.editY + 28, l.editW, l.editH - 28, 255, 255, 255);
  c.Fill(l.editX, l.editY + 28, 44, l.editH - 28, 240, 240, 240);
  const uint8_t grey[3] = {150, 150, 150};
  for (int r = 0; r < l.EditRows(); ++r) {
    const int line = first + r, y = l.editY + 32 + r * 16;
    for (int d = 0, n = line + 1; d < 4 && n > 0; ++d, n /= 10)
      TheGlyphs().Draw(c, l.editX + 30 - d * 8, y, char('0' + n % 10), grey);
    if (Hash(uint32_t(line) * 3U + 1) % 7 != 0)
      TextLine(c, l.editX + 50, y, l.EditColumns() - 6, uint32_t(line) * 2654435761U, false);
  }
}

// The terminal's body, showing output lines from `first` on.
inline void TerminalBody(Canvas c, const Layout& l, int first) {
  c.Fill(l.termX, l.termY + 28, l.termW, l.termH - 28, 28, 28, 30);
  for (int r = 0; r < l.TermRows(); ++r)
    TextLine(c, l.termX + 8, l.termY + 32 + r * 16, l.TermColumns(), uint32_t(first + r) * 40503U + 7, true);
}

inline void Taskbar(Canvas c, uint32_t seed) {
  const int y = c.h - Layout::kTaskbar;
  c.Fill(0, y, c.w, Layout::kTaskbar, 32, 36, 40);
  for (int i = 0; i < 12; ++i) {
    const uint32_t k = Hash(uint32_t(i) + 99);
    for (int yy = 0; yy < 28; ++yy)
      for (int xx = 0; xx < 28; ++xx)
        c.Put(12 + i * 44 + xx, y + 6 + yy, uint8_t((k & 0xFF) * (28 + yy) / 56), uint8_t(((k >> 8) & 0xFF) * (28 + xx) / 56),
              uint8_t((k >> 16) & 0xFF));
  }
  const uint8_t white[3] = {235, 235, 235};
  for (int i = 0; i < 5; ++i) TheGlyphs().Draw(c, c.w - 60 + i * 8, y + 12, char('0' + Hash(seed + uint32_t(i)) % 10), white);
}

// The whole desktop. `scroll` moves the editor's and the terminal's text,
// `photo` picks the viewer's picture.
inline void Desktop(uint8_t* bgrx, int w, int h, int scroll = 0, int photo = 0) {
  Canvas c{bgrx, w, h};
  Photo(c, 0, 0, w, h - Layout::kTaskbar, 4242);
  const Layout l;
  TitleBar(c, l.editX, l.editY, l.editW, 11, true);
  EditorBody(c, l, scroll);
  TitleBar(c, l.termX, l.termY, l.termW, 12, false);
  TerminalBody(c, l, scroll * 3);
  TitleBar(c, l.photoX, l.photoY, l.photoW, 13, false);
  Photo(c, l.photoX, l.photoY + 28, l.photoW, l.photoH - 28, uint32_t(photo) * 31U + 1);
  Taskbar(c, uint32_t(scroll));
}

// One line of black text on white, w x 16, as B G R X rows.
inline std::vector<uint8_t> TextStrip(int w, uint32_t seed) {
  std::vector<uint8_t> px(size_t(w) * 16 * 4, 255);
  Canvas c{px.data(), w, 16};
  TextLine(c, 0, 0, w / 8, seed, false, true);
  return px;
}

}  // namespace benchpic
