#pragma once
// The window of a skinned owner dialog on wxWidgets: a caption-less dialog
// that shows its back buffer (a WxSkinCanvas) and nothing else, holds the
// widgets' child windows, and passes the input on its own background to its
// handler (the dialog's window-less logic). "Copy to the screen" is a
// RefreshRect and Update of the rectangle.
//
// Threads: the UI thread, except IsUiThread and RunOnUiThread (wx's
// CallAfter, which any thread may call; calls still queued when the window
// goes, or after ForgetHandler, are dropped).
#include <wx/dialog.h>

#include <memory>

#include "SkinDialogView.h"
#include "CGradientMenu.h"
#include "WxSkinCanvas.h"

class SkinDialogWindow : public wxDialog, public SkinDialogView {
 public:
  // A hidden window of that client size at the screen position; extraStyle
  // adds to the caption-less style (wxFRAME_SHAPED for a window with a region).
  SkinDialogWindow(wxWindow* parent, const wxString& title, const wxPoint& position, const wxSize& clientSize,
                   SkinDialogHandler* handler, long extraStyle = 0);
  ~SkinDialogWindow() override;

  // SkinDialogView
  SkinCanvas* CreateBackBuffer(int width, int height) override;
  SkinCanvas* GetBackBuffer() override { return m_pCanvas.get(); }
  std::unique_ptr<WidgetWindow> CreateChildWindow(CQLin& widget, const WidgetWindowSpec& spec) override;
  void CopyToScreen(const SkinRect& clientRect) override;
  void Invalidate() override;
  void SetDialogCapture() override;
  void ReleaseDialogCapture() override;
  bool HasDialogCapture() const override;
  SkinPoint ClientToScreen(SkinPoint point) const override;
  SkinPoint GetWindowPosition() const override;
  void MoveWindowTo(SkinPoint screen) override;
  bool IsUiThread() const override;
  void RunOnUiThread(std::function<void()> call) override;
  PopupMenuFactory& GetPopupMenuFactory() override { return m_menus; }
  void ForgetHandler() override;

  WxSkinCanvas* Canvas() { return m_pCanvas.get(); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  SkinDialogHandler* m_pHandler;
  std::unique_ptr<WxSkinCanvas> m_pCanvas;
  GradientMenuFactory m_menus;
};
