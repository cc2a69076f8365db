#pragma once
// The wizard's string table and its translation. Every text the wizard shows
// is an entry of the table passed through gettext (domain "Benchmark",
// catalogues in "<folder>/Language/locale", where the folder is the current
// folder at the dialog's start). No code set is bound: gettext gives its
// texts in the code set of the user's locale, which is what the window takes.
//
// The catalogue is bound and dropped on the UI thread; LoadLangString may be
// called from any thread once it is bound.
#include <string>

namespace speedrig {

constexpr const char* kWizardTextDomain = "Benchmark";

// Ids of the string table.
enum WizardString : int {
  kStrTestedBefore = 1901,
  kStrWouldYouLike = 1902,
  kStrTestAgain = 1903,
  kStrSetResolution = 1904,
  kStrWelcomeTitle = 1905,
  kStrWelcomeBody = 1906,
  kStrBenchmarkingTitle = 1907,
  kStrBenchmarkingBody = 1908,
  kStrRankingTitle = 1909,
  kStrSettingTitle = 1910,
  kStrResolutionCaption = 1911,
  kStrResolutionNative = 1913,
  kStrResolutionLower = 1914,
  kStrCpuCaption = 1919,
  kStrGraphicCaption = 1930,
  kStrAdvice0 = 1943,
  kStrAdvice1 = 1944,
  kStrAdvice2 = 1945,
  kStrAdvice3 = 1949,
  kStrAdvice4 = 1950,
  kStrAdvice5 = 1951,
  kStrAccelOff = 1953,
  kStrAccelOffBody = 1954,
  kStrAeroOff = 1955,
  kStrAeroOffBody = 1959,
  kStrAeroUnchanged = 1990,
  kStrProgramName = 1991,
  kStrNext = 1993,
  kStrCancel = 1994,
  kStrFinish = 1995,
  kStrGraphicSettingCaption = 1999,
  kStrAccelUnchanged = 2000,
  kStrLowerHint = 2001,
};

// The English text of an entry; nullptr when the table has no such id.
const char* LoadWizardTableString(int id);

// Loads the gettext library and binds the domain to "<folder>/Language/locale"
// without a code set; false when the library or one of its three functions is
// missing (the texts stay English).
bool BindWizardCatalogue(const std::string& folder);
// Drops the binding and unloads the library (the dialog's Finish does this).
void UnloadWizardCatalogue();
// Without a code set gettext hands the texts over in the process's character
// set, as it hands them over in the ANSI code page on Windows: this takes that
// set from the user's locale (LC_CTYPE only; numbers keep the C locale). The
// program calls it first, before any thread runs.
void UseUserCharacterSet();

// The entry's text after gettext when it is bound, else the English text;
// empty for an id without entry.
std::string LoadLangString(int id);

}  // namespace speedrig
