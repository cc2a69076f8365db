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

// Files that other tools or hands wrote: loading and saving gives them back byte
// for byte, a write keeps every other line as it was, and a second save gives
// the bytes of the first.
struct OddFile {
  const char* why;
  std::string text;
  bool wellFormed;  // configparser and we must find the same keys
};

const OddFile kOddFiles[] = {
    {"CR LF throughout", "[Main]\r\nA=1\r\n; note\r\n\r\n[Other]\r\nB=2\r\n", true},
    {"doubled CR before LF", "[Main]\r\r\nA=1\r\r\n\r\r\n[B]\r\r\nC=3\r\r\n", true},
    {"doubled CR on a line we do not read", "[Main]\r\nodd line\r\r\nA=1\r\n", false},
    {"mixed ends and a CR inside a line", "[Main]\nA=1\r\nB=x\ry\n; c\r\r\r\n", false},
    {"no line end at the end", "[Main]\nA=1", true},
    {"a comment without a line end at the end", "[Main]\nA=1\n; tail", true},
    {"a lone CR at the end", "[Main]\nA=1\r", true},
    {"blank section and key names", "[ ]\n=value\n = v\n[Main]\nA=1\n", false},
    {"empty brackets", "[]\nK=v\n", false},
    {"bytes that are not UTF-8", "[Main]\nName=Caf\xe9\nK\xe9y=1\n[Sec\xe8]\nX=\xff\xfe\n", true},
    {"junk that is not UTF-8", "[Main]\n\xff\xfe junk\nA=1\n", false},
    {"lines without =", "[Main]\njust text\nA=1\n   \n\tindented text\n", false},
    {"keys before any section", "preamble\nK=v\n[Main]\nA=1\n", false},
    {"a byte-order mark", "\xEF\xBB\xBF[Main]\r\nA=1\r\n", true},
    {"odd section lines", "[ Main ] trailing\nA=1\n[Unclosed\nB=2\n", false},
    {"blanks around keys and values", "[Main]\n  A  =  spaced  \n\tB\t=\t\n", true},
    {"nothing but line ends", "\n\r\n\r\r\n", false},
    {"empty", "", false},
};

std::string KeysOf(const IniDocument& doc) {
  std::string dump;
  for (const std::string& section : doc.SectionNames()) {
    for (const std::string& key : doc.KeyNames(section)) {
      dump += section + "\x1f" + key + "\x1f" + doc.Get(section, key).value_or("<none>") + "\n";
    }
  }
  return dump;
}

TEST_F(ProfileFile, SavingIsAFixedPointAndKeepsWhatItDoesNotRead) {
  const char* dump = R"(
import configparser, sys
args = sys.argv[1:]
for src, out in zip(args[0::2], args[1::2]):
    raw = open(src, 'rb').read()
    if raw.startswith(b'\xef\xbb\xbf'): raw = raw[3:]
    c = configparser.ConfigParser(interpolation=None, strict=False, allow_no_value=True)
    c.optionxform = str
    c.read_string(raw.decode('latin-1'))  # byte for byte, whatever the encoding
    lines = ''
    for s in c.sections():
        for k in c[s]:
            v = c[s][k]
            lines += s + '\x1f' + k + '\x1f' + ('<none>' if v is None else v) + '\n'
    open(out, 'wb').write(lines.encode('latin-1'))
)";
  std::vector<std::string> pythonArgs;
  std::vector<std::pair<const OddFile*, std::string>> ours;  // what we read, to compare with Python
  int n = 0;
  for (const OddFile& odd : kOddFiles) {
    SCOPED_TRACE(odd.why);
    const std::string path = Path(("odd" + std::to_string(n++) + ".ini").c_str());
    hixtest::WriteText(path, odd.text);

    // Loading and saving with nothing changed gives the file back.
    auto loaded = LoadIniFile(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Serialize(), odd.text);

    // A write changes its own line only; the same write again changes nothing.
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Saved", "yes", path));
    const std::string first = hixtest::ReadText(path);
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Saved", "yes", path));
    EXPECT_EQ(hixtest::ReadText(path), first);
    EXPECT_EQ(GetPrivateProfileStringA("Main", "Saved", "", path, 1024), "yes");
    // Every line of the fixture is still there with its own line end.
    for (size_t at = 0; at < odd.text.size();) {
      size_t next = odd.text.find('\n', at);
      next = next == std::string::npos ? odd.text.size() : next + 1;
      const std::string line = odd.text.substr(at, next - at);
      EXPECT_NE(first.find(line), std::string::npos) << "lost: " << ::testing::PrintToString(line);
      at = next;
    }
    // A changed value is a line we write: it ends as ours always did.
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Saved", "again", path));
    const std::string changed = hixtest::ReadText(path);
    EXPECT_NE(changed.find("Saved=again\n"), std::string::npos);
    EXPECT_EQ(changed.find("Saved=again\r"), std::string::npos);
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Saved", "again", path));
    EXPECT_EQ(hixtest::ReadText(path), changed);

    if (odd.wellFormed) {
      pythonArgs.push_back(path);
      pythonArgs.push_back(path + ".keys");
      ours.emplace_back(&odd, KeysOf(*LoadIniFile(path)));
    }
  }
  ASSERT_EQ(hixtest::RunPython(dump, pythonArgs), 0);
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(hixtest::ReadText(pythonArgs[2 * i + 1]), ours[i].second) << ours[i].first->why;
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
