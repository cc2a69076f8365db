#include <gtest/gtest.h>

#include <thread>

#include "TempHome.h"
#include "platform/win/Profile.h"
#include "platform/win/Text.h"

using namespace plat::win;

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  std::string Path(const char* name = "test.ini") { return home.Folder("ini") + "/" + name; }
  std::wstring WPath(const char* name = "test.ini") { return ToWide(Path(name)); }
  hixtest::TempHome home;
};

struct ReadCase {
  const char* text;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: the default comes back
};

TEST_F(ProfileFile, ReadsByTheWindowsRules) {
  const ReadCase cases[] = {
      {"[Main]\nKey=value\n", "Main", "Key", "value"},
      {"[Main]\nKey=value\n", "MAIN", "kEY", "value"},               // names without letter case
      {"[Main]\nKey=\n", "Main", "Key", ""},                        // empty is not missing
      {"[Main]\nOther=1\n", "Main", "Key", nullptr},                // missing key
      {"[Other]\nKey=1\n", "Main", "Key", nullptr},                 // missing section
      {"[Main]\n  Key  =  spaced value  \n", "Main", "Key", "spaced value"},
      {"[Main]\r\nKey=crlf\r\n", "Main", "Key", "crlf"},
      {"\xEF\xBB\xBF[Main]\nKey=bom\n", "Main", "Key", "bom"},
      {"[Main]\nKey=a=b\n", "Main", "Key", "a=b"},                   // the first "=" splits
      {"[Main]\n;Key=comment\n", "Main", "Key", nullptr},
      {"[Main]\nKey=first\nKey=second\n", "Main", "Key", "first"},
      {"[Main]\nKey=first\n[Main]\nKey=second\n", "Main", "Key", "first"},
      {"[ Main ]\nKey=trimmed section\n", "Main", "Key", "trimmed section"},
      {"Key=before any section\n[Main]\n", "Main", "Key", nullptr},
      {"[Main]\nKey=\"quoted\"\n", "Main", "Key", "\"quoted\""},      // quotes are kept
  };
  for (const ReadCase& c : cases) {
    hixtest::WriteText(Path(), c.text);
    std::string got = GetPrivateProfileStringA(c.section, c.key, "DEFAULT", Path(), 1024);
    EXPECT_EQ(got, c.expected ? c.expected : "DEFAULT") << "file: " << c.text;
  }
}

TEST_F(ProfileFile, MissingFileGivesTheDefault) {
  EXPECT_EQ(GetPrivateProfileString(L"Main", L"Key", L"dflt", WPath("none.ini"), 1024), L"dflt");
  EXPECT_TRUE(GetPrivateProfileSectionNames(WPath("none.ini")).empty());
}

TEST_F(ProfileFile, CutsAtTheBufferSize) {
  std::string longValue(2000, 'x');
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", longValue, Path()));
  EXPECT_EQ(GetPrivateProfileString(L"Main", L"Key", L"", WPath(), 1024).size(), 1023u);
  EXPECT_EQ(GetPrivateProfileString(L"Main", L"Missing", std::wstring(1500, L'd'), WPath(), 1024).size(), 1023u);
  // The narrow form counts bytes but keeps whole characters: "é" is two bytes.
  std::string accents;
  for (int i = 0; i < 10; ++i) accents += "\xC3\xA9";
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Accents", accents, Path()));
  EXPECT_EQ(GetPrivateProfileStringA("Main", "Accents", "", Path(), 6), "\xC3\xA9\xC3\xA9");  // 5 bytes allowed
  EXPECT_EQ(GetPrivateProfileString(L"Main", L"Accents", L"", WPath(), 6), L"\u00e9\u00e9\u00e9\u00e9\u00e9");
}

TEST_F(ProfileFile, FirstWriteMakesTheFileForTheOwnerOnly) {
  ASSERT_TRUE(WritePrivateProfileString(L"Main", L"Key", L"v", WPath()));
  EXPECT_EQ(hixtest::FileMode(Path()), 0600u);
  EXPECT_EQ(hixtest::ReadText(Path()), "[Main]\nKey=v\n");
  // An existing file keeps its mode.
  ::chmod(Path().c_str(), 0640);
  ASSERT_TRUE(WritePrivateProfileString(L"Main", L"Key", L"w", WPath()));
  EXPECT_EQ(hixtest::FileMode(Path()), 0640u);
  // No folder, no file.
  EXPECT_FALSE(WritePrivateProfileString(L"Main", L"Key", L"v", ToWide(home.Root() + "/missing/x.ini")));
}

