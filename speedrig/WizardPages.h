#pragma once
// The wizard's pages without a window: the control table of the dialog, the
// colours its controls are painted in, what each page shows, the state
// machine of the Next button, the progress timer's step and the parts of the
// result page. The dialog (CSpeedrigDlg) is the WizardView: it forwards its
// events here and does what it is told. All of it runs on the UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "BenchmarkResult.h"

namespace speedrig {

// Client area of the dialog.
constexpr int kClientWidth = 500;
constexpr int kClientHeight = 332;

// Control ids of the dialog.
enum WizardControl : int {
  kIdCancel = 2,  // Cancel, later Finish
  kIdNext = 3,
  kIdProgress = 1001,
  kIdSidePicture = 1002,
  kIdNote = 1005,
  kIdOverallStar0 = 1007,  // 1007-1011
  kIdCpuStar0 = 1012,      // 1012-1016
  kIdGraphicStar0 = 1017,  // 1017-1021
  kIdBody = 1022,
  kIdTitle = 1026,
  kIdBackground = 1036,
  kIdCpuCaption = 1041,
  kIdGraphicCaption = 1043,
  kIdArialText = 1049,
  kIdCombo = 1062,
  kIdInfoIcon = 1067,
  kIdSettingCaption = 1068,
  kIdRadioAgain = 1072,
  kIdRadioResolution = 1076,
  kIdResolutionCaption = 1078,
  kIdScoresGroup = 1086,
  kIdSettingsGroup = 1087,
  kIdNoteGroup = 1091,
  kIdGraphicSettingCaption = 1093,
  kIdNoteBackground = 1094,
  kIdStarsAnchor = 1095,
};

constexpr int kStarsPerRow = 5;

// Bitmaps of the pictures.
enum WizardBitmap : int {
  kBmpOverallMissing = 137,
  kBmpOverallEarned = 138,
  kBmpSidePicture = 146,
  kBmpBackground = 150,
  kBmpInfo = 153,
  kBmpStarEarned = 154,
  kBmpStarMissing = 159,
  kIconDialog = 128,
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

enum class ControlKind { Button, ProgressBar, Radio, ComboBox, Picture, Text, Edit, GroupBox };

// The dialog's three fonts (Arial 14 bold, Tahoma 16 bold, Tahoma 13), or the dialog's own.
enum class FontRole { Dialog, Arial14Bold, Tahoma16Bold, Tahoma13 };

struct ControlSpec {
  int id;
  ControlKind kind;
  Rect rect;
  bool visible;  // at start, before the pages show or hide it
  FontRole font;
  int bitmap;    // pictures: the bitmap they start with, 0 for none
};

// Every control, bottom of the z-order first (the background picture lies
// under all; the anchor over the overall stars lies above them, so that the
// pointer over the stars finds it).
const std::vector<ControlSpec>& WizardControls();
const ControlSpec* FindControlSpec(int id);

// OnCtlColor: black on white for the page texts, black on RGB(246, 246, 246)
// for the setting note and its frame; the system's colours for all others.
struct ControlColours {
  bool custom = false;
  uint32_t text = 0;        // COLORREF 0x00BBGGRR
  uint32_t background = 0;
};
ControlColours CtlColor(int id);

// What the dialog does for its pages. Texts are UTF-8.
class WizardView {
 public:
  virtual ~WizardView() = default;
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual void ShowControl(int id, bool show) = 0;
  virtual void MoveControl(int id, const Rect& rect) = 0;
  virtual void CheckRadio(int id) = 0;
  virtual void SetPicture(int id, int bitmap) = 0;
  virtual void SetWindowTitle(const std::string& title) = 0;
  // Width in pixels of the text in the control's font, as its device context measures it.
  virtual int TextWidth(int id, const std::string& text) = 0;
};

// Page states.
constexpr int kStateTestedBefore = 0;
constexpr int kStateWelcome = 1;
constexpr int kStateBenchmarking = 2;
constexpr int kStateResult = 3;

void ShowTestedBeforePage(WizardView& view);
void ShowWelcomePage(WizardView& view);
// Texts and controls of the benchmarking page; the caller starts the run.
void ShowBenchmarkingPage(WizardView& view);

// What Next does in a state.
enum class NextAction {
  ShowSavedResult,  // state 0, second radio: the saved result, state 3
  ShowWelcome,      // state 0, first radio: state 1
  StartBenchmark,   // state 1: the benchmarking page and the run, state 2
  Advance,          // any other state: the state goes up by one
};
NextAction NextActionFor(int state, bool firstRadioChecked);

// One step of the progress timer (id 1494): the counter goes up by one; the
// timer stops when a run is done or the counter reaches 96, else the bar
// moves to the counter.
constexpr int kProgressTimerId = 1494;
// Its period during the full run, and while the quick test runs after recent
// assessment scores (after a completed assessment: kAssessmentTimerMs).
constexpr uint32_t kProgressTimerMs = 400;
constexpr uint32_t kQuickProgressTimerMs = 100;
constexpr int kProgressStopCounter = 96;
struct ProgressStep {
  bool killTimer = false;
  int position = -1;  // -1: leave the bar
};
ProgressStep ProgressTimerStep(int& counter, bool done);

// The result page's parts, in the order the page runs them.
void LayoutResultTitles(WizardView& view);
void ShowStars(WizardView& view, const BenchmarkResult& result);
void ShowResultControls(WizardView& view);
// The recommendation for the overall score, with "\n\n[RED]" and the hint
// to lower the resolution when the native one is recommended at a score of 3
// or less; empty for a score outside 0 to 5.
std::string RecommendationTip(const BenchmarkResult& result);
void SetResultTexts(WizardView& view);
// The two entries of the resolution box (" %s" each); the first is selected.
std::vector<std::string> ResolutionEntries(const BenchmarkResult& result);
// The note on the display settings that will change.
std::string SettingNote(const BenchmarkResult& result, int osKind);

// Where the dialog pops the tip up on the result page (client coordinates).
constexpr int kResultTipX = 480;
constexpr int kResultTipY = 44;

}  // namespace speedrig
