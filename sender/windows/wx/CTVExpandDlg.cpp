#include "CTVExpandDlg.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <unistd.h>

#include "Localisation.h"
#include "SenderSettings.h"
#include "XWindowSupport.h"
#include "platform/win/Resource.h"

namespace {

struct Place {
  int id;
  int x, y, w, h;
};

// The dialog's layout, client coordinates.
constexpr int kClientWidth = 420;
constexpr int kClientHeight = 322;
constexpr Place kFrame{sender::kTVExpandFrame, 7, 7, 406, 280};
constexpr Place kHorizontalSlider{sender::kTVExpandHorizontalSlider, 33, 185, 264, 28};
constexpr Place kVerticalSlider{sender::kTVExpandVerticalSlider, 296, 43, 28, 142};
constexpr Place kVerticalEdit{sender::kTVExpandVerticalEdit, 297, 23, 33, 20};
constexpr Place kHorizontalEdit{sender::kTVExpandHorizontalEdit, 297, 193, 33, 20};
constexpr Place kVerticalLabel{sender::kTVExpandVerticalLabel, 337, 20, 60, 50};
constexpr Place kHorizontalLabel{sender::kTVExpandHorizontalLabel, 337, 190, 60, 50};
constexpr Place kHint{sender::kTVExpandHint, 40, 232, 365, 55};
constexpr Place kApply{1, 259, 294, 73, 21};
constexpr Place kClose{2, 340, 294, 73, 21};
constexpr Place kPicture{sender::kTVExpandPicture, 39, 23, 252, 159};
// Tick labels "0" to "250": horizontal ids 195 down to 190 at y 219, vertical
// ids 189 down to 184 at x 330.
constexpr int kTickWidth = 18;
constexpr int kTickHeight = 12;
constexpr int kHorizontalTickY = 219;
constexpr int kHorizontalTickX[6] = {43, 87, 133, 181, 228, 275};
constexpr int kVerticalTickX = 330;
constexpr int kVerticalTickY[6] = {165, 142, 119, 95, 72, 49};
constexpr const char* kTickTexts[6] = {"0", "50", "100", "150", "200", "250"};
// "Arial" 7.5 points on the labels and ticks, 8.5 on the edits, hint and buttons.
constexpr double kSmallPoints = 7.5;
constexpr double kTextPoints = 8.5;

wxRect RectOf(const Place& p) { return wxRect(p.x, p.y, p.w, p.h); }

wxFont ArialPoints(double points) {
  wxFont font(wxFontInfo(points).FaceName("Arial"));
  return font.IsOk() ? font : wxFont(wxFontInfo(points));
}

wxBitmap Picture(int id) {
  const plat::win::ResourceView v = plat::win::FindResource(id, plat::win::ResourceType::Bitmap);
  if (!v) return wxBitmap();
  wxMemoryInputStream in(v.data, v.size);
  wxImage image;
  return image.LoadFile(in, wxBITMAP_TYPE_BMP) ? wxBitmap(image) : wxBitmap();
}

std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

}  // namespace

CTVExpandDlg::CTVExpandDlg(wxWindow* parent) : m_pParent(parent) {}

CTVExpandDlg::~CTVExpandDlg() = default;

wxTextCtrl* CTVExpandDlg::Edit(int id) const { return dynamic_cast<wxTextCtrl*>(FindWindow(id)); }

int CTVExpandDlg::DoModal() {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxDialog::Create(m_pParent, sender::kTVExpandDialogId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX))
    return -1;
  if (!OnInitDialog()) return -1;
  if (m_shownHook) CallAfter([this] { m_shownHook(*this); });
  const int result = ShowModal();
  return result == sender::kTVExpandOk ? sender::kTVExpandOk : sender::kTVExpandCancel;
}

