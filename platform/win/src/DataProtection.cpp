#include "platform/win/DataProtection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win/FileSystem.h"
#include "platform/win/ShellFolders.h"

namespace plat::win {

namespace {

constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

// Holds the box key and wipes it when done.
struct BoxKey {
  unsigned char bytes[kKeyBytes];
  BoxKey() { std::memset(bytes, 0, sizeof bytes); }
  ~BoxKey() { sodium_memzero(bytes, sizeof bytes); }
  BoxKey(const BoxKey&) = delete;
  BoxKey& operator=(const BoxKey&) = delete;
};

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads the key file: a regular file of exactly kKeyBytes bytes owned by the user.
bool ReadKey(const std::string& path, BoxKey& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_size == static_cast<off_t>(kKeyBytes);
  size_t got = 0;
  while (ok && got < kKeyBytes) {
    ssize_t n = ::read(fd, key.bytes + got, kKeyBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Makes the key file once: the new key is written to a private temporary file
// and linked into place, so that two makers never both win and nobody reads a
// half-written key.
bool MakeKey(const std::string& path) {
  if (!CreateFolderWithParents(GetPlatformStoreFolder())) return false;
  std::string pattern = path + ".newXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // 0600
  if (fd < 0) return false;
  BoxKey fresh;
  crypto_secretbox_keygen(fresh.bytes);
  bool ok = ::fchmod(fd, kUserFileMode) == 0;
  size_t put = 0;
  while (ok && put < kKeyBytes) {
    ssize_t n = ::write(fd, fresh.bytes + put, kKeyBytes - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    put += static_cast<size_t>(n);
  }
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // link() fails when another maker was first; its key is then the key.
  if (ok && ::link(name.data(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(name.data());
  return ok;
}

}  // namespace

std::string UserProtectionKeyPath() { return JoinPath(GetPlatformStoreFolder(), "user-protect.key"); }

bool IsProtectedForm(const std::string& text) { return text.compare(0, std::strlen(kProtectedPrefix), kProtectedPrefix) == 0; }

bool ProtectForUser(const std::string& secret, std::string& out) {
  out.clear();
  if (!SodiumReady()) return false;
  const std::string path = UserProtectionKeyPath();
  BoxKey key;
  if (!ReadKey(path, key)) {
    if (!MakeKey(path) || !ReadKey(path, key)) return false;
  }
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  if (crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                            reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nonce,
                            key.bytes) != 0) {
    return false;
  }
  std::vector<char> text(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant));
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), kBase64Variant);
  out = std::string(kProtectedPrefix) + text.data();
  return true;
}

UnprotectResult UnprotectForUser(const std::string& stored, std::string& out) {
  out.clear();
  if (!IsProtectedForm(stored)) {
    out = stored;
    return UnprotectResult::Plain;
  }
  if (!SodiumReady()) return UnprotectResult::Failed;
  const std::string body = stored.substr(std::strlen(kProtectedPrefix));
  std::vector<unsigned char> sealed(body.size() + 1);
  size_t sealedSize = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), body.data(), body.size(), nullptr, &sealedSize, nullptr,
                        kBase64Variant) != 0 ||
      sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return UnprotectResult::Failed;
  }
  BoxKey key;
  if (!ReadKey(UserProtectionKeyPath(), key)) return UnprotectResult::Failed;
  const size_t boxSize = sealedSize - crypto_secretbox_NONCEBYTES;
  std::vector<unsigned char> plain(boxSize - crypto_secretbox_MACBYTES + 1);
  if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES, boxSize, sealed.data(),
                                 key.bytes) != 0) {
    sodium_memzero(plain.data(), plain.size());
    return UnprotectResult::Failed;
  }
  out.assign(reinterpret_cast<const char*>(plain.data()), boxSize - crypto_secretbox_MACBYTES);
  sodium_memzero(plain.data(), plain.size());
  return UnprotectResult::Unprotected;
}

}  // namespace plat::win
