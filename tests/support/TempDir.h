#pragma once
// A temporary folder of a test's own, removed with everything in it at the end.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace hixtest {

class TempDir {
 public:
  // The folder is "/tmp/<prefix><separator>" and six random letters or digits.
  explicit TempDir(const std::string& prefix = "hix-test", const std::string& separator = "-") {
    std::string name = "/tmp/" + prefix + separator + "XXXXXX";
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // Writes the bytes to a file of that name in the folder; its path.
  std::string Save(const std::string& bytes, const std::string& name) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  // A file of pseudo-random bytes, the same for the same size and seed; its path.
  std::string MakeFile(const std::string& name, size_t size, unsigned seed) const {
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    return Save(data, name);
  }

 private:
  std::string path_;
};

// The whole file's bytes; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace hixtest
