#include "WizardPages.h"

#include <cstdio>

#include "ResultFile.h"
#include "WizardStrings.h"

namespace speedrig {

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kNoteGrey = 0xF6F6F6;  // RGB(246, 246, 246)

std::vector<ControlSpec> MakeControls() {
  using K = ControlKind;
  using F = FontRole;
  std::vector<ControlSpec> c = {
      {kIdBackground, K::Picture, {0, 0, 500, 294}, true, F::Dialog, kBmpBackground},
      {kIdSidePicture, K::Picture, {0, 0, 196, 294}, true, F::Dialog, kBmpSidePicture},
      {kIdScoresGroup, K::GroupBox, {205, 22, 282, 55}, false, F::Dialog, 0},
      {kIdSettingsGroup, K::GroupBox, {205, 91, 282, 190}, false, F::Dialog, 0},
      {kIdNoteGroup, K::GroupBox, {226, 188, 243, 81}, false, F::Dialog, 0},
      {kIdNoteBackground, K::Text, {227, 196, 240, 70}, false, F::Dialog, 0},
      {kIdTitle, K::Text, {208, 18, 278, 19}, true, F::Tahoma16Bold, 0},
      {kIdBody, K::Text, {208, 54, 278, 226}, true, F::Dialog, 0},
      {kIdArialText, K::Text, {321, 65, 156, 12}, true, F::Arial14Bold, 0},
      {kIdSettingCaption, K::Text, {208, 88, 236, 19}, false, F::Tahoma16Bold, 0},
      {kIdResolutionCaption, K::Text, {216, 119, 269, 13}, false, F::Arial14Bold, 0},
      {kIdGraphicSettingCaption, K::Text, {216, 176, 269, 13}, false, F::Arial14Bold, 0},
      {kIdCpuCaption, K::Text, {216, 48, 23, 15}, false, F::Dialog, 0},
      {kIdGraphicCaption, K::Text, {332, 48, 66, 12}, false, F::Dialog, 0},
  };
  for (int i = 0; i < kStarsPerRow; ++i) {
    c.push_back({kIdOverallStar0 + i, K::Picture, {327 + 20 * i, 16, 20, 20}, false, F::Dialog, kBmpOverallMissing});
  }
  for (int i = 0; i < kStarsPerRow; ++i) {
    c.push_back({kIdCpuStar0 + i, K::Picture, {240 + 15 * i, 47, 15, 15}, false, F::Dialog, kBmpStarMissing});
  }
  for (int i = 0; i < kStarsPerRow; ++i) {
    c.push_back({kIdGraphicStar0 + i, K::Picture, {399 + 15 * i, 47, 15, 15}, false, F::Dialog, kBmpStarMissing});
  }
  const std::vector<ControlSpec> rest = {
      {kIdStarsAnchor, K::Text, {327, 16, 100, 20}, false, F::Dialog, 0},
      {kIdInfoIcon, K::Picture, {476, 20, 16, 16}, false, F::Dialog, kBmpInfo},
      {kIdRadioAgain, K::Radio, {208, 94, 274, 12}, false, F::Dialog, 0},
      {kIdRadioResolution, K::Radio, {208, 113, 274, 12}, false, F::Dialog, 0},
      {kIdCombo, K::ComboBox, {226, 140, 243, 90}, false, F::Tahoma13, 0},
      {kIdNote, K::Edit, {227, 196, 240, 73}, false, F::Dialog, 0},
      {kIdProgress, K::ProgressBar, {208, 246, 274, 20}, false, F::Dialog, 0},
      {kIdNext, K::Button, {310, 301, 80, 20}, true, F::Dialog, 0},
      {kIdCancel, K::Button, {402, 301, 80, 20}, true, F::Dialog, 0},
  };
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}

std::string Lang(int id) { return LoadLangString(id); }

}  // namespace

