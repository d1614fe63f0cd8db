// The Qt widget under every control: forwards paint, resize, move, mouse, key, focus and
// posted-message events to the control's handlers, each through the layer's dispatch rules
// (liveness after every handler, the exception boundary). The layer's own header.
#pragma once
#include "platform/vcl/Controls.h"

#include <QWidget>

class QKeyEvent;

// One dispatch of a Qt event into a control. While it lasts the receiving Qt object is not
// deleted (a control freed by a handler hands its widget to deleteLater instead), and Run
// calls a handler inside the exception boundary and tells whether the control still exists.
class TDispatch {
public:
  TDispatch(QObject *receiver, TControl *control);
  ~TDispatch();
  TDispatch(const TDispatch &) = delete;
  TDispatch &operator=(const TDispatch &) = delete;
  // False when the control is gone or the handler threw: the caller stops there.
  template <class F> bool Run(F &&f) { return Alive() && Guarded(control_, f) && Alive(); }
  bool Alive() const { return guard_.Alive(); }
  // True while a dispatch into obj, or into a Qt object inside it, is under way.
  static bool Busy(const QObject *obj);

private:
  TControl *control_;
  TComponentGuard guard_;
};

class TControlWidget : public QWidget {
public:
  explicit TControlWidget(TControl *control);
  // A widget freed by Qt (a Qt container that took it over) frees its control with it.
  ~TControlWidget() override;
  TControl *Control() const { return control_; }
  void Detach() { control_ = nullptr; }
  // Set by controls whose inner Qt widget hands its keys to the control itself (edit, combo box):
  // keys it passes on up are not dispatched a second time.
  void SetInnerKeys(bool on) { innerKeys_ = on; }

  // The layer's key handling, shared by the widgets and the inner widgets' filters: OnKeyDown,
  // then Enter and Escape as dialog keys, then OnKeyPress with the typed character. Returns true
  // when the key was consumed (set to 0, taken as a dialog key, or the control went away). A
  // character the handler replaced is left in *replaced (0 when unchanged or consumed).
  static bool KeyPress(QObject *receiver, TControl *c, QKeyEvent *e, wchar_t *replaced = nullptr);
  static bool KeyRelease(QObject *receiver, TControl *c, QKeyEvent *e);
  static void FocusChange(QObject *receiver, TControl *c, bool in);

protected:
  bool event(QEvent *e) override;
  void paintEvent(QPaintEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void moveEvent(QMoveEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void keyReleaseEvent(QKeyEvent *e) override;
  void focusInEvent(QFocusEvent *e) override;
  void focusOutEvent(QFocusEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  bool focusNextPrevChild(bool next) override;

private:
  // The control to dispatch to: attached and not being destroyed.
  TControl *Live() const { return control_ && !control_->Destroying() ? control_ : nullptr; }
  bool OwnKeyEvent() const;
  TControl *control_;
  bool innerKeys_ = false;
};

// Records the modifiers and buttons of an input event for GetKeyState.
void NoteInputState(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);
// The layer's key code of a Qt key, 0 for keys it does not know.
uint16_t KeyCodeFromQt(int key);
// The Qt event type of the layer's posted messages and calls (Messages.cpp).
int PostedEventType();
// Read before the GUI thread looks at an event that another thread may have posted (Messages.cpp).
void NoteDelivery();
// Delivers a posted event to its control (Messages.cpp).
void DeliverPosted(TControl *control, QEvent *e);
// Window handles: one per windowed control that asked for it, gone before its widget goes.
HWND AllocateWindowHandle(QWidget *widget);
void ReleaseWindowHandle(HWND handle);
