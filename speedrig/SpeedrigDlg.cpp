#include "SpeedrigDlg.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/eventfilter.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>

#include "HandOff.h"
#include "OsKind.h"
#include "ResultFile.h"
#include "WizardDraw.h"
#include "WizardStrings.h"
#include "WizardText.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace speedrig {

namespace {

// The dialog's own font (the template's): the page texts and the native
// controls. Arial (Liberation Sans), the narrowest of the three faces, keeps
// the texts within the page's rectangles.
constexpr const char* kDialogFontFace = "Arial";
constexpr int kDialogFontHeight = 14;
// A window device context measures in the system font, not in the control's:
// the result page's title widths (string width x 1.08 + 5, x 0.85) are made
// for that bolder, wider font.
constexpr const char* kDeviceContextFontFace = "Tahoma";
constexpr int kDeviceContextFontHeight = 16;
// A font's height as the Windows programs give it is the cell height; the
// toolkit sizes a font by its em, which is about 1/1.15 of that.
constexpr double kEmPerCellHeight = 1.0 / 1.15;

wxFont MakeFont(const char* face, int cellHeight, bool bold) {
  const int em = static_cast<int>(cellHeight * kEmPerCellHeight + 0.5);
  wxFontInfo info(wxSize(0, em));
  info.FaceName(face).Family(wxFONTFAMILY_SWISS);
  if (bold) info.Bold();
  return wxFont(info);
}

wxBitmap LoadBitmapResource(int id) {
  const plat::win::ResourceView view = plat::win::FindResource(id, plat::win::ResourceType::Bitmap);
  if (!view) return wxBitmap();
  wxMemoryInputStream in(view.data, view.size);
  wxImage image(in, wxBITMAP_TYPE_BMP);
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIcon LoadIconResource(int id) {
  const plat::win::ResourceView view = plat::win::FindResource(id, plat::win::ResourceType::Icon);
  wxIcon icon;
  if (!view) return icon;
  wxMemoryInputStream in(view.data, view.size);
  wxImage image(in, wxBITMAP_TYPE_PNG);
  if (image.IsOk()) icon.CopyFromBitmap(wxBitmap(image));
  return icon;
}

uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Native controls keep the rectangle's place; where the theme needs more
// height than the rectangle gives, they get it, centred on the rectangle.
wxRect NativeRect(wxWindow* control, const Rect& r) {
  const int best = control->GetBestSize().GetHeight();
  // A combobox's rectangle is its closed field and its open list; it keeps its own height.
  if (wxDynamicCast(control, wxComboBox) != nullptr) return wxRect(r.x, r.y, r.w, best);
  if (best <= r.h) return wxRect(r.x, r.y, r.w, r.h);
  return wxRect(r.x, r.y + (r.h - best) / 2, r.w, best);
}

}  // namespace

// Every event of the program passes here first, as messages pass the
// dialog's PreTranslateMessage.
class CSpeedrigDlg::EventFilter : public wxEventFilter {
 public:
  explicit EventFilter(CSpeedrigDlg& dialog) : m_dialog(dialog) { wxEvtHandler::AddFilter(this); }
  ~EventFilter() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override { return m_dialog.PreTranslateMessage(event); }