const std::vector<ControlSpec>& WizardControls() {
  static const std::vector<ControlSpec> controls = MakeControls();
  return controls;
}

const ControlSpec* FindControlSpec(int id) {
  for (const ControlSpec& c : WizardControls()) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

ControlColours CtlColor(int id) {
  switch (id) {
    case kIdBody: case kIdTitle: case kIdCpuCaption: case kIdGraphicCaption: case kIdArialText: case kIdCombo:
    case kIdSettingCaption: case kIdRadioAgain: case kIdRadioResolution: case kIdResolutionCaption:
    case kIdGraphicSettingCaption:
      return {true, kBlack, kWhite};
    case kIdNote: case kIdNoteGroup: case kIdNoteBackground:
      return {true, kBlack, kNoteGrey};
    default:
      return {};
  }
}

void ShowTestedBeforePage(WizardView& view) {
  view.ShowControl(kIdRadioAgain, true);
  view.ShowControl(kIdRadioResolution, true);
  view.CheckRadio(kIdRadioAgain);
  view.MoveControl(kIdBody, {208, 74, 278, 16});
  view.SetControlText(kIdTitle, Lang(kStrTestedBefore));
  view.SetControlText(kIdBody, Lang(kStrWouldYouLike));
  view.SetControlText(kIdRadioAgain, Lang(kStrTestAgain));
  view.SetControlText(kIdRadioResolution, Lang(kStrSetResolution));
  view.SetControlText(kIdNext, Lang(kStrNext));
  view.SetControlText(kIdCancel, Lang(kStrCancel));
  view.SetWindowTitle(Lang(kStrProgramName));
}

void ShowWelcomePage(WizardView& view) {
  view.ShowControl(kIdRadioAgain, false);
  view.ShowControl(kIdRadioResolution, false);
  view.MoveControl(kIdBody, {208, 54, 278, 226});
  view.SetControlText(kIdTitle, Lang(kStrWelcomeTitle));
  view.SetControlText(kIdBody, Lang(kStrWelcomeBody));
  view.SetControlText(kIdNext, Lang(kStrNext));
  view.SetControlText(kIdCancel, Lang(kStrCancel));
}

void ShowBenchmarkingPage(WizardView& view) {
  view.ShowControl(kIdNext, false);
  view.SetControlText(kIdTitle, Lang(kStrBenchmarkingTitle));
  view.SetControlText(kIdBody, Lang(kStrBenchmarkingBody));
  view.ShowControl(kIdProgress, true);
}

NextAction NextActionFor(int state, bool firstRadioChecked) {
  if (state == kStateTestedBefore) return firstRadioChecked ? NextAction::ShowWelcome : NextAction::ShowSavedResult;
  if (state == kStateWelcome) return NextAction::StartBenchmark;
  return NextAction::Advance;
}

ProgressStep ProgressTimerStep(int& counter, bool done) {
  ++counter;
  ProgressStep step;
  if (done || counter >= kProgressStopCounter) {
    step.killTimer = true;
  } else {
    step.position = counter;
  }
  return step;
}

void LayoutResultTitles(WizardView& view) {
  const int w = static_cast<int>(view.TextWidth(kIdTitle, Lang(kStrRankingTitle)) * 1.08 + 5);
  view.MoveControl(kIdTitle, {208, 18, w, 19});
  for (int i = 0; i < kStarsPerRow; ++i) view.MoveControl(kIdOverallStar0 + i, {208 + w + 20 * i, 16, 20, 20});
  view.MoveControl(kIdStarsAnchor, {208 + w, 16, 100, 20});
  const int w2 = static_cast<int>(view.TextWidth(kIdSettingCaption, Lang(kStrSettingTitle)) * 1.08 + 5);
  view.MoveControl(kIdSettingCaption, {208, 88, w2, 19});
  const int w3 = static_cast<int>(view.TextWidth(kIdGraphicCaption, Lang(kStrGraphicCaption)) * 0.85);
  view.MoveControl(kIdGraphicCaption, {332, 48, w3, 15});
  for (int i = 0; i < kStarsPerRow; ++i) view.MoveControl(kIdGraphicStar0 + i, {332 + w3 + 15 * i, 47, 15, 15});
}

void ShowStars(WizardView& view, const BenchmarkResult& result) {
  for (int i = 0; i < kStarsPerRow; ++i) {
    view.SetPicture(kIdCpuStar0 + i, i < result.EncodeCapacity ? kBmpStarEarned : kBmpStarMissing);
    view.SetPicture(kIdGraphicStar0 + i, i < result.CaptureCapacity ? kBmpStarEarned : kBmpStarMissing);
    view.SetPicture(kIdOverallStar0 + i, i < result.OverallCapacity ? kBmpOverallEarned : kBmpOverallMissing);
  }
  for (int i = 0; i < kStarsPerRow; ++i) {
    view.ShowControl(kIdCpuStar0 + i, true);
    view.ShowControl(kIdGraphicStar0 + i, true);
    view.ShowControl(kIdOverallStar0 + i, true);
  }
}

void ShowResultControls(WizardView& view) {
  for (int id : {static_cast<int>(kIdNext), static_cast<int>(kIdBody), static_cast<int>(kIdRadioAgain),
                 static_cast<int>(kIdRadioResolution), static_cast<int>(kIdProgress)}) {
    view.ShowControl(id, false);
  }
  for (int id : {kIdCpuCaption, kIdGraphicCaption, kIdInfoIcon, kIdSettingCaption, kIdResolutionCaption,
                 kIdGraphicSettingCaption, kIdStarsAnchor, kIdScoresGroup, kIdSettingsGroup, kIdNote, kIdCombo}) {
    view.ShowControl(id, true);
  }
}

std::string RecommendationTip(const BenchmarkResult& result) {
  static constexpr int kAdvice[] = {kStrAdvice0, kStrAdvice1, kStrAdvice2, kStrAdvice3, kStrAdvice4, kStrAdvice5};
  std::string text;
  if (result.OverallCapacity >= 0 && result.OverallCapacity <= 5) text = Lang(kAdvice[result.OverallCapacity]);
  if (result.RRW == -1 && result.RRH == -1 && result.OverallCapacity <= 3) {
    text += "\n\n[RED]" + Lang(kStrLowerHint);
  }
  return text;
}

void SetResultTexts(WizardView& view) {
  view.SetControlText(kIdCpuCaption, Lang(kStrCpuCaption));
  view.SetControlText(kIdGraphicCaption, Lang(kStrGraphicCaption));
  view.SetControlText(kIdTitle, Lang(kStrRankingTitle));
  view.SetControlText(kIdSettingCaption, Lang(kStrSettingTitle));
  view.SetControlText(kIdResolutionCaption, Lang(kStrResolutionCaption));
  view.SetControlText(kIdGraphicSettingCaption, Lang(kStrGraphicSettingCaption));
  view.SetControlText(kIdCancel, Lang(kStrFinish));
}

std::vector<std::string> ResolutionEntries(const BenchmarkResult& result) {
  const std::string native = " " + Lang(kStrResolutionNative);
  const std::string lower = " " + Lang(kStrResolutionLower);
  if (result.RRW == -1 && result.RRH == -1) return {native, lower};
  return {lower, native};
}

std::string SettingNote(const BenchmarkResult& result, int osKind) {
  if (osKind == kOsKindVistaOrSeven) {
    return result.CanStay == 1 ? Lang(kStrAeroUnchanged) : Lang(kStrAeroOff) + "\r\n\r\n" + Lang(kStrAeroOffBody);
  }
  return result.CanStay == 1 ? Lang(kStrAccelUnchanged) : Lang(kStrAccelOff) + "\r\n\r\n" + Lang(kStrAccelOffBody);
}

}  // namespace speedrig
