#pragma once
// The registry values the programs read and write, kept in a small file per
// root under the platform's store folder (ShellFolders.h):
// "registry-HKCU.ini" and "registry-HKLM.ini". A key is a section named by its
// path ("SOFTWARE\QUELT"), compared without letter case like registry keys;
// each value is one line "name=type:data" (sz or dword). The default value of
// a key is named "@". Files are owner-only; the store folder is made on the
// first write.
#include <cstdint>
#include <optional>
#include <string>

namespace plat::win {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The file that holds a root's keys.
std::string RegistryStorePath(RegistryRoot root);

bool RegistryKeyExists(RegistryRoot root, const std::wstring& key);
// Makes the key (no values); true when it exists afterwards.
bool RegistryCreateKey(RegistryRoot root, const std::wstring& key);
// Removes the key and its values (not its subkeys).
bool RegistryDeleteKey(RegistryRoot root, const std::wstring& key);

// nullopt when the key or the value is missing or of another type.
std::optional<std::wstring> RegistryGetString(RegistryRoot root, const std::wstring& key, const std::wstring& name);
std::optional<uint32_t> RegistryGetDword(RegistryRoot root, const std::wstring& key, const std::wstring& name);

// Write a value, making the key when it is missing.
bool RegistrySetString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                       const std::wstring& value);
bool RegistrySetDword(RegistryRoot root, const std::wstring& key, const std::wstring& name, uint32_t value);
bool RegistryDeleteValue(RegistryRoot root, const std::wstring& key, const std::wstring& name);

}  // namespace plat::win