 private:
  CSpeedrigDlg& m_dialog;
};

CSpeedrigDlg::CSpeedrigDlg()
    : wxDialog(nullptr, wxID_ANY, "Speedrig", wxDefaultPosition, wxDefaultSize, wxCAPTION),
      m_engine(MakeWizardEngine()),
      m_progressTimer(this, kProgressTimerId),
      m_pauseTimer(this, kResultPauseTimerId) {
  // The window class, as the other programs and the desktop see it.
  const std::string windowClass = plat::win::ToNarrow(kWizardWindowClass);
  // GTK's only way to name one window's class; deprecated only in favour of a program-wide name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  gtk_window_set_wmclass(GTK_WINDOW(GetHandle()), windowClass.c_str(), windowClass.c_str());
#pragma GCC diagnostic pop
  SetFont(MakeFont(kDialogFontFace, kDialogFontHeight, false));
  CreateControls();
  m_hIcon = LoadIconResource(kIconDialog);
  if (m_hIcon.IsOk()) SetIcon(m_hIcon);
  Bind(wxEVT_PAINT, &CSpeedrigDlg::OnPaint, this);
  Bind(wxEVT_TIMER, &CSpeedrigDlg::OnTimer, this, kProgressTimerId);
  Bind(wxEVT_TIMER, &CSpeedrigDlg::OnResultPause, this, kResultPauseTimerId);
  Bind(wxEVT_BUTTON, &CSpeedrigDlg::OnNext, this, kIdNext);
  Bind(wxEVT_BUTTON, &CSpeedrigDlg::OnFinish, this, kIdCancel);
  Bind(wxEVT_CLOSE_WINDOW, &CSpeedrigDlg::OnClose, this);
}

CSpeedrigDlg::~CSpeedrigDlg() {
  m_endpoint.reset();
  m_filter.reset();
  m_progressTimer.Stop();
  m_pauseTimer.Stop();
  // The modal run ends only once the work has; this is for a dialog that
  // never ran.
  m_stop = true;
  m_pauseWake.notify_all();
  if (m_hBenchmarkThread.joinable()) m_hBenchmarkThread.join();
  m_winsat.reset();
  if (m_pPowerSchemeManager) {
    m_pPowerSchemeManager->Restore();
    m_pPowerSchemeManager.reset();
  }
  RunHandOff();
  WizardTrace("closed");
}

void CSpeedrigDlg::CreateControls() {
  for (const ControlSpec& spec : WizardControls()) {
    const wxPoint pos(spec.rect.x, spec.rect.y);
    const wxSize size(spec.rect.w, spec.rect.h);
    wxWindow* control = nullptr;
    switch (spec.kind) {
      case ControlKind::Picture:
        if (spec.id == kIdBackground || spec.id == kIdSidePicture) {
          control = new wxStaticBitmap(this, spec.id, LoadBitmapResource(spec.bitmap), pos, size);
        } else {
          control = new CWizardPicture(this, spec.id, LoadBitmapResource(spec.bitmap), pos, size);
        }
        break;
      case ControlKind::Text:
        if (spec.id == kIdStarsAnchor) {
          // Only an anchor for the tip over the stars: it must not paint over them.
          control = new wxStaticText(this, spec.id, wxString(), pos, size, wxST_NO_AUTORESIZE);
        } else {
          control = new CWizardText(this, spec.id, pos, size);
        }
        break;
      case ControlKind::GroupBox:
        control = new wxStaticBox(this, spec.id, wxString(), pos, size);
        break;
      case ControlKind::Radio:
        control = new wxRadioButton(this, spec.id, wxString(), pos, size, spec.id == kIdRadioAgain ? wxRB_GROUP : 0);
        break;
      case ControlKind::ComboBox:
        control = new wxComboBox(this, spec.id, wxString(), pos, wxSize(spec.rect.w, -1), 0, nullptr, wxCB_READONLY);
        break;
      case ControlKind::Edit:
        control = new wxTextCtrl(this, spec.id, wxString(), pos, size, wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
        break;
      case ControlKind::ProgressBar:
        control = m_progress = new wxGauge(this, spec.id, 100, pos, size);
        break;
      case ControlKind::Button:
        control = new wxButton(this, spec.id, wxString(), pos, size);
        break;
    }
    m_controls[spec.id] = control;
    if (spec.kind == ControlKind::Radio || spec.kind == ControlKind::ComboBox ||
        spec.kind == ControlKind::ProgressBar || spec.kind == ControlKind::Button) {
      control->SetSize(NativeRect(control, spec.rect));
    }
    OnCtlColor(spec.id, control);
    control->Show(spec.visible);
  }
}

void CSpeedrigDlg::OnCtlColor(int id, wxWindow* control) {
  const ControlColours c = CtlColor(id);
  if (!c.custom) return;
  control->SetForegroundColour(wxColour(c.text & 0xFF, (c.text >> 8) & 0xFF, (c.text >> 16) & 0xFF));
  control->SetBackgroundColour(
      wxColour(c.background & 0xFF, (c.background >> 8) & 0xFF, (c.background >> 16) & 0xFF));
}

void CSpeedrigDlg::CreateFonts() {
  m_fontArial14Bold = MakeFont("Arial", 14, true);
  m_fontTahoma16Bold = MakeFont("Tahoma", 16, true);
  m_fontTahoma13 = MakeFont("Tahoma", 13, false);
}

int CSpeedrigDlg::DoModal() {
  if (!OnInitDialog()) return wxID_CANCEL;
  return ShowModal();
}

bool CSpeedrigDlg::OnInitDialog() {
  m_progress->SetRange(100);
  m_nDone = 0;
  m_nStartTick = 0;

  const OsKindResult os = ComputeOsKind();
  m_nOsKind = os.kind;
  if (os.versionBoxMinor) {
    wxMessageBox(ToWx(VersionBoxText(*os.versionBoxMinor)), "Speedrig", wxOK, this);
  }

  CreateFonts();
  for (int id : {kIdTitle, kIdSettingCaption}) m_controls[id]->SetFont(m_fontTahoma16Bold);
  for (int id : {kIdResolutionCaption, kIdGraphicSettingCaption, kIdArialText}) {
    m_controls[id]->SetFont(m_fontArial14Bold);
  }

  CenterDialog();
  for (int id : {kIdSettingCaption, kIdResolutionCaption, kIdGraphicSettingCaption, kIdScoresGroup,
                 kIdSettingsGroup, kIdNoteGroup, kIdStarsAnchor, kIdCombo}) {
    m_controls[id]->Hide();
  }

  m_tooltip.Create(this);
  m_tooltip.SetMaxTipWidth();

  m_strFolder = plat::win::GetCurrentFolder();
  BindWizardCatalogue(m_strFolder);

  ShowPage(IsTestedBefore() ? kStateTestedBefore : kStateWelcome);

  m_controls[kIdCombo]->SetFont(m_fontTahoma13);

  m_pPowerSchemeManager = std::make_unique<PowerSchemeManager>();
  m_pPowerSchemeManager->Apply(kWizardSchemeName);

  m_pResult = std::make_unique<BenchmarkResult>();

  m_filter = std::make_unique<EventFilter>(*this);
  m_endpoint = plat::win::WindowEndpoint::Create(kWizardWindowClass, plat::win::ToWide(FromWx(GetTitle())),
                                                 [this](const plat::win::WindowRequest& r) { return OnWindowRequest(r); });
  return true;
}

void CSpeedrigDlg::CenterDialog() {
  const wxRect screen = wxDisplay(0u).GetGeometry();
  SetClientSize(kClientWidth, kClientHeight);
  Move(screen.x + (screen.width - kClientWidth) / 2, screen.y + (screen.height - kClientHeight) / 2);
}

void CSpeedrigDlg::ShowPage(int state) {
  if (state == kStateTestedBefore) {
    ShowTestedBeforePage(*this);
    WizardTrace("page tested-before");
  } else {
    ShowWelcomePage(*this);
    WizardTrace("page welcome");
  }
  SetState(state);
}

void CSpeedrigDlg::SetState(int state) {
  m_nState = state;
  WizardTrace("state " + std::to_string(state));
}

// --- WizardView ----------------------------------------------------------------

void CSpeedrigDlg::SetControlText(int id, const std::string& text) {
  wxWindow* control = m_controls.at(id);
  const wxString label = ToWx(text);
  if (auto* edit = wxDynamicCast(control, wxTextCtrl)) {
    wxString value = label;
    value.Replace("\r\n", "\n");
    edit->SetValue(value);
  } else if (auto* text = dynamic_cast<CWizardText*>(control)) {
    text->SetLabel(label);
  } else {
    control->SetLabel(wxControl::EscapeMnemonics(label));
  }
}

void CSpeedrigDlg::ShowControl(int id, bool show) { m_controls.at(id)->Show(show); }

void CSpeedrigDlg::MoveControl(int id, const Rect& rect) {
  wxWindow* control = m_controls.at(id);
  const ControlSpec* spec = FindControlSpec(id);
  const bool native = spec != nullptr && (spec->kind == ControlKind::Radio || spec->kind == ControlKind::ComboBox ||
                                          spec->kind == ControlKind::ProgressBar || spec->kind == ControlKind::Button);
  control->SetSize(native ? NativeRect(control, rect) : wxRect(rect.x, rect.y, rect.w, rect.h));
}

void CSpeedrigDlg::CheckRadio(int id) {
  if (auto* radio = wxDynamicCast(m_controls.at(id), wxRadioButton)) radio->SetValue(true);
}

void CSpeedrigDlg::SetPicture(int id, int bitmap) {
  wxWindow* control = m_controls.at(id);
  if (auto* own = dynamic_cast<CWizardPicture*>(control)) {
    own->SetBitmap(LoadBitmapResource(bitmap));
  } else if (auto* picture = wxDynamicCast(control, wxStaticBitmap)) {
    picture->SetBitmap(LoadBitmapResource(bitmap));
  }
}

void CSpeedrigDlg::SetWindowTitle(const std::string& title) {
  SetTitle(ToWx(title));
  if (m_endpoint) m_endpoint->SetTitle(plat::win::ToWide(FromWx(GetTitle())));
}

int CSpeedrigDlg::TextWidth(int id, const std::string& text) {
  wxClientDC dc(m_controls.at(id));
  dc.SetFont(MakeFont(kDeviceContextFontFace, kDeviceContextFontHeight, true));
  return dc.GetTextExtent(ToWx(text)).GetWidth();
}

// --- Next and the runs ------------------------------------------------------------

void CSpeedrigDlg::OnNext(wxCommandEvent&) {
  auto* first = wxDynamicCast(m_controls.at(kIdRadioAgain), wxRadioButton);
  switch (NextActionFor(m_nState, first != nullptr && first->GetValue())) {
    case NextAction::ShowSavedResult:
      LoadSavedResult();
      ShowResultPage();
      SetState(kStateResult);
      break;
    case NextAction::ShowWelcome:
      ShowWelcomePage(*this);
      WizardTrace("page welcome");
      SetState(kStateWelcome);
      break;
    case NextAction::StartBenchmark:
      ShowBenchmarkingPage(*this);
      WizardTrace("page benchmarking");
      // The state moves on before the run starts: a run that ends at once
      // (the quick test after saved scores) advances it to the result page.
      SetState(kStateBenchmarking);
      StartBenchmark();
      break;
    case NextAction::Advance:
      SetState(m_nState + 1);
      break;
  }
}

void CSpeedrigDlg::StartBenchmark() {
  if (m_nOsKind != kOsKindVistaOrSeven) {
    StartBenchmarkThread();
    return;
  }
  m_winsat = std::make_unique<WinSatPath>(*this);
  if (m_winsat->ReadWinSATScores()) {
    SetTimer(kQuickProgressTimerMs);
    RunQuickTestAndWait();
    if (!m_pResult) return;
    FinishBenchmark();
    return;
  }
  if (!m_winsat->StartWinSATAssessment()) StartBenchmarkThread();
}

void CSpeedrigDlg::SetTimer(uint32_t periodMs) {
  m_progressTimer.Start(static_cast<int>(ScaledMs(periodMs)));
  WizardTrace("timer 1494 " + std::to_string(periodMs));
}

void CSpeedrigDlg::ArmProgressTimer(uint32_t periodMs) { SetTimer(periodMs); }

void CSpeedrigDlg::StartBenchmarkThread() {
  if (!m_threadStarted) {
    m_threadStarted = true;
    m_fullRunning = true;
    m_hBenchmarkThread = std::thread([this] { BenchmarkThreadProc(); });
    m_nStartTick = TickCount();
  }
  SetTimer(kProgressTimerMs);
}

void CSpeedrigDlg::BenchmarkThreadProc() { RunFullBenchmark(); }

void CSpeedrigDlg::RunFullBenchmark() {
  BenchmarkResult* record = m_pResult.get();
  m_engine->RunFull(*record, &m_stop);
  m_nDone = 1;
  CallAfter([this] { SetProgressPosition(100); });
  {
    std::unique_lock<std::mutex> lock(m_pauseLock);
    m_pauseWake.wait_for(lock, std::chrono::milliseconds(Times().resultPauseMs), [this] { return m_stop.load(); });
  }
  CallAfter([this] {
    m_fullRunning = false;
    if (m_closePending) {
      EndWizard();
      return;
    }
    ShowResultPage();
    SetState(m_nState + 1);
  });
}

void CSpeedrigDlg::RunQuickTestAndWait() {
  static std::atomic<bool> s_waiting{false};
  if (s_waiting.exchange(true)) return;
  m_quickRunning = true;
  m_quickDone = false;
  BenchmarkResult* record = m_pResult.get();
  std::thread worker([this, record] {
    BenchmarkResult own;
    m_engine->RunQuick(own, &m_stop);
    if (record != nullptr) record->CanStay = own.CanStay;
    m_quickDone = true;
    CallAfter([this] {
      if (m_quickLoop != nullptr && m_quickLoop->IsRunning()) m_quickLoop->Exit();
    });
  });
  {
    wxGUIEventLoop loop;
    m_quickLoop = &loop;
    if (!m_quickDone) loop.Run();
    m_quickLoop = nullptr;
  }
  worker.join();
  m_quickRunning = false;
  s_waiting = false;
  if (m_closePending) EndWizard();
}

void CSpeedrigDlg::FinishBenchmark() {
  SetProgressPosition(100);
  // Done before the pause, so that the progress timer cannot move the full bar back.
  m_nDone = 1;
  m_pauseTimer.StartOnce(static_cast<int>(Times().resultPauseMs));
}

void CSpeedrigDlg::OnResultPause(wxTimerEvent&) {
  if (m_pResult && !m_closePending && m_nState == kStateBenchmarking) {
    ShowResultPage();
    SetState(m_nState + 1);
  }
}

void CSpeedrigDlg::PostToUi(std::function<void()> task) { CallAfter(std::move(task)); }

void CSpeedrigDlg::SetProgressPosition(int position) {
  m_progress->SetValue(position);
  gtk_widget_queue_draw(m_progress->GetHandle());
  WizardTrace("bar " + std::to_string(position));
}

void CSpeedrigDlg::OnTimer(wxTimerEvent&) {
  const ProgressStep step = ProgressTimerStep(m_nProgress, m_nDone != 0);
  if (step.killTimer) {
    m_progressTimer.Stop();
    WizardTrace("timer 1494 killed at " + std::to_string(m_nProgress));
    return;
  }
  SetProgressPosition(step.position);
}

// --- result page --------------------------------------------------------------------

void CSpeedrigDlg::ShowResultPage() {
  LayoutResultTitles(*this);
  ShowStars(*this, *m_pResult);
  ShowResultControls(*this);
  SetRecommendationTips();
  SetResultTexts(*this);
  FillResolutionCombo();
  SetSettingNote();
  CenterDialog();
  m_tooltip.PopupAt(ClientToScreen(wxPoint(kResultTipX, kResultTipY)), m_controls.at(kIdInfoIcon));
  WizardTrace("page result");
}

void CSpeedrigDlg::SetRecommendationTips() {
  const std::string tip = RecommendationTip(*m_pResult);
  m_tooltip.AddTool(m_controls.at(kIdInfoIcon), tip);
  m_tooltip.AddTool(m_controls.at(kIdStarsAnchor), tip);
}

void CSpeedrigDlg::FillResolutionCombo() {
  auto* combo = wxDynamicCast(m_controls.at(kIdCombo), wxComboBox);
  combo->Clear();
  for (const std::string& entry : ResolutionEntries(*m_pResult)) combo->Append(ToWx(entry));
  combo->SetSelection(0);
}

void CSpeedrigDlg::SetSettingNote() { SetControlText(kIdNote, SettingNote(*m_pResult, m_nOsKind)); }

void CSpeedrigDlg::LoadSavedResult() { speedrig::LoadSavedResult(*m_pResult, m_nOsKind); }

void CSpeedrigDlg::ApplyResolutionChoice() {
  auto* combo = wxDynamicCast(m_controls.at(kIdCombo), wxComboBox);
  const ResolutionChoice choice =
      speedrig::ApplyResolutionChoice(FromWx(combo->GetStringSelection()), LoadLangString(kStrResolutionNative), *m_pResult);
  UserSelectedW = choice.width;
  UserSelectedH = choice.height;
}

void CSpeedrigDlg::SaveResult() { speedrig::SaveResult(*m_pResult, {UserSelectedW, UserSelectedH}); }

// --- the end ----------------------------------------------------------------------

bool CSpeedrigDlg::WorkRunning() const { return m_fullRunning || m_quickRunning; }

void CSpeedrigDlg::OnFinish(wxCommandEvent&) {
  if (m_closePending) return;
  if (WorkRunning()) {
    // The record stays until the work ends; the run is asked to stop and
    // the dialog ends after it, storing nothing.
    m_closePending = true;
    m_stop = true;
    m_pauseWake.notify_all();
    m_controls.at(kIdCancel)->Disable();
    WizardTrace("close pending");
    return;
  }
  // Ends a running assessment; its late events are dropped.
  m_winsat.reset();
  EndWizard();
}

void CSpeedrigDlg::EndWizard() {
  if (m_nState == kStateResult && m_pResult) {
    ApplyResolutionChoice();
    SaveResult();
  }
  if (m_hBenchmarkThread.joinable()) m_hBenchmarkThread.join();
  m_progressTimer.Stop();
  m_pauseTimer.Stop();
  m_pResult.reset();
  UnloadWizardCatalogue();
  WizardTrace("finish");
  if (IsModal()) EndModal(wxID_CANCEL);
}

void CSpeedrigDlg::OnClose(wxCloseEvent& event) {
  // Only button 2 ends the wizard; a close asked from outside is taken as it.
  if (event.CanVeto()) event.Veto();
  wxCommandEvent finish(wxEVT_BUTTON, kIdCancel);
  OnFinish(finish);
}

int CSpeedrigDlg::PreTranslateMessage(wxEvent& event) {
  m_tooltip.RelayEvent(event);
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_CHAR_HOOK) {
    const int key = static_cast<wxKeyEvent&>(event).GetKeyCode();
    if (key == WXK_ESCAPE || key == WXK_HELP || key == WXK_F1) return wxEventFilter::Event_Ignore;
  }
  if (type == wxEVT_HELP) return wxEventFilter::Event_Ignore;
  return wxEventFilter::Event_Skip;
}

void CSpeedrigDlg::OnPaint(wxPaintEvent& event) {
  if (!IsIconized() || !m_hIcon.IsOk()) {
    event.Skip();
    return;
  }
  wxPaintDC dc(this);
  const wxSize client = GetClientSize();
  dc.DrawIcon(m_hIcon, (client.GetWidth() - m_hIcon.GetWidth() + 1) / 2,
              (client.GetHeight() - m_hIcon.GetHeight() + 1) / 2);
}

int64_t CSpeedrigDlg::OnWindowRequest(const plat::win::WindowRequest& r) {
  // On the endpoint's thread: what touches the window runs on the UI thread.
  using Kind = plat::win::WindowRequest::Kind;
  if (r.kind == Kind::Show) {
    const int cmd = r.showCmd;
    CallAfter([this, cmd] {
      if (cmd == plat::win::SW_HIDE) {
        Hide();
        return;
      }
      if (IsIconized()) Iconize(false);
      // Shown without taking the focus from whoever has it.
      if (!IsShown()) {
        gtk_window_set_focus_on_map(GTK_WINDOW(GetHandle()), FALSE);
        Show();
      }
    });
  } else if (r.kind == Kind::Position) {
    const plat::win::WindowRequest request = r;
    CallAfter([this, request] {
      if (request.insertAfter == plat::win::HWND_TOPMOST) {
        gtk_window_set_keep_above(GTK_WINDOW(GetHandle()), TRUE);
        Raise();
      } else if (request.insertAfter == plat::win::HWND_NOTOPMOST) {
        gtk_window_set_keep_above(GTK_WINDOW(GetHandle()), FALSE);
      }
      if (request.cx > 0 && request.cy > 0) SetClientSize(request.cx, request.cy);
      WizardTrace("raised");
    });
  }
  return 0;
}

}  // namespace speedrig
