#include "SvgTemplate.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace skinimages {
namespace {

constexpr int kMaxDepth = 12;  // nested values and includes

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

std::string FormatNumber(double v) {
  if (std::fabs(v - std::round(v)) < 1e-9) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", std::round(v));
    return buf;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Recursive descent over + - * / ( ) with numbers and numeric parameters.
class Arithmetic {
 public:
  Arithmetic(const std::string& text, const ParamList& params) : s_(text), params_(params) {}

  bool Evaluate(double* value, std::string* error) {
    bool ok = Sum(value) && (Skip(), pos_ == s_.size());
    if (!ok) *error = error_.empty() ? "cannot read \"" + s_ + "\"" : error_;
    return ok;
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool Eat(char c) {
    Skip();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Sum(double* v) {
    if (!Product(v)) return false;
    for (;;) {
      double r = 0;
      if (Eat('+')) {
        if (!Product(&r)) return false;
        *v += r;
      } else if (Eat('-')) {
        if (!Product(&r)) return false;
        *v -= r;
      } else {
        return true;
      }
    }
  }
  bool Product(double* v) {
    if (!Unary(v)) return false;
    for (;;) {
      double r = 0;
      if (Eat('*')) {
        if (!Unary(&r)) return false;
        *v *= r;
      } else if (Eat('/')) {
        if (!Unary(&r)) return false;
        if (r == 0) {
          error_ = "division by zero in \"" + s_ + "\"";
          return false;
        }
        *v /= r;
      } else {
        return true;
      }
    }
  }
  bool Unary(double* v) {
    if (Eat('-')) {
      if (!Unary(v)) return false;
      *v = -*v;
      return true;
    }
    return Atom(v);
  }
  bool Atom(double* v) {
    Skip();
    if (Eat('(')) return Sum(v) && Eat(')');
    if (pos_ >= s_.size()) return false;
    char c = s_[pos_];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      const char* start = s_.c_str() + pos_;
      char* end = nullptr;
      *v = std::strtod(start, &end);
      pos_ += static_cast<size_t>(end - start);
      return end != start;
    }
    size_t from = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    std::string name = s_.substr(from, pos_ - from);
    if (name.empty()) return false;
    if (name == "min" || name == "max") {
      double a = 0, b = 0;
      if (!Eat('(') || !Sum(&a) || !Eat(',') || !Sum(&b) || !Eat(')')) return false;
      *v = name == "min" ? std::fmin(a, b) : std::fmax(a, b);
      return true;
    }
    auto it = params_.find(name);
    if (it == params_.end()) {
      error_ = "unknown parameter \"" + name + "\"";
      return false;
    }
    const char* start = it->second.c_str();
    char* end = nullptr;
    *v = std::strtod(start, &end);
    if (end == start || *end != 0) {
      error_ = "parameter \"" + name + "\" is not a number: \"" + it->second + "\"";
      return false;
    }
    return true;
  }

  std::string s_;
  const ParamList& params_;
  size_t pos_ = 0;
  std::string error_;
};

bool Expand(const std::string& text, const ParamList& params, const std::string& folder, int depth,
            std::string* out, std::string* error);

bool Include(const std::string& file, const ParamList& params, const std::string& folder, int depth,
             std::string* out, std::string* error) {
  std::string svg;
  if (!ReadTextFile(folder + "/" + file, &svg)) {
    *error = "cannot read " + folder + "/" + file;
    return false;
  }
  return Expand(SvgBody(svg), params, folder, depth + 1, out, error);
}

bool Substitute(const std::string& expr, const ParamList& params, const std::string& folder, int depth,
                std::string* out, std::string* error) {
  if (!expr.empty() && expr[0] == '@') return Include(Trim(expr.substr(1)), params, folder, depth, out, error);
  if (IsIdentifier(expr)) {
    auto it = params.find(expr);
    if (it == params.end()) {
      *error = "unknown parameter \"" + expr + "\"";
      return false;
    }
    const std::string& value = it->second;
    if (!value.empty() && value[0] == '@') return Include(value.substr(1), params, folder, depth, out, error);
    return Expand(value, params, folder, depth + 1, out, error);
  }
  double v = 0;
  if (!Arithmetic(expr, params).Evaluate(&v, error)) return false;
  *out += FormatNumber(v);
  return true;
}

bool Expand(const std::string& text, const ParamList& params, const std::string& folder, int depth,
            std::string* out, std::string* error) {
  if (depth > kMaxDepth) {
    *error = "parameters or includes nest too deep (a value that names itself?)";
    return false;
  }
  size_t pos = 0;
  for (;;) {
    size_t open = text.find("{{", pos);
    if (open == std::string::npos) {
      out->append(text, pos, std::string::npos);
      return true;
    }
    size_t close = text.find("}}", open + 2);
    if (close == std::string::npos) {
      *error = "\"{{\" without \"}}\"";
      return false;
    }
    out->append(text, pos, open - pos);
    if (!Substitute(Trim(text.substr(open + 2, close - open - 2)), params, folder, depth, out, error)) return false;
    pos = close + 2;
  }
}

}  // namespace

bool ReadTextFile(const std::string& path, std::string* text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  text->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

std::string SvgBody(const std::string& svg) {
  size_t open = svg.find("<svg");
  if (open == std::string::npos) return svg;
  size_t startEnd = svg.find('>', open);
  size_t close = svg.rfind("</svg>");
  if (startEnd == std::string::npos || close == std::string::npos || close < startEnd) return svg;
  return svg.substr(startEnd + 1, close - startEnd - 1);
}

bool CheckRasterisable(const std::string& svg, std::string* error) {
  static const char* const kIgnored[] = {"<use", "<clipPath", "<mask", "<filter", "<image", "<pattern",
                                         "<symbol", "<tspan", "<textPath", "<foreignObject", "<marker"};
  for (const char* tag : kIgnored) {
    size_t at = svg.find(tag);
    size_t n = std::char_traits<char>::length(tag);
    if (at != std::string::npos && at + n < svg.size() &&
        (std::isspace(static_cast<unsigned char>(svg[at + n])) || svg[at + n] == '>' || svg[at + n] == '/')) {
      *error = std::string("the rasteriser does not draw ") + (tag + 1) + " elements";
      return false;
    }
  }
  static const char* const kCoordinates[] = {"x1", "y1", "x2", "y2", "cx", "cy", "r", "fx", "fy"};
  for (const char* kind : {"<linearGradient", "<radialGradient"}) {
    for (size_t at = svg.find(kind); at != std::string::npos; at = svg.find(kind, at + 1)) {
      size_t end = svg.find('>', at);
      std::string tag = svg.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (tag.find("userSpaceOnUse") != std::string::npos) continue;
      for (const char* name : kCoordinates) {
        std::string key = std::string(" ") + name + "=\"";
        size_t v = tag.find(key);
        if (v == std::string::npos) continue;
        size_t close = tag.find('"', v + key.size());
        if (close != std::string::npos && close > v + key.size() && tag[close - 1] != '%') {
          *error = "gradient coordinate " + std::string(name) + " must be a percentage: " + tag;
          return false;
        }
      }
    }
  }
  return true;
}

bool ExpandTemplate(const std::string& text, const ParamList& params, const std::string& folder, std::string* out,
                    std::string* error) {
  out->clear();
  return Expand(text, params, folder, 0, out, error);
}

}  // namespace skinimages
