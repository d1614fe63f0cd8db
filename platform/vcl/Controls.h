// Controls of the GUI toolkit layer: bounds, parent, alignment and anchors, visibility, colours,
// fonts, cursor, focus and tab order, mouse and key handling, window messages, and the
// custom-painted bases. Each control is drawn and driven by a Qt widget underneath; its virtual
// handlers receive the widget's events.
//
// Destruction: a parent frees its child controls, and from the start of a control's
// destruction none of its handlers, nor those of its children, runs again. A control freed by
// its own handler (or one of its parent's) keeps its widget until that event is done.
#pragma once
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class TWinControl;
class TControlWidget;

using TMouseEvent = std::function<void(TObject *sender, TMouseButton, TShiftState, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject *sender, TShiftState, int x, int y)>;
using TKeyEvent = std::function<void(TObject *sender, uint16_t &key, TShiftState)>;
// The character typed (a Unicode code point); a handler that sets it to 0 consumes it.
using TKeyPressEvent = std::function<void(TObject *sender, wchar_t &key)>;

// What closing a modal form gives: mrNone keeps it open (Forms.h, StdCtrls.h).
using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                              mrYes = 6, mrNo = 7;

// Control style bits.
inline constexpr uint32_t csCaptureMouse = 1;
inline constexpr uint32_t csOpaque = 2;

class TControl : public TComponent {
public:
  explicit TControl(TComponent *owner);
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // Sets the bounds; an aligned control's parent then lays its aligned controls out again.
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  TRect ClientRect() const { return {0, 0, width_, height_}; }
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  TWinControl *Parent() const { return parent_; }
  virtual void SetParent(TWinControl *parent);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a);
  bool Visible() const { return visible_; }
  // Shows or hides the control; a top-level control opens or closes its window.
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  const std::string &Hint() const { return hint_; }
  void SetHint(const std::string &h);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  TColor Color() const { return color_; }
  virtual void SetColor(TColor c);
  TFont *Font() { return &font_; }
  void SetFont(const TFont &f);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  uint32_t ControlStyle() const { return controlStyle_; }
  void SetControlStyle(uint32_t s) { controlStyle_ = s; }
  bool MouseCapture() const { return mouseCapture_; }
  void SetMouseCapture(bool on);
  void SetFocus();
  bool Focused() const;
  // True for controls that can take the focus (windowed controls).
  virtual bool CanFocus() const { return false; }
  // Whether Tab stops at the control; tab stops take the focus from the keyboard and by click.
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool on);
  // The place among the parent's tab stops, from 0; setting it moves the others up or down.
  int TabOrder() const;
  void SetTabOrder(int order);
  // Device pixels per layer pixel of the screen the control is on (2 at QT_SCALE_FACTOR=2).
  double DevicePixelRatio() const;
  // Receives the window messages posted to the control (Messages.h); the default ignores them.
  virtual void Dispatch(TMessage &message);
  // The window system asks a top-level window to close: true lets it close (hide).
  virtual bool CloseRequested() { return true; }
  // Schedules a repaint; Repaint paints at once when the widget can.
  void Invalidate();
  void Repaint();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // The widget that shows this control.
  QWidget *Widget() const;

protected:
  friend class TControlWidget;
  friend class TWinControl;
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void Click();
  virtual void DblClick();
  virtual void KeyDown(uint16_t &key, TShiftState shift);
  virtual void KeyUp(uint16_t &key, TShiftState shift);
  virtual void KeyPress(wchar_t &key);
  // Enter or Escape that the focused control left: true when this control (a default or cancel
  // button) or a child took it. Windowed controls ask their children.
  virtual bool HandleDialogKey(uint16_t key);
  virtual void Resize();
  virtual void DoEnter();
  virtual void DoExit();
  // Paint event of the widget; the canvas is bound to the widget while it runs.
  virtual void PaintWidget(TCanvas &canvas);

  TControlWidget *widget_ = nullptr;

private:
  void ApplyPalette();
  void RequestParentLayout();
  void NoteAnchorGaps();
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TWinControl *parent_ = nullptr;
  TAlign align_ = alNone;
  TAnchors anchors_ = DefaultAnchors;
  int anchorRight_ = 0, anchorBottom_ = 0; // distances to the parent's right and bottom edges
  bool placedByParent_ = false;             // the parent's layout is setting the bounds
  bool alignedOnce_ = false;                // placed by the parent's alignment since aligned
  bool tabStop_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  std::string hint_;
  bool showHint_ = false;
  TColor color_ = clBtnFace;
  TFont font_;
  TCursor cursor_ = crDefault;
  uint32_t controlStyle_ = csCaptureMouse;
  bool mouseCapture_ = false;
  bool pressed_ = false;
  bool applyingGeometry_ = false;
};

