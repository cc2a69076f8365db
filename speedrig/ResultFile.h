#pragma once
// The result file "SR.dat" (section "BenchMark") in the folder "Speedrig" under
// the user's local application-data folder, which the wizard reads back on a
// later start and the sender reads for its resolution, and the page calls
// around it. All run on the UI thread.
#include <string>

#include "BenchmarkResult.h"

namespace speedrig {

constexpr const char* kResultFolderName = "Speedrig";
constexpr const char* kResultFileName = "SR.dat";
constexpr const char* kResultSection = "BenchMark";

// The wizard's code for the running Windows version that selects the assessment path and the composition texts.
constexpr int kOsKindVistaOrSeven = 13;

// The resolution the user kept on the result page; -1, -1: the receiver decides.
struct ResolutionChoice {
  int width = -1;
  int height = -1;
};

std::string GetDataFolder();
std::string ResultFilePath();
// True when the result file exists.
bool IsTestedBefore();

// Reads the scores, the 800 x 600 mode and the user's last choice (as the
// recommendation) into result, and CanStay from the capture library's policy.
// Missing keys read as 0.
void LoadSavedResult(BenchmarkResult& result, int osKind);

// comboText is the chosen entry of the resolution box (a blank and the text);
// nativeText the text of the "Determined by the Remoting Device" entry as shown.
// Sets the capture library's default resolution and returns the choice.
ResolutionChoice ApplyResolutionChoice(const std::string& comboText, const std::string& nativeText,
                                       const BenchmarkResult& result);

// Writes the ten keys, making the folder and the file first when they are missing.
void SaveResult(const BenchmarkResult& result, const ResolutionChoice& choice);

}  // namespace speedrig
