#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/wmi/Wmi.h"

namespace plat::wmi {

namespace {

constexpr uint32_t kEnglishUnitedStates = 0x0409;
constexpr uint32_t kLocaleCustomUnspecified = 0x1000;

struct LocaleEntry {
  const char* language;
  const char* territory;
  uint32_t lcid;
};

// The first entry of each language is the one a bare language name takes.
constexpr LocaleEntry kLocales[] = {
    {"af", "ZA", 0x0436}, {"ar", "SA", 0x0401}, {"ar", "IQ", 0x0801}, {"ar", "EG", 0x0C01},
    {"ar", "LY", 0x1001}, {"ar", "DZ", 0x1401}, {"ar", "MA", 0x1801}, {"ar", "TN", 0x1C01},
    {"ar", "OM", 0x2001}, {"ar", "YE", 0x2401}, {"ar", "SY", 0x2801}, {"ar", "JO", 0x2C01},
    {"ar", "LB", 0x3001}, {"ar", "KW", 0x3401}, {"ar", "AE", 0x3801}, {"ar", "BH", 0x3C01},
    {"ar", "QA", 0x4001}, {"be", "BY", 0x0423}, {"bg", "BG", 0x0402}, {"bn", "IN", 0x0445},
    {"ca", "ES", 0x0403}, {"cs", "CZ", 0x0405}, {"cy", "GB", 0x0452}, {"da", "DK", 0x0406},
    {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"de", "LI", 0x1407}, {"el", "GR", 0x0408}, {"en", "US", 0x0409}, {"en", "GB", 0x0809},
    {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809},
    {"en", "ZA", 0x1C09}, {"en", "JM", 0x2009}, {"en", "BZ", 0x2809}, {"en", "TT", 0x2C09},
    {"en", "ZW", 0x3009}, {"en", "PH", 0x3409}, {"en", "IN", 0x4009}, {"en", "MY", 0x4409},
    {"en", "SG", 0x4809}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "GT", 0x100A},
    {"es", "CR", 0x140A}, {"es", "PA", 0x180A}, {"es", "DO", 0x1C0A}, {"es", "VE", 0x200A},
    {"es", "CO", 0x240A}, {"es", "PE", 0x280A}, {"es", "AR", 0x2C0A}, {"es", "EC", 0x300A},
    {"es", "CL", 0x340A}, {"es", "UY", 0x380A}, {"es", "PY", 0x3C0A}, {"es", "BO", 0x400A},
    {"es", "SV", 0x440A}, {"es", "HN", 0x480A}, {"es", "NI", 0x4C0A}, {"es", "PR", 0x500A},
    {"es", "US", 0x540A}, {"et", "EE", 0x0425}, {"eu", "ES", 0x042D}, {"fa", "IR", 0x0429},
    {"fi", "FI", 0x040B}, {"fil", "PH", 0x0464}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C},
    {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"fr", "MC", 0x180C},
    {"ga", "IE", 0x083C}, {"gl", "ES", 0x0456}, {"gu", "IN", 0x0447}, {"he", "IL", 0x040D},
    {"hi", "IN", 0x0439}, {"hr", "HR", 0x041A}, {"hu", "HU", 0x040E}, {"hy", "AM", 0x042B},
    {"id", "ID", 0x0421}, {"is", "IS", 0x040F}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"ja", "JP", 0x0411}, {"ka", "GE", 0x0437}, {"kk", "KZ", 0x043F}, {"kn", "IN", 0x044B},
    {"ko", "KR", 0x0412}, {"lt", "LT", 0x0427}, {"lv", "LV", 0x0426}, {"mk", "MK", 0x042F},
    {"ml", "IN", 0x044C}, {"mr", "IN", 0x044E}, {"ms", "MY", 0x043E}, {"mt", "MT", 0x043A},
    {"nb", "NO", 0x0414}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"nn", "NO", 0x0814},
    {"no", "NO", 0x0414}, {"pa", "IN", 0x0446}, {"pl", "PL", 0x0415}, {"pt", "BR", 0x0416},
    {"pt", "PT", 0x0816}, {"ro", "RO", 0x0418}, {"ru", "RU", 0x0419}, {"sk", "SK", 0x041B},
    {"sl", "SI", 0x0424}, {"sq", "AL", 0x041C}, {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D},
    {"sw", "KE", 0x0441}, {"ta", "IN", 0x0449}, {"te", "IN", 0x044A}, {"th", "TH", 0x041E},
    {"tr", "TR", 0x041F}, {"uk", "UA", 0x0422}, {"ur", "PK", 0x0420}, {"vi", "VN", 0x042A},
    {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404},
};

}  // namespace

uint32_t LocaleIdFromPosixName(const std::string& name) {
  // "language[_territory][.codeset][@modifier]"
  std::string base = name.substr(0, name.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") return kEnglishUnitedStates;
  size_t sep = base.find_first_of("_-");
  std::string language = base.substr(0, sep);
  std::string territory = sep == std::string::npos ? std::string() : base.substr(sep + 1);
  std::transform(language.begin(), language.end(), language.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::transform(territory.begin(), territory.end(), territory.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (language == "iw") language = "he";  // the language's older code
  for (const auto& entry : kLocales) {
    if (language != entry.language) continue;
    if (territory.empty() || territory == entry.territory) return entry.lcid;
  }
  return kLocaleCustomUnspecified;
}

std::string FormatLocaleId(uint32_t lcid) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(lcid & 0xFFFFu));
  return text;
}

}  // namespace plat::wmi