bool CTVExpandDlg::OnInitDialog() {
  if (sender::LoadGettextLibrary()) sender::BindGettext(CurrentFolder());
  SetTitle(wxString(sender::TranslateResourceString(sender::kTVExpandTitleText)));
  SetClientSize(kClientWidth, kClientHeight);
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  m_logic = std::make_unique<sender::TVExpandLogic>(m_nMaximum, m_nVerticalMaximum);
  m_smallFont = ArialPoints(kSmallPoints);
  m_textFont = ArialPoints(kTextPoints);

  auto* picture = new wxStaticBitmap(this, kPicture.id, Picture(sender::kTVExpandPictureBitmap),
                                     RectOf(kPicture).GetPosition(), RectOf(kPicture).GetSize());
  ColourStatic(picture);

  m_pHorizontalSlider = new wxSlider(this, kHorizontalSlider.id, 0, 0, std::max(1, m_nMaximum),
                                     RectOf(kHorizontalSlider).GetPosition(), RectOf(kHorizontalSlider).GetSize(),
                                     wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_BOTTOM);
  m_pVerticalSlider = new wxSlider(this, kVerticalSlider.id, 0, 0, std::max(1, m_nVerticalMaximum),
                                   RectOf(kVerticalSlider).GetPosition(), RectOf(kVerticalSlider).GetSize(),
                                   wxSL_VERTICAL | wxSL_AUTOTICKS | wxSL_RIGHT);
  m_pHorizontalSlider->SetRange(0, m_nMaximum);
  m_pVerticalSlider->SetRange(0, m_nVerticalMaximum);
  m_pHorizontalSlider->SetValue(m_logic->HorizontalSliderFor(m_nHorizontalOffset));
  m_pVerticalSlider->SetValue(m_logic->VerticalSliderFor(m_nVerticalOffset));
  for (wxSlider* s : {m_pHorizontalSlider, m_pVerticalSlider}) {
    s->SetTickFreq(sender::kTVExpandTickFrequency);
    skinwx::MakePlainSlider(s);
  }

  for (const Place& p : {kVerticalEdit, kHorizontalEdit}) {
    auto* edit = new wxTextCtrl(this, p.id, wxEmptyString, RectOf(p).GetPosition(), RectOf(p).GetSize());
    edit->SetMaxLength(sender::kTVExpandEditChars);
    edit->SetFont(m_textFont);
    skinwx::MakeCompact(edit);
  }
  const std::pair<Place, uint32_t> labels[] = {{kVerticalLabel, sender::kTVExpandVerticalText},
                                               {kHorizontalLabel, sender::kTVExpandHorizontalText},
                                               {kHint, sender::kTVExpandHintText}};
  for (const auto& [p, textId] : labels) {
    auto* label = new wxStaticText(this, p.id, wxString(sender::TranslateResourceString(textId)),
                                   RectOf(p).GetPosition(), RectOf(p).GetSize(), wxST_NO_AUTORESIZE);
    label->SetFont(p.id == sender::kTVExpandHint ? m_textFont : m_smallFont);
    label->Wrap(p.w);
    ColourStatic(label);
  }
  for (int i = 0; i < 6; ++i) {
    auto* h = new wxStaticText(this, 195 - i, kTickTexts[i], wxPoint(kHorizontalTickX[i], kHorizontalTickY),
                               wxSize(kTickWidth, kTickHeight), wxST_NO_AUTORESIZE);
    auto* v = new wxStaticText(this, 189 - i, kTickTexts[i], wxPoint(kVerticalTickX, kVerticalTickY[i]),
                               wxSize(kTickWidth, kTickHeight), wxST_NO_AUTORESIZE);
    for (wxStaticText* t : {h, v}) {
      t->SetFont(m_smallFont);
      ColourStatic(t);
    }
  }
  auto* apply = new wxButton(this, wxID_OK, wxString(sender::TranslateResourceString(sender::kTVExpandApplyText)),
                             RectOf(kApply).GetPosition(), RectOf(kApply).GetSize());
  auto* close = new wxButton(this, wxID_CANCEL,
                             wxString(sender::TranslateResourceString(sender::kTVExpandCloseText)),
                             RectOf(kClose).GetPosition(), RectOf(kClose).GetSize());
  for (wxButton* b : {apply, close}) {
    b->SetFont(m_textFont);
    skinwx::MakeCompact(b);
  }
  apply->SetDefault();
  SetEscapeId(wxID_CANCEL);

  SetEditText(sender::kTVExpandVerticalEdit, sender::TVExpandLogic::Text(m_nVerticalOffset));
  SetEditText(sender::kTVExpandHorizontalEdit, sender::TVExpandLogic::Text(m_nHorizontalOffset));

  Bind(wxEVT_PAINT, &CTVExpandDlg::OnPaint, this);
  m_pHorizontalSlider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnHScroll(); });
  m_pVerticalSlider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnVScroll(); });
  Edit(sender::kTVExpandHorizontalEdit)->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChangeHorizontal(); });
  Edit(sender::kTVExpandVerticalEdit)->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChangeVertical(); });
  apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  CentreOnParent();
  return true;
}

