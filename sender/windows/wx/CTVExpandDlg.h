#pragma once
// The "TV Offset Compensation" dialog (dialog 199): a TV picture with a
// horizontal and a vertical slider and an edit for each offset, "Apply" and
// "Close". The caller sets both maxima and the two offsets, runs DoModal
// and, on 1 (Apply), reads the offsets back; 2 (Close) leaves them.
// Sliders and edits follow each other as TVExpandLogic says.
//
// UI thread only; the object lives on its caller's stack for one modal run.
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>

#include "TVExpandLogic.h"

class SenderSettings;

class CTVExpandDlg : public wxDialog {
 public:
  explicit CTVExpandDlg(wxWindow* parent);
  ~CTVExpandDlg() override;

  // Creates the dialog, initialises it and runs it: 1 after Apply, 2 after Close.
  int DoModal();

  // What DoModal runs, in the order the dialog's messages run them.
  bool OnInitDialog();
  void OnHScroll();
  void OnVScroll();
  void OnChangeHorizontal();
  void OnChangeVertical();
  void OnOK();
  void OnCancel();

  // Test seam: called once the dialog shows, inside its modal loop.
  void SetShownHook(std::function<void(CTVExpandDlg&)> hook) { m_shownHook = std::move(hook); }

  wxSlider* m_pHorizontalSlider = nullptr;  // 181
  wxSlider* m_pVerticalSlider = nullptr;    // 182
  int32_t m_nMaximum = 0;
  int32_t m_nVerticalMaximum = 0;
  int32_t m_nHorizontalOffset = 0;
  int32_t m_nVerticalOffset = 0;
  wxFont m_smallFont;
  wxFont m_textFont;

 private:
  void OnPaint(wxPaintEvent& event);
  // OnCtlColor: static controls on white.
  void ColourStatic(wxWindow* control);
  wxTextCtrl* Edit(int id) const;
  // Rewrites an edit without raising its change event again.
  void SetEditText(int id, const std::wstring& text);

  wxWindow* m_pParent;
  std::function<void(CTVExpandDlg&)> m_shownHook;
  std::unique_ptr<sender::TVExpandLogic> m_logic;
};

// One round of the offset command: the dialog with both limits at 250 and
// the settings' `TVExpandWidth` and `TVExpandHeight`; after Apply both are
// written as decimal text and kept in the settings' members. Returns the
// dialog's result (1 Apply, 2 Close). The command shows it again after each
// Apply, until it is closed.
int RunTVOffsetDialogOnce(wxWindow* parent, SenderSettings& settings,
                          std::function<void(CTVExpandDlg&)> shownHook = nullptr);
