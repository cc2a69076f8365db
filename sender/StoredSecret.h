#pragma once
// The Wi-Fi keys the sender keeps in its files are stored protected for the
// user (platform data protection) and unprotected when read. A stored value
// that is not in the protected form is read as plain text, so files written
// without protection still work. Neither the key nor its stored form is ever
// logged; a warning names only the file key it came from.
#include <string>

class Logger;

namespace sender {

// The stored form of secret; empty (and a warning) when it cannot be
// protected, so that a key is never stored in the clear. An empty secret is
// stored as empty.
std::wstring ProtectSecret(const std::wstring& secret, Logger* logger, const char* keyName);

// The secret from its stored form; empty (and a warning) when a protected
// value does not unprotect.
std::wstring UnprotectSecret(const std::wstring& stored, Logger* logger, const char* keyName);

}  // namespace sender