void CTVExpandDlg::ColourStatic(wxWindow* control) { control->SetBackgroundColour(*wxWHITE); }

void CTVExpandDlg::SetEditText(int id, const std::wstring& text) {
  wxTextCtrl* edit = Edit(id);
  if (edit == nullptr) return;
  edit->ChangeValue(wxString(text));
  edit->SetInsertionPointEnd();
}

void CTVExpandDlg::OnHScroll() {
  m_nHorizontalOffset = m_logic->HorizontalOffsetAt(m_pHorizontalSlider->GetValue());
  SetEditText(sender::kTVExpandHorizontalEdit, sender::TVExpandLogic::Text(m_nHorizontalOffset));
}

void CTVExpandDlg::OnVScroll() {
  m_nVerticalOffset = m_logic->VerticalOffsetAt(m_pVerticalSlider->GetValue());
  SetEditText(sender::kTVExpandVerticalEdit, sender::TVExpandLogic::Text(m_nVerticalOffset));
}

void CTVExpandDlg::OnChangeHorizontal() {
  const auto change = m_logic->OnChangeHorizontal(Edit(sender::kTVExpandHorizontalEdit)->GetValue().ToStdWstring());
  if (change.rewrite) SetEditText(sender::kTVExpandHorizontalEdit, change.text);
  m_pHorizontalSlider->SetValue(change.slider);
}

void CTVExpandDlg::OnChangeVertical() {
  const auto change = m_logic->OnChangeVertical(Edit(sender::kTVExpandVerticalEdit)->GetValue().ToStdWstring());
  if (change.rewrite) SetEditText(sender::kTVExpandVerticalEdit, change.text);
  m_pVerticalSlider->SetValue(change.slider);
}

void CTVExpandDlg::OnOK() {
  m_nHorizontalOffset = m_logic->HorizontalOffsetAt(m_pHorizontalSlider->GetValue());
  m_nVerticalOffset = m_logic->VerticalOffsetAt(m_pVerticalSlider->GetValue());
  EndModal(sender::kTVExpandOk);
}

void CTVExpandDlg::OnCancel() {
  if (IsModal()) EndModal(sender::kTVExpandCancel);
}

void CTVExpandDlg::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  // The white frame 178 that the picture, sliders and texts sit on; its
  // border just outside, where the white texts reaching its edge leave it.
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(RectOf(kFrame).Inflate(1));
}

int RunTVOffsetDialogOnce(wxWindow* parent, SenderSettings& settings, std::function<void(CTVExpandDlg&)> shownHook) {
  CTVExpandDlg dialog(parent);
  dialog.m_nMaximum = sender::kTVExpandLimit;
  dialog.m_nVerticalMaximum = sender::kTVExpandLimit;
  dialog.m_nHorizontalOffset = settings.m_nTVExpandWidth;
  dialog.m_nVerticalOffset = settings.m_nTVExpandHeight;
  if (shownHook) dialog.SetShownHook(std::move(shownHook));
  const int result = dialog.DoModal();
  if (result == sender::kTVExpandOk) {
    settings.m_nTVExpandWidth = dialog.m_nHorizontalOffset;
    settings.m_nTVExpandHeight = dialog.m_nVerticalOffset;
    settings.WriteSetting(L"TVExpandWidth", std::to_wstring(settings.m_nTVExpandWidth));
    settings.WriteSetting(L"TVExpandHeight", std::to_wstring(settings.m_nTVExpandHeight));
  }
  return result;
}
