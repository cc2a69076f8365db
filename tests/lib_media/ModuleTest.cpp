// Loading the maker's libraries by name from the program folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/win/Module.h"

namespace {

TEST(ModuleNames, WindowsNamesBecomeSharedObjectsOfTheProgramFolder) {
  struct Row {
    const char* name;
    const char* file;
  } rows[] = {{"Servlina", "libServlina.so"},
              {"Strevo.dll", "libStrevo.so"},
              {"Strevo.DLL", "libStrevo.so"},
              {"C:\\Program Files\\Norvu\\Pressel.dll", "libPressel.so"},
              {"../../evil/Pictrel", "libPictrel.so"}};
  for (const Row& row : rows) EXPECT_EQ(plat::win::ModuleFileName(row.name), row.file) << row.name;

  // By default the folder of the running program, whatever the current folder is.
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<size_t>(n));
  EXPECT_EQ(plat::win::ProgramFolder(), exe.substr(0, exe.rfind('/')));
  plat::win::SetProgramFolder("/opt/norvu/");
  EXPECT_EQ(plat::win::ProgramFilePath("Varir64.exe"), "/opt/norvu/Varir64.exe");
  plat::win::SetProgramFolder("");
}

TEST(ModuleLoading, RealLibraryFunctionsAndFailures) {
  const char* bin = getenv("HIX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  plat::win::SetProgramFolder(bin);
  plat::win::ModuleHandle module = plat::win::LoadLibrary("Servlina");
  ASSERT_NE(module, nullptr) << plat::win::LastModuleErrorText();
  EXPECT_EQ(0, plat::win::LastModuleError());
  EXPECT_NE(nullptr, plat::win::GetProcAddress(module, "SVLInit"));
  EXPECT_EQ(nullptr, plat::win::GetProcAddress(module, "NoSuchFunction"));
  EXPECT_NE(0, plat::win::LastModuleError());
  plat::win::FreeLibrary(module);

  EXPECT_EQ(nullptr, plat::win::LoadLibrary("NoSuchLibrary"));
  EXPECT_NE(0, plat::win::LastModuleError());
  EXPECT_FALSE(plat::win::LastModuleErrorText().empty());
  plat::win::SetProgramFolder("");
}

}  // namespace
