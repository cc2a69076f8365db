// The registry store, the shell folders and the per-user data protection.
#include <gtest/gtest.h>

#include <thread>

#include "TempHome.h"
#include "platform/win/DataProtection.h"
#include "platform/win/Registry.h"
#include "platform/win/ShellFolders.h"

using namespace plat::win;

namespace {

TEST(ShellFolders, FollowTheXdgVariables) {
  hixtest::TempHome home;
  EXPECT_EQ(GetLocalAppDataFolder(), home.Data());
  EXPECT_EQ(GetUserConfigFolder(), home.Config());
  EXPECT_EQ(GetPlatformStoreFolder(), home.Config() + "/" + kPlatformStoreFolder);
  // Unset or relative values fall back to the home folder.
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(GetLocalAppDataFolder(), home.Root() + "/.local/share");
  EXPECT_EQ(GetUserConfigFolder(), home.Root() + "/.config");
}

TEST(ShellFolders, CreateFolderWithParentsIsOwnerOnly) {
  hixtest::TempHome home;
  std::string deep = home.Root() + "/a/b/c";
  ASSERT_TRUE(CreateFolderWithParents(deep));
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_EQ(hixtest::FileMode(home.Root() + "/a"), 0700u);
  EXPECT_EQ(hixtest::FileMode(deep), 0700u);
  EXPECT_TRUE(CreateFolderWithParents(deep));  // already there
  hixtest::WriteText(home.Root() + "/file", "x");
  EXPECT_FALSE(CreateFolderWithParents(home.Root() + "/file/sub"));
}

TEST(ShellFolders, CopyNeverOverwrites) {
  hixtest::TempHome home;
  hixtest::WriteText(home.Root() + "/from", "new");
  hixtest::WriteText(home.Root() + "/to", "old");
  EXPECT_FALSE(CopyFileNoOverwrite(home.Root() + "/from", home.Root() + "/to"));
  EXPECT_EQ(hixtest::ReadText(home.Root() + "/to"), "old");
  ASSERT_TRUE(CopyFileNoOverwrite(home.Root() + "/from", home.Root() + "/copy"));
  EXPECT_EQ(hixtest::ReadText(home.Root() + "/copy"), "new");
  EXPECT_EQ(hixtest::FileMode(home.Root() + "/copy"), 0600u);
  EXPECT_FALSE(CopyFileNoOverwrite(home.Root() + "/absent", home.Root() + "/copy2"));
}

TEST(Registry, KeepsStringsAndNumbersUnderTheConfigFolder) {
  hixtest::TempHome home;
  const std::wstring key = L"SOFTWARE\\QUELT";
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, key));
  EXPECT_FALSE(RegistryGetString(RegistryRoot::CurrentUser, key, L"LogPath"));

  const std::wstring awkward[] = {L"/home/u/Norvu_TV_Sender/", L" edge blanks ", L"two\nlines\r\n", L"back\\slash",
                                  L"", L"\u00e9cho =;[x]"};
  for (const std::wstring& value : awkward) {
    ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, key, L"LogPath", value));
    EXPECT_EQ(RegistryGetString(RegistryRoot::CurrentUser, L"software\\quelt\\", L"logpath"), value);
  }
  ASSERT_TRUE(RegistrySetDword(RegistryRoot::CurrentUser, L"Software\\QUELT\\Grabo", L"Overall", 4000000000u));
  EXPECT_EQ(RegistryGetDword(RegistryRoot::CurrentUser, L"Software\\QUELT\\Grabo", L"Overall"), 4000000000u);
  // A value read as the other type is missing.
  EXPECT_FALSE(RegistryGetDword(RegistryRoot::CurrentUser, key, L"LogPath"));
  EXPECT_FALSE(RegistryGetString(RegistryRoot::CurrentUser, L"Software\\QUELT\\Grabo", L"Overall"));
  // Roots are apart.
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, key));

  EXPECT_EQ(RegistryStorePath(RegistryRoot::CurrentUser), GetPlatformStoreFolder() + "/registry-HKCU.ini");
  EXPECT_EQ(hixtest::FileMode(RegistryStorePath(RegistryRoot::CurrentUser)), 0600u);
  EXPECT_EQ(hixtest::FileMode(GetPlatformStoreFolder()), 0700u);
}

