#include "platform/win/ServiceScript.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plat::win {

std::vector<std::string> SplitScriptWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

std::vector<std::string> ServiceScriptLinesOf(const std::string& text, const std::string& layer) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, layer.size(), layer) != 0) continue;
    size_t after = start + layer.size();
    if (after < line.size() && line[after] != ' ' && line[after] != '\t') continue;
    size_t rest = line.find_first_not_of(" \t", after);
    lines.push_back(rest == std::string::npos ? std::string() : line.substr(rest));
  }
  return lines;
}

std::optional<std::vector<std::string>> ServiceScriptLines(const std::string& layer) {
  const char* path = std::getenv(kServiceScriptVariable);
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::vector<std::string>();
  std::stringstream text;
  text << in.rdbuf();
  return ServiceScriptLinesOf(text.str(), layer);
}

std::optional<std::vector<std::string>> ScriptedServiceLines(const std::string& layer, const std::string& realWord) {
  auto lines = ServiceScriptLines(layer);
  if (!lines) return std::nullopt;
  for (const std::string& line : *lines) {
    if (line == realWord) return std::nullopt;
  }
  return lines;
}

}  // namespace plat::win
