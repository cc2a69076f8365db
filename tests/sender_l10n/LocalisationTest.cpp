#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>

#include "../platform_win/TempHome.h"
#include "Localisation.h"
#include "StringTable.h"
#include "platform/win/Process.h"

namespace {

int RunTool(const std::string& program, const std::vector<std::string>& args) {
  plat::win::SpawnOptions options;
  options.newSession = false;
  auto child = plat::win::SpawnProcess(program, args, options);
  int code = -1;
  if (!child || !child.Wait(60000, &code)) return -1;
  return code;
}

// A German catalogue made with msgfmt from a small .po file of the test's own.
class Translation : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", "de", 1);
    base = home.Folder("program");
    std::string folder = home.Folder("program/Language/locale/de/LC_MESSAGES");
    std::ofstream po(home.Root() + "/test.po");
    po << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
       << "msgid \"Warning\"\nmsgstr \"Warnung\"\n\n"
       << "msgid \"Projecting!!\\nAre you sure you want to close this application?\"\n"
       << "msgstr \"Projektion l\xC3\xA4uft!!\\nWirklich schlie\xC3\x9F" "en?\"\n\n"
       << "msgid \"Connect to an Access Point\"\nmsgstr \"Mit einem Zugangspunkt verbinden\"\n";
    po.close();
    ASSERT_EQ(RunTool("msgfmt", {"-o", folder + "/HIX.mo", home.Root() + "/test.po"}), 0);
  }
  void TearDown() override {
    sender::UnbindGettext();
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
  }
  hixtest::TempHome home;
  std::string base;
};

TEST_F(Translation, TranslatesTableTextsAndLiterals) {
  ASSERT_TRUE(sender::LoadGettextLibrary());
  ASSERT_EQ(sender::BindGettext(base), 1);
  EXPECT_TRUE(sender::IsGettextBound());
  EXPECT_EQ(sender::TranslateResourceString(65292), L"Warnung");
  EXPECT_EQ(sender::TranslateResourceString(65305), L"Projektion l\u00e4uft!!\nWirklich schlie\u00dfen?");
  EXPECT_EQ(sender::TranslateText(L"Connect to an Access Point"), L"Mit einem Zugangspunkt verbinden");
  // Texts the catalogue lacks stay English.
  EXPECT_EQ(sender::TranslateResourceString(65291), L"Info");
  EXPECT_EQ(sender::TranslateText(L"Network Security"), L"Network Security");
  // No entry, no text: never the catalogue's header.
  EXPECT_EQ(sender::TranslateResourceString(1), L"");
  EXPECT_EQ(sender::TranslateText(L""), L"");
  // Each result is the caller's own.
  std::wstring first = sender::TranslateResourceString(65292);
  std::wstring second = sender::TranslateResourceString(65291);
  EXPECT_EQ(first, L"Warnung");
  EXPECT_EQ(second, L"Info");
}

TEST_F(Translation, WithoutACatalogueTheEnglishTextsComeBack) {
  ASSERT_TRUE(sender::LoadGettextLibrary());
  ASSERT_EQ(sender::BindGettext(home.Folder("elsewhere")), 1);
  EXPECT_EQ(sender::TranslateResourceString(65292), L"Warning");
  EXPECT_EQ(sender::TranslateText(L"Connect to an Access Point"), L"Connect to an Access Point");
  // A language without a catalogue, with the catalogue folder bound.
  sender::UnbindGettext();
  ::setenv("LANGUAGE", "fr", 1);
  ASSERT_TRUE(sender::LoadGettextLibrary());
  ASSERT_EQ(sender::BindGettext(base), 1);
  EXPECT_EQ(sender::TranslateResourceString(65292), L"Warning");
}

TEST_F(Translation, WithoutTheLibraryNothingIsBound) {
  EXPECT_FALSE(sender::LoadGettextLibrary("libno-such-intl.so.9"));
  EXPECT_EQ(sender::BindGettext(base), 0);
  EXPECT_FALSE(sender::IsGettextBound());
  EXPECT_EQ(sender::TranslateResourceString(65292), L"Warning");
  EXPECT_EQ(sender::TranslateText(L"Caf\u00e9"), L"Caf\u00e9");
  EXPECT_EQ(sender::TranslateResourceString(1), L"");
}

TEST_F(Translation, ALibraryWithOnlyGettextStaysBound) {
  ASSERT_TRUE(sender::LoadGettextLibrary(HIX_ONLY_GETTEXT_LIBRARY));
  EXPECT_EQ(sender::BindGettext(base), 0);
  EXPECT_TRUE(sender::IsGettextBound());
  EXPECT_EQ(sender::TranslateResourceString(65292), L"from the partial library");
  EXPECT_EQ(sender::TranslateText(L"Warning"), L"from the partial library");
}

// The catalogues that the build made from po/ are found beside the programs.
TEST_F(Translation, TheBuiltGermanCatalogueCoversTheTable) {
  const char* bin = std::getenv("HIX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(sender::LoadGettextLibrary());
  ASSERT_EQ(sender::BindGettext(bin), 1);
  EXPECT_EQ(sender::TranslateResourceString(65292), L"Warnung");
  EXPECT_EQ(sender::TranslateResourceString(65406), L"Gro\u00df");
  const char* source = std::getenv("HIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::string po = std::string(source) + "/po/HIX";
  // Every text of the template has its German text.
  EXPECT_EQ(RunTool("msgcmp", {po + "/de.po", po + "/HIX.pot"}), 0);
}

TEST(StringTable, TemplateFollowsTheTable) {
  const char* source = std::getenv("HIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(hixtest::ReadText(std::string(source) + "/po/HIX/HIX.pot"), StringTablePot())
      << "run: cmake --build build --target update-pot";
  for (size_t i = 1; i < kSenderStringTableSize; ++i) {
    EXPECT_LT(kSenderStringTable[i - 1].id, kSenderStringTable[i].id) << "the table must be in id order";
  }
  EXPECT_STREQ(LoadTableString(65292), "Warning");
  EXPECT_STREQ(LoadTableString(65408), "Small");
  EXPECT_EQ(LoadTableString(65293), nullptr);
}

TEST(TextConversion, CutsAndConversionsKeepWholeCharacters) {
  std::string text = std::string(1022, 'a') + "\xC3\xA9" + "b";  // "é" across byte 1023
  EXPECT_EQ(sender::CutUtf8(text, sender::kResourceStringBytes), std::string(1022, 'a'));
  EXPECT_EQ(sender::CutUtf8("short", 1023), "short");
  EXPECT_EQ(sender::WideToAnsi(std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"\u00e9"), "a?\xC3\xA9");
  EXPECT_EQ(sender::Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(sender::CatalogueFolder("/opt/norvu"), "/opt/norvu/Language/locale");
  EXPECT_EQ(sender::CatalogueFolder("/opt/norvu/"), "/opt/norvu/Language/locale");
}

}  // namespace