using TAlignPositionEvent = std::function<void(TWinControl *sender, TControl *control, int &left, int &top,
                                                int &width, int &height, TRect &alignRect)>;

// A control that holds other controls, frees them with itself, lays out the aligned ones and
// keeps the anchored ones at their distances.
class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent *owner);
  ~TWinControl() override;
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl *Controls(int i) const { return controls_[static_cast<size_t>(i)]; }
  bool HandleAllocated() const { return true; }
  // The window's handle: the id under which messages are posted to it (Messages.h).
  HWND Handle() const;
  bool CanFocus() const override { return true; }
  // Asks the shown, enabled children in turn.
  bool HandleDialogKey(uint16_t key) override;
  // Places the aligned children inside the client area: alTop ones by their Top, alBottom by
  // their bottom edge, alLeft by Left, alRight by their right edge, then alClient and alCustom.
  // A child that changes the children while it is placed gets another round.
  void AlignControls();
  // Sizes the control to its children when AutoSize is on.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  // The area aligned children fill (the client rectangle; a scroll box's visible part).
  virtual TRect ClientArea() const { return ClientRect(); }
  // The Qt widget the children's widgets go into.
  virtual QWidget *ClientWidget() const;

  // Places alCustom children; the default asks OnAlignPosition and otherwise leaves them.
  TAlignPositionEvent OnAlignPosition;

protected:
  void Resize() override;
  virtual void CustomAlignPosition(TControl *control, int &left, int &top, int &width, int &height,
                                   TRect &alignRect);
  // A child was added, removed, moved, resized, shown or hidden.
  virtual void ControlsChanged();
  void MarkDestroying() override;

private:
  friend class TControl;
  friend class TControlWidget;
  void AnchorControls();
  void AdjustSize();
  void AlignAfterLoss(bool aligned);
  void SelectNext(bool forward);
  std::vector<TControl *> controls_;
  std::vector<TControl *> tabList_; // the tab order
  mutable HWND handle_ = 0; // made on first use
  bool aligning_ = false, realign_ = false, autoSize_ = false, adjusting_ = false;
};

// Bases for controls that paint themselves: Paint draws on Canvas() while the widget paints.
class TGraphicControl : public TControl {
public:
  explicit TGraphicControl(TComponent *owner);
  TCanvas *Canvas() { return &canvas_; }

protected:
  virtual void Paint() {}
  void PaintWidget(TCanvas &canvas) override;

private:
  TCanvas canvas_;
};

class TCustomControl : public TWinControl {
public:
  explicit TCustomControl(TComponent *owner);
  TCanvas *Canvas() { return &canvas_; }

protected:
  virtual void Paint() {}
  void PaintWidget(TCanvas &canvas) override;

private:
  TCanvas canvas_;
};

// Owner-drawn items (combo boxes, list boxes): the state of the item being drawn, and the
// handler that draws item index inside rect on the control's canvas (bound to the item's
// painter while it runs).
using TOwnerDrawState = uint32_t;
inline constexpr TOwnerDrawState odSelected = 1, odFocused = 2, odDisabled = 4;
using TDrawItemEvent =
    std::function<void(TWinControl *control, int index, const TRect &rect, TOwnerDrawState state)>;

// Key codes passed to the key handlers (letters and digits are their upper-case ASCII codes).
inline constexpr uint16_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
inline constexpr uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10;
inline constexpr uint16_t VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;
inline constexpr uint16_t VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24;
inline constexpr uint16_t VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
inline constexpr uint16_t VK_INSERT = 0x2D, VK_DELETE = 0x2E;

// The key state of the last input seen: the high bit (0x8000) set while the key or button is
// down. Knows VK_SHIFT, VK_CONTROL, VK_MENU and the three mouse buttons.
int16_t GetKeyState(int virtualKey);
// How long hints stay shown, in ms (the application's hint pause).
void SetHintDuration(int ms);

// The mouse position in screen coordinates.
TPoint GetCursorPos();

// Sizes of the desktop's window parts: SM_CXEDGE (45), the width of a 3-D edge, is 2 pixels;
// SM_CYBORDER (6), the height of a plain border line, is 1. Other indexes give 0.
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXEDGE = 45;
int GetSystemMetrics(int index);
