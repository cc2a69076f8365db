#pragma once
// Files and folders as the programs use them: the shell's create-folder-with-
// parents call, a copy that never overwrites, whole-file reads, and a file
// replaced at once (temporary file in the same folder, then a rename).
#include <optional>
#include <string>
#include <sys/types.h>

namespace plat::win {

// Mode of the files and folders the programs make for the user: owner only.
constexpr mode_t kUserFileMode = 0600;
constexpr mode_t kUserFolderMode = 0700;

bool FileExists(const std::string& path);    // anything but a folder
bool FolderExists(const std::string& path);

// Creates the folder and every missing parent (new folders owner-only).
// true when the folder exists afterwards.
bool CreateFolderWithParents(const std::string& path);

// Copies a regular file; fails rather than overwrite an existing target.
// The copy is created with mode.
bool CopyFileNoOverwrite(const std::string& from, const std::string& to, mode_t mode = kUserFileMode);

bool DeleteFile(const std::string& path);

std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces path with data at once. A new file gets newMode; an existing file keeps its mode.
bool ReplaceFileContents(const std::string& path, const std::string& data, mode_t newMode = kUserFileMode);

std::string GetCurrentFolder();
bool SetCurrentFolder(const std::string& path);

// Joins a folder and a name with one slash.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace plat::win
