#pragma once
// Per-user data protection for secrets the programs keep in their files (the
// stored Wi-Fi keys), in place of the Windows user's data protection.
//
// A protected value is kProtectedPrefix followed by the base64 form of a
// random nonce and the libsodium secretbox of the secret. The box key is 32
// random bytes in the file "user-protect.key" of the platform's store folder
// (ShellFolders.h), made on the first protection, readable by the user only.
// A value without the prefix is not protected and reads as itself.
#include <string>

namespace plat::win {

constexpr const char* kProtectedPrefix = "hixdp1:";

// The key file's path.
std::string UserProtectionKeyPath();

// true when text has the protected form's prefix.
bool IsProtectedForm(const std::string& text);

// Protects secret for the current user; false (out empty) when no key could
// be made or read. The secret never appears in out.
bool ProtectForUser(const std::string& secret, std::string& out);

enum class UnprotectResult {
  Plain,        // no prefix: out is the text itself
  Unprotected,  // out is the secret
  Failed,       // protected but not readable (wrong key, tampered, no key file): out is empty
};

UnprotectResult UnprotectForUser(const std::string& stored, std::string& out);

}  // namespace plat::win
