#include "ImageTable.h"

#include <cstdlib>
#include <sstream>

namespace skinimages {
namespace {

// Splits a line into words; a double-quoted part may hold blanks (the quotes
// go). A word starting with '#' ends the line (colours inside words stay).
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '#' && !inWord) break;
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoted = true;
    } else {
      word += c;
    }
  }
  if (quoted) {
    *error = "unclosed quote";
    return false;
  }
  if (inWord) words->push_back(word);
  return true;
}

std::vector<std::string> SplitFrames(const std::string& value) {
  std::vector<std::string> out;
  std::string part;
  for (char c : value) {
    if (c == '|') {
      out.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  out.push_back(part);
  return out;
}

bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != 0 || v < 0 || v > 1000000) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseKind(const std::string& text, ImageKind* kind) {
  if (text == "png") {
    *kind = ImageKind::Png;
  } else if (text == "bitmap") {
    *kind = ImageKind::Bitmap;
  } else if (text == "icon") {
    *kind = ImageKind::Icon;
  } else {
    return false;
  }
  return true;
}

using ParamSet = std::map<std::string, std::vector<std::string>>;

bool ParseParams(const std::vector<std::string>& words, size_t from, ParamSet* params, std::string* error) {
  for (size_t i = from; i < words.size(); ++i) {
    size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      *error = "expected key=value, got \"" + words[i] + "\"";
      return false;
    }
    (*params)[words[i].substr(0, eq)] = SplitFrames(words[i].substr(eq + 1));
  }
  return true;
}

std::string Fail(int line, const std::string& what) {
  std::ostringstream s;
  s << "line " << line << ": " << what;
  return s.str();
}

}  // namespace

const char* KindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Png: return "png";
    case ImageKind::Bitmap: return "bitmap";
    case ImageKind::Icon: return "icon";
  }
  return "?";
}

ParamList ImageRow::FrameParams(int frame) const {
  ParamList out;
  for (const auto& p : params) {
    const std::vector<std::string>& v = p.second;
    out[p.first] = v.size() == 1 ? v[0] : v[static_cast<size_t>(frame)];
  }
  out["width"] = std::to_string(FrameWidth());
  out["height"] = std::to_string(height);
  out["frame"] = std::to_string(frame);
  out["frames"] = std::to_string(frames);
  out["id"] = std::to_string(id);
  return out;
}

std::string ImageRow::Param(const std::string& name, const std::string& fallback) const {
  auto it = params.find(name);
  return it == params.end() || it->second.empty() ? fallback : it->second[0];
}

bool ParseImageTable(const std::string& text, ImageTable* table, std::string* error) {
  std::map<std::string, ParamSet> sets;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words;
    std::string why;
    if (!SplitWords(line, &words, &why)) {
      *error = Fail(number, why);
      return false;
    }
    if (words.empty()) continue;
    if (words[0] == "set") {
      if (words.size() < 2) {
        *error = Fail(number, "a set needs a name");
        return false;
      }
      ParamSet params;
      if (!ParseParams(words, 2, &params, &why)) {
        *error = Fail(number, why);
        return false;
      }
      sets[words[1]] = params;
      continue;
    }
    ImageRow row;
    row.line = number;
    size_t x = words.size() > 2 ? words[2].find('x') : std::string::npos;
    if (words.size() < 5 || !ParseInt(words[0], &row.id) || row.id == 0 || !ParseKind(words[1], &row.kind) ||
        x == std::string::npos || !ParseInt(words[2].substr(0, x), &row.width) ||
        !ParseInt(words[2].substr(x + 1), &row.height) || !ParseInt(words[3], &row.frames)) {
      *error = Fail(number, "expected: id kind WxH frames source [key=value ...]");
      return false;
    }
    if (row.frames < 1 || row.width < row.frames || row.height < 1 || row.width % row.frames != 0) {
      *error = Fail(number, "the strip width must be a positive multiple of the frame count");
      return false;
    }
    row.source = words[4];
    ParamSet own;
    if (!ParseParams(words, 5, &own, &why)) {
      *error = Fail(number, why);
      return false;
    }
    auto use = own.find("use");
    if (use != own.end()) {
      std::string names = use->second.empty() ? std::string() : use->second[0];
      std::istringstream list(names);
      std::string name;
      while (std::getline(list, name, ',')) {
        auto set = sets.find(name);
        if (set == sets.end()) {
          *error = Fail(number, "no set named \"" + name + "\"");
          return false;
        }
        for (const auto& p : set->second) row.params[p.first] = p.second;
      }
      own.erase(use);
    }
    for (const auto& p : own) row.params[p.first] = p.second;
    for (auto& p : row.params) {
      size_t n = p.second.size();
      if (row.frames == 1 && n > 1) {
        p.second.resize(1);  // a one-frame image is the first (normal) state
        continue;
      }
      if (n != 1 && n != static_cast<size_t>(row.frames)) {
        *error = Fail(number, "parameter \"" + p.first + "\" has " + std::to_string(n) + " values for " +
                                  std::to_string(row.frames) + " frames");
        return false;
      }
    }
    for (const ImageRow& other : table->rows) {
      if (other.id == row.id && other.kind == row.kind) {
        *error = Fail(number, "image " + std::to_string(row.id) + " appears twice");
        return false;
      }
    }
    table->rows.push_back(row);
  }
  return true;
}

}  // namespace skinimages
