#pragma once
// The base of every skinned widget (CQLin) and the owned-children list of a
// dialog or composite widget (CQLContainer).
//
// A widget draws its picture into its owner dialog's back buffer; the owner
// copies that to the screen. A widget made with one of the Create operations
// has a child window of its own (WidgetWindow), which paints nothing and
// turns the pointer's input into the handlers below; a widget without one
// (the main window's BITMAP pictures) is only a picture, and the pointer over
// it reaches the owner. Events go to the parent widget's OnChildEvent or to
// the owner's dispatcher (SkinOwner::OnChildEvent) as ChildEventCodes.
//
// Threads: see SkinOwner.h. Handlers run on the UI thread; Draw may be called
// from any thread and then runs later on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildEventCode.h"
#include "SkinControl.h"
#include "SkinImage.h"
#include "SkinOwner.h"
#include "SkinTypes.h"

// Compares a wide text with a narrow literal (widened first): the kit's
// type-name and class-name tests.
bool CompareToAnsi(const std::wstring& text, const char* literal);

class CQLin : public CQLImageDrawing {
 public:
  CQLin();
  ~CQLin() override;  // destroys the child window

  // Draws the widget into its owner's back buffer. The base version draws
  // frame 0 of the image, whether or not the visible flag is set.
  virtual int Draw();
  // A nested widget reports an event; the base version ignores it.
  virtual int OnChildEvent(ChildEventCode code, CQLin* child);
  // A bound partner widget changed; the base version ignores it.
  virtual int OnPartnerChanged(int32_t code, CQLin* partner);

  // Stores the owner dialog and its class name; the owner is also the parent window.
  void SetOwner(SkinOwner* owner, const std::wstring& ownerClass);
  // Load the image and make the child window (see the header comment).
  bool CreateFromPng(int imageId);
  bool CreateFromBitmap(int imageId);
  bool CreatePlain();
  // What both dialogs' creators use for a row with an image strip: frame
  // count, image id and (PNG) strip size from the row, the image loaded, and
  // the rectangle from the row (skin::WidgetRectFromRow: one frame wide, a
  // BITMAP frame measured on the loaded bitmap). No window yet.
  void LoadStripFromRow(const SKIN_CONTROL& row);
  // Then the window: the hand cursor for a PNG button, else the arrow.
  bool CreateWindowAfterLoad();

  CQLin* GetTopWidget();
  const CQLin* GetTopWidget() const;
  // The widget's place in its owner's client area (and back buffer).
  SkinPoint GetAbsoluteOffset() const;
  // The back buffer the widget draws into, chosen by the top widget's owner
  // class name; null for any other owner.
  SkinCanvas* GetOwnerBackBuffer() const;
  // Where its picture lies in the back buffer.
  virtual SkinRect GetDrawnArea() const;

  // The child window, as Windows offers it to a widget.
  bool HasWindow() const { return m_pWindow != nullptr; }
  WidgetWindow* Window() const { return m_pWindow.get(); }
  void ShowWindow(bool shown);
  // Moves the window (rectangle in the parent window), then OnMove.
  void MoveWindow(const SkinRect& rect);
  SkinRect GetClientRect() const;  // (0, 0, width, height)
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;

  // Input from the child window (client coordinates).
  virtual void OnMouseMove(SkinPoint point);
  virtual void OnMouseHover(SkinPoint point);
  virtual void OnMouseLeave();
  virtual void OnLButtonDown(SkinPoint point);
  virtual void OnLButtonUp(SkinPoint point);
  virtual void OnLButtonDblClk(SkinPoint point);
  // The capture went to another window while this one held it (or was taken
  // away from outside): the base version ignores it.
  virtual void OnCaptureLost();
  // The window moved to (x, y) in its parent.
  virtual void OnMove(int x, int y);

  // Fields, as the creators fill them.
  CQLin* m_pParent = nullptr;        // the composite widget that holds this one; null for a top widget
  SkinOwner* m_pOwner = nullptr;     // the owner dialog: back buffer and dispatcher
  SkinOwner* m_pParentWnd = nullptr; // the parent window; always the owner dialog
  std::wstring m_strOwnerClass;      // "CQLinMainDlg" or "CQLCommonDlg"
  int32_t m_nId = 0;
  std::wstring m_strName;            // the skin row's name
  std::wstring m_strType;            // "CQLImage", "CQLButton", "CQLText", ...
  std::wstring m_strImageType;       // "PNG", "BMP" or empty
  std::wstring m_strToolTip;
  std::wstring m_strCaption;
  bool m_bTop = false;               // sits directly on the dialog
  bool m_bReport = false;            // list view and scrollbar reports to the main window
  SkinRect m_rcInParent;             // for a frame strip the rectangle of one frame
  int32_t m_nMouseState = 0;         // 1 after a press, 2 after a double click
  int32_t m_nFrames = 0;             // frames in the strip; 0 counts as 1
  int32_t m_nImageId = 0;
  std::wstring m_strCaptionFace;
  int32_t m_nCaptionSize = 0;
  bool m_bVisible = false;

 protected:
  // Off the UI thread: hands the call to the UI thread (dropped when the
  // widget is gone by then) and returns true; the caller returns at once.
  bool DeferToUiThread(std::function<void(CQLin&)> call);
  // The owner class of the top widget is the one named.
  bool TopOwnerIs(const wchar_t* ownerClass) const;
  // A top widget's draw goes through the owner's redraw of its area
  // (SkinOwner::RedrawAreaOf); true when it did, and the caller stops.
  bool RedrawThroughOwner();
  // The rectangle follows a move of the window: (x, y) and the client size.
  void TakeMovedPosition(int x, int y);

 private:
  bool CreateChildWindow(SkinCursor cursor);

  std::unique_ptr<WidgetWindow> m_pWindow;
  std::shared_ptr<CQLin*> m_self;  // liveness for calls handed to the UI thread
};

class CQLContainer;

namespace skin {
// Draws every widget of the container in order, clipped to the area of the
// back buffer; busy is set meanwhile (so the widgets draw themselves).
void RedrawArea(CQLContainer& widgets, SkinCanvas& canvas, const SkinRect& area, bool& busy);
}  // namespace skin

// The owned child widgets of a dialog or composite widget, in insertion
// order. Destroying the container deletes every child.
class CQLContainer {
 public:
  CQLContainer() = default;
  ~CQLContainer();
  CQLContainer(const CQLContainer&) = delete;
  CQLContainer& operator=(const CQLContainer&) = delete;

  void AppendChild(CQLin* child);
  // Removes the pointer without deleting the widget; an index at or past
  // the count does nothing. Returns 0.
  int RemoveChildAt(size_t index);
  // The first child with control id 10039 (the presentation pause button).
  CQLin* FindChild10039() const;
  CQLin* FindChildById(int32_t id) const;
  CQLin* FindChildByName(const std::wstring& name) const;
  size_t GetChildCount() const { return m_children.size(); }
  CQLin* GetChildAt(size_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }
  // Deletes every child and empties the list.
  void DeleteAllChildren();

 private:
  std::vector<CQLin*> m_children;
};