TEST_F(ProfileFile, WritesInPlaceAndKeepsTheRest) {
  hixtest::WriteText(Path(), "; settings\n[One]\nA=1\n\n[Two]\nb=2\n");
  ASSERT_TRUE(WritePrivateProfileStringA("one", "a", "changed", Path()));
  ASSERT_TRUE(WritePrivateProfileStringA("One", "New", "n", Path()));
  ASSERT_TRUE(WritePrivateProfileStringA("Three", "c", "3", Path()));
  EXPECT_EQ(hixtest::ReadText(Path()), "; settings\n[One]\nA=changed\nNew=n\n\n[Two]\nb=2\n[Three]\nc=3\n");
}

TEST_F(ProfileFile, DeletesKeysAndSections) {
  hixtest::WriteText(Path(), "[One]\nA=1\nB=2\n[Two]\nC=3\n[one]\nD=4\n");
  ASSERT_TRUE(DeletePrivateProfileKey(L"ONE", L"a", WPath()));
  EXPECT_EQ(GetPrivateProfileStringA("One", "A", "gone", Path(), 1024), "gone");
  EXPECT_EQ(GetPrivateProfileStringA("One", "B", "", Path(), 1024), "2");
  ASSERT_TRUE(DeletePrivateProfileSection(L"One", WPath()));
  EXPECT_EQ(hixtest::ReadText(Path()), "[Two]\nC=3\n");  // every section of that name
  std::vector<std::wstring> names = GetPrivateProfileSectionNames(WPath());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], L"Two");
}

TEST_F(ProfileFile, RefusesWritesThatWouldBreakTheLayout) {
  hixtest::WriteText(Path(), "[Main]\nKey=safe\n");
  // A value with a line break would add keys or sections of its own.
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "Key", "x\n[Main]\nLogFile=/tmp/evil", Path()));
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "Key", "x\rLogFile=y", Path()));
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "K=ey", "v", Path()));
  EXPECT_FALSE(WritePrivateProfileStringA("Ma]in", "Key", "v", Path()));
  EXPECT_FALSE(WritePrivateProfileStringA("", "Key", "v", Path()));
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "", "v", Path()));
  EXPECT_FALSE(WritePrivateProfileStringA("Main", ";Key", "v", Path()));
  EXPECT_EQ(hixtest::ReadText(Path()), "[Main]\nKey=safe\n");
}

TEST_F(ProfileFile, ThreadsWritingOneFileLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kKeys = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int k = 0; k < kKeys; ++k) {
        std::wstring key = L"T" + std::to_wstring(t) + L"K" + std::to_wstring(k);
        WritePrivateProfileString(L"Main", key, std::to_wstring(t * 1000 + k), WPath());
        GetPrivateProfileString(L"Main", key, L"", WPath(), 1024);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      std::wstring key = L"T" + std::to_wstring(t) + L"K" + std::to_wstring(k);
      EXPECT_EQ(GetPrivateProfileString(L"Main", key, L"", WPath(), 1024), std::to_wstring(t * 1000 + k));
    }
  }
}

// What we write, Python's configparser reads the same; and the other way round.
TEST_F(ProfileFile, AgreesWithConfigparser) {
  ASSERT_TRUE(WritePrivateProfileString(L"Dupleto_Sender", L"AutoWifi", L"true", WPath()));
  ASSERT_TRUE(WritePrivateProfileString(L"Dupleto_Sender", L"LogFile", L"", WPath()));
  ASSERT_TRUE(WritePrivateProfileString(L"Dupleto_Sender", L"Name", L"Caf\u00e9 = bar", WPath()));
  ASSERT_TRUE(WritePrivateProfileString(L"2", L"SSID", L"home net", WPath()));
  const std::string out = Path("py.txt");
  const char* check = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
with open(sys.argv[1], encoding='utf-8') as f: c.read_file(f)
s = c['Dupleto_Sender']
ok = (s['AutoWifi'] == 'true' and s['LogFile'] == '' and s['Name'] == 'Caf\u00e9 = bar'
      and c['2']['SSID'] == 'home net' and c.sections() == ['Dupleto_Sender', '2'])
# Python writes a file of its own for us to read back.
w = configparser.ConfigParser(interpolation=None)
w.optionxform = str
w['Written By Python'] = {'Key': 'v\u00e4lue', 'Empty': ''}
with open(sys.argv[2], 'w', encoding='utf-8') as f: w.write(f)
sys.exit(0 if ok else 3)
)";
  ASSERT_EQ(hixtest::RunPython(check, {Path(), out}), 0) << hixtest::ReadText(Path());
  EXPECT_EQ(GetPrivateProfileString(L"written by python", L"KEY", L"", ToWide(out), 1024), L"v\u00e4lue");
  EXPECT_EQ(GetPrivateProfileString(L"Written By Python", L"Empty", L"dflt", ToWide(out), 1024), L"");
}

}  // namespace
