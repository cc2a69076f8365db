#pragma once
// The sender's main window, the skinned dock (238 x 64): its window-less
// side. It owns the dock's widgets, built from the main skin table, and their
// back buffer; it is their owner (SkinOwner) and the main window they call
// (MainWindowCalls); it drags the dock by its background and shows the popup
// menu. Its window is a SkinDialogView (the wx layer's SkinDialogWindow),
// attached before CreateBackBuffer.
//
// Threads: the UI thread, except where SkinOwner says otherwise (a widget's
// Draw from a library thread runs later on the UI thread). The flags that
// library threads set (in-call, speedy switching) are atomic.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "CQLButton.h"
#include "CQLImage.h"
#include "CQLText.h"
#include "CQLin.h"
#include "PopupMenu.h"
#include "SenderSettings.h"
#include "SkinControl.h"
#include "SkinDialogView.h"

// What the main window tells a test about the events it handles (test seam;
// every call is on the UI thread).
class MainDialogObserver {
 public:
  virtual ~MainDialogObserver() = default;
  virtual void OnChildEventSeen(ChildEventCode, CQLin*) {}
  virtual void OnBackgroundPress(SkinPoint) {}
  virtual void OnMenuCommandSeen(uint32_t) {}
};

class CQLinMainDlg : public CQLContainer,
                     public CQLImageDrawing,
                     public SkinOwner,
                     public MainWindowCalls,
                     public PopupMenuOwner,
                     public SkinDialogHandler {
 public:
  static constexpr int kWidth = 238;
  static constexpr int kHeight = 64;
  // DrawPresentationButtons and SetSpeedyKnob copy this top-left area.
  static constexpr int kPresentationAreaWidth = 320;
  static constexpr int kPresentationAreaHeight = 86;
  static constexpr int kButtonCaptionSize = 11;
  static constexpr int kTextSize = 12;
  static constexpr int kRebootTextSize = 14;
  static constexpr int32_t kRebootTextId = 10368;
  static constexpr int32_t kTextFormat = 9;  // centred horizontally, bottom-aligned
  static constexpr ColorRef kTextBackground = 0xDEDEDE;

  CQLinMainDlg();
  ~CQLinMainDlg() override;

  // The window; null detaches it (before the window goes).
  void AttachView(SkinDialogView* view);
  SkinDialogView* GetView() const { return m_pView; }

  // The 238 x 64 back buffer; false without a view.
  bool CreateBackBuffer();
  // Builds the widgets from the main skin table, in table order.
  void CreateControls();
  void CreateButtonFromRecord(CQLButton* button, SKIN_CONTROL record);
  void CreateTextFromRecord(CQLText* text, SKIN_CONTROL record);
  void CreateImageFromRecord(CQLImage* image, SKIN_CONTROL record);

  // Every widget draws itself into the back buffer in list order, then the
  // top-left area goes to the screen; Redraw does that unless a redraw runs.
  // These, the copies to the screen and SetSpeedyKnob may be called from any
  // thread: off the UI thread they run there later.
  void Redraw();
  void DrawPresentationButtons();
  // The router shown and the reconnect button not: the dock shows a connection.
  bool GetDockStates() const;
  // The popup menu at the client point (244, 15).
  void ShowPopupMenu();
  // What the menu depends on, from the window's members.
  skin::MainPopupState GetPopupMenuState() const;

  // SkinOwner
  SkinCanvas* GetBackBuffer() override;
  int OnChildEvent(ChildEventCode code, CQLin* child) override;
  void BlitWidget(const CQLin& widget) override;
  void BlitWidgetAt(const CQLin& widget, int x, int y) override;
  void BlitAll() override;
  void PostLButtonDown(SkinPoint point) override;
  void PostLButtonUp(SkinPoint point) override;
  std::unique_ptr<WidgetWindow> CreateWidgetWindow(CQLin& widget, const WidgetWindowSpec& spec) override;
  bool IsUiThread() const override;
  void RunOnUiThread(std::function<void()> call) override;
  MainWindowCalls* GetMainWindowCalls() override { return this; }
  bool RedrawAreaOf(CQLin& widget) override;

  // MainWindowCalls
  void SetSpeedyKnob(int position) override;
  bool IsSpeedySwitching() const override { return m_bSpeedySwitching; }
  std::string GetStoredLoginCode() const override { return m_strLoginCode; }
  void SetVolumeFromKnob(int volume) override;
  void SendVolumeToCheckedRows(int volume) override;
  void ShowSeekPosition(int position) override;
  void SeekPlayingVideo(int position) override;

  // PopupMenuOwner: the chosen command (WM_COMMAND).
  void OnMenuCommand(uint32_t command) override;

  // SkinDialogHandler: the dock is dragged by its background.
  void OnDialogLButtonDown(SkinPoint point) override;
  void OnDialogMouseMove(SkinPoint point) override;
  void OnDialogLButtonUp(SkinPoint point) override;
  void OnDialogCaptureLost() override {}
  void OnDialogWindowGone() override;

  // Test seam: sees the events the window handles.
  void SetObserver(MainDialogObserver* observer) { m_pObserver = observer; }
  // Test seam: menus from this factory instead of the view's.
  void SetPopupMenuFactory(PopupMenuFactory* factory) { m_pMenuFactory = factory; }

  // --- Members the widgets and the menu read ---
  SenderSettings m_settings;
  std::wstring m_strFaceName = L"Tahoma";  // or "Microsoft Sans Serif" when installed
  std::string m_strLoginCode;              // the stored login code of the receiver
  std::atomic<bool> m_bInCall{false};      // inside a blocking call into the connection
  std::atomic<bool> m_bSpeedySwitching{false};
  bool m_bUiHidden = false;                // the dock is hidden from the projection
  bool m_bRedrawEnabled = true;
  bool m_bLargeAvailable = true;           // resolution modes the display offers
  bool m_bMiddleAvailable = true;
  bool m_bSmallAvailable = true;
  int32_t m_nVolume = 0;                   // the volume knob's value
  // The connection's status (HixClient::GetStatus); 200 without a connection.
  std::function<int()> m_connectionStatus;

 private:
  SkinRect PresentationArea() const { return {0, 0, kPresentationAreaWidth, kPresentationAreaHeight}; }
  void CopyToScreen(const SkinRect& rect);
  // Off the UI thread: hands the call to it (dropped once this window is
  // gone) and returns true.
  bool DeferToUiThread(std::function<void()> call);
  void SetCommonFields(CQLin& widget, const SKIN_CONTROL& record);

  SkinDialogView* m_pView = nullptr;
  SkinCanvas* m_pBackBuffer = nullptr;
  PopupMenuFactory* m_pMenuFactory = nullptr;
  MainDialogObserver* m_pObserver = nullptr;
  SkinPoint m_ptDragAnchor;  // the press point of a drag, client coordinates
  bool m_bDrawingAll = false; // every widget is drawing in order
  std::shared_ptr<bool> m_alive;  // liveness for posted presses
};
