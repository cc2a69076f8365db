#pragma once
// Loading the maker's libraries and finding the maker's programs. They live in
// the program's own folder and are always opened there by absolute path, never
// through the current folder or the loader's search path, so that a file
// planted in some other folder is never run.
#include <memory>
#include <string>

namespace plat::win {

using ModuleHandle = void*;

// The folder that holds the running program (no trailing slash).
std::string ProgramFolder();
// Replaces the program folder for this process (tests: the build's bin folder);
// an empty text goes back to the running program's own folder.
void SetProgramFolder(const std::string& folder);

// The file name on this platform of a library the Windows programs load by name:
// "Servlina" and "Strevo.dll" become "libServlina.so" and "libStrevo.so".
std::string ModuleFileName(const std::string& name);
// Absolute path of a file in the program folder.
std::string ProgramFilePath(const std::string& fileName);

// What actually opens libraries; tests put a fake in its place.
class ModuleBackend {
 public:
  virtual ~ModuleBackend() = default;
  // nullptr on failure.
  virtual ModuleHandle Open(const std::string& absolutePath) = 0;
  virtual void* Symbol(ModuleHandle module, const char* name) = 0;
  virtual void Close(ModuleHandle module) = 0;
};

// Replaces the backend for this process and returns the previous one (nullptr
// for the real loader); nullptr goes back to the real loader. A module keeps
// the backend that opened it until it is freed.
std::shared_ptr<ModuleBackend> SetModuleBackend(std::shared_ptr<ModuleBackend> backend);

// Loads a library of the maker by its Windows name from the program folder.
// nullptr on failure; LastModuleError then tells why.
ModuleHandle LoadLibrary(const std::string& name);
// The same from a folder the caller names (its program folder, as it knows
// it), still by absolute path; a relative folder is refused.
ModuleHandle LoadLibraryFromFolder(const std::string& folder, const std::string& name);
// An exported function by name, or nullptr.
void* GetProcAddress(ModuleHandle module, const char* name);
void FreeLibrary(ModuleHandle module);

// A number for the last failed load or lookup of the calling thread (the
// system error when there was one, else 1), 0 after a success.
int LastModuleError();
// The loader's own text for the last failure of the calling thread.
std::string LastModuleErrorText();

}  // namespace plat::win