TEST(Registry, KeysAreMadeAndDeleted) {
  hixtest::TempHome home;
  const std::wstring key = L"SOFTWARE\\QUELT\\Echolane";
  ASSERT_TRUE(RegistryCreateKey(RegistryRoot::CurrentUser, key));
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, key));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT"));
  ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, key, L"OutputDeviceName", L"Speakers"));
  ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, key, L"", L"default value"));
  EXPECT_EQ(RegistryGetString(RegistryRoot::CurrentUser, key, L""), L"default value");
  EXPECT_TRUE(RegistryDeleteValue(RegistryRoot::CurrentUser, key, L"OutputDeviceName"));
  EXPECT_FALSE(RegistryGetString(RegistryRoot::CurrentUser, key, L"OutputDeviceName"));
  EXPECT_FALSE(RegistryDeleteValue(RegistryRoot::CurrentUser, key, L"OutputDeviceName"));
  EXPECT_TRUE(RegistryDeleteKey(RegistryRoot::CurrentUser, key));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, key));
}

TEST(DataProtection, RoundTripsAndMakesAnOwnerOnlyKey) {
  hixtest::TempHome home;
  const std::string secret = "correct horse battery staple \xC3\xA9";
  std::string stored;
  ASSERT_TRUE(ProtectForUser(secret, stored));
  EXPECT_TRUE(IsProtectedForm(stored));
  EXPECT_EQ(stored.find("horse"), std::string::npos);
  EXPECT_EQ(hixtest::FileMode(UserProtectionKeyPath()), 0600u);
  EXPECT_EQ(hixtest::FileMode(GetPlatformStoreFolder()), 0700u);

  std::string back;
  EXPECT_EQ(UnprotectForUser(stored, back), UnprotectResult::Unprotected);
  EXPECT_EQ(back, secret);
  // The same secret twice gives two different forms (a fresh nonce each time).
  std::string again;
  ASSERT_TRUE(ProtectForUser(secret, again));
  EXPECT_NE(again, stored);
  // An empty secret is protected too.
  ASSERT_TRUE(ProtectForUser("", again));
  EXPECT_EQ(UnprotectForUser(again, back), UnprotectResult::Unprotected);
  EXPECT_EQ(back, "");
}

TEST(DataProtection, PlainTextReadsAsItself) {
  hixtest::TempHome home;
  std::string back;
  EXPECT_EQ(UnprotectForUser("plain-wpa-key", back), UnprotectResult::Plain);
  EXPECT_EQ(back, "plain-wpa-key");
  EXPECT_EQ(UnprotectForUser("", back), UnprotectResult::Plain);
  EXPECT_EQ(back, "");
}

TEST(DataProtection, TamperedOrForeignValuesReadAsEmpty) {
  hixtest::TempHome home;
  std::string stored;
  ASSERT_TRUE(ProtectForUser("secret-key", stored));
  std::string back = "junk";

  std::string flipped = stored;
  char& c = flipped[std::string(kProtectedPrefix).size() + 40];  // inside the MAC
  c = c == 'A' ? 'B' : 'A';
  EXPECT_EQ(UnprotectForUser(flipped, back), UnprotectResult::Failed);
  EXPECT_EQ(back, "");
  EXPECT_EQ(UnprotectForUser(stored.substr(0, stored.size() - 8), back), UnprotectResult::Failed);
  EXPECT_EQ(UnprotectForUser(std::string(kProtectedPrefix) + "not base64 !!", back), UnprotectResult::Failed);
  EXPECT_EQ(UnprotectForUser(kProtectedPrefix, back), UnprotectResult::Failed);

  // Another user's key (here: a new key) cannot read it.
  DeleteFile(UserProtectionKeyPath());
  std::string other;
  ASSERT_TRUE(ProtectForUser("x", other));
  EXPECT_EQ(UnprotectForUser(stored, back), UnprotectResult::Failed);
  EXPECT_EQ(back, "");
  // Nor can anyone without a key file.
  DeleteFile(UserProtectionKeyPath());
  EXPECT_EQ(UnprotectForUser(other, back), UnprotectResult::Failed);
}

TEST(DataProtection, ThreadsMakingTheFirstKeyAgree) {
  hixtest::TempHome home;
  constexpr int kThreads = 8;
  std::vector<std::string> stored(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&stored, t] { ProtectForUser("key" + std::to_string(t), stored[t]); });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string back;
    EXPECT_EQ(UnprotectForUser(stored[t], back), UnprotectResult::Unprotected);
    EXPECT_EQ(back, "key" + std::to_string(t));
  }
}

}  // namespace
