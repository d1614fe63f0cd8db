#include "platform/vcl/Controls.h"
#include "platform/vcl/ControlWidget.h"
#include "platform/vcl/QtBridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

Qt::KeyboardModifiers g_mods;
Qt::MouseButtons g_buttons;

TMouseButton ButtonFromQt(Qt::MouseButton b) {
  if (b == Qt::RightButton)
    return mbRight;
  if (b == Qt::MiddleButton)
    return mbMiddle;
  return mbLeft;
}

bool KnownButton(Qt::MouseButton b) {
  return b == Qt::LeftButton || b == Qt::RightButton || b == Qt::MiddleButton;
}

}  // namespace

uint16_t KeyCodeFromQt(int k) {
  if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z) || k == Qt::Key_Space)
    return static_cast<uint16_t>(k);
  switch (k) {
  case Qt::Key_Backspace: return VK_BACK;
  case Qt::Key_Tab: return VK_TAB;
  case Qt::Key_Return:
  case Qt::Key_Enter: return VK_RETURN;
  case Qt::Key_Shift: return VK_SHIFT;
  case Qt::Key_Control: return VK_CONTROL;
  case Qt::Key_Alt: return VK_MENU;
  case Qt::Key_Escape: return VK_ESCAPE;
  case Qt::Key_PageUp: return VK_PRIOR;
  case Qt::Key_PageDown: return VK_NEXT;
  case Qt::Key_End: return VK_END;
  case Qt::Key_Home: return VK_HOME;
  case Qt::Key_Left: return VK_LEFT;
  case Qt::Key_Up: return VK_UP;
  case Qt::Key_Right: return VK_RIGHT;
  case Qt::Key_Down: return VK_DOWN;
  case Qt::Key_Insert: return VK_INSERT;
  case Qt::Key_Delete: return VK_DELETE;
  default: return 0;
  }
}

namespace {

Qt::CursorShape ShapeOf(TCursor c) {
  switch (c) {
  case crCross: return Qt::CrossCursor;
  case crIBeam: return Qt::IBeamCursor;
  case crSizeWE: return Qt::SizeHorCursor;
  case crSizeNS: return Qt::SizeVerCursor;
  case crHandPoint: return Qt::PointingHandCursor;
  case crSizeAll: return Qt::SizeAllCursor;
  default: return Qt::ArrowCursor;
  }
}

} // namespace

void NoteInputState(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  g_mods = mods;
  g_buttons = buttons;
}

int16_t GetKeyState(int vk) {
  const Qt::KeyboardModifiers mods = g_mods;
  bool down = false;
  switch (vk) {
  case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
  case VK_CONTROL: down = mods & Qt::ControlModifier; break;
  case VK_MENU: down = mods & Qt::AltModifier; break;
  case VK_LBUTTON: down = g_buttons & Qt::LeftButton; break;
  case VK_RBUTTON: down = g_buttons & Qt::RightButton; break;
  case VK_MBUTTON: down = g_buttons & Qt::MiddleButton; break;
  default: break;
  }
  return down ? static_cast<int16_t>(0x8000) : 0;
}

TPoint GetCursorPos() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

// --- dispatch ------------------------------------------------------------------------------

namespace {
// The Qt objects that events are being dispatched into, innermost last, with the windows they
// were in when their dispatch began (GUI thread only): Qt still uses both once it returns.
struct TBusy {
  QObject *receiver;
  QObject *window;
};
std::vector<TBusy> g_dispatching;
} // namespace

TDispatch::TDispatch(QObject *receiver, TControl *control) : control_(control), guard_(control) {
  QObject *window = receiver;
  if (receiver && receiver->isWidgetType())
    window = static_cast<QWidget *>(receiver)->window();
  g_dispatching.push_back({receiver, window});
}

TDispatch::~TDispatch() { g_dispatching.pop_back(); }

bool HandlerRunning() { return !g_dispatching.empty(); }

bool TDispatch::Busy(const QObject *obj) {
  for (const TBusy &b : g_dispatching) {
    if (b.window == obj)
      return true;
    for (const QObject *r = b.receiver; r; r = r->parent())
      if (r == obj)
        return true;
  }
  return false;
}

// --- TControlWidget -----------------------------------------------------------------------

TControlWidget::TControlWidget(TControl *control) : control_(control) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

TControlWidget::~TControlWidget() {
  if (!control_)
    return;
  // Qt is freeing the widget (a container that took it over went first): the control goes with
  // it, as a child control goes with its parent.
  TControl *c = control_;
  control_ = nullptr;
  c->widget_ = nullptr;
  delete c;
}

bool TControlWidget::event(QEvent *e) {
  NoteDelivery();
  if (e->type() == PostedEventType()) {
    if (TControl *c = Live())
      DeliverPosted(c, e);
    return true;
  }
  return QWidget::event(e);
}

void TControlWidget::paintEvent(QPaintEvent *) {
  TControl *c = Live();
  if (!c)
    return;
  TDispatch d(this, c);
  QPainter p(this);
  TCanvas canvas;
  canvas.BindPainter(&p);
  d.Run([&] { c->PaintWidget(canvas); });
  canvas.Unbind();
}

void TControlWidget::resizeEvent(QResizeEvent *) {
  TControl *c = Live();
  if (!c || c->applyingGeometry_)
    return;
  const QRect g = geometry();
  c->left_ = g.x();
  c->top_ = g.y();
  c->width_ = g.width();
  c->height_ = g.height();
  TDispatch d(this, c);
  if (d.Run([&] { c->Resize(); }))
    c->RequestParentLayout();
}

void TControlWidget::moveEvent(QMoveEvent *) {
  // The window system moved a window (or Qt moved a child): Left and Top follow.
  TControl *c = Live();
  if (!c || c->applyingGeometry_)
    return;
  c->left_ = geometry().x();
  c->top_ = geometry().y();
}

void TControlWidget::mousePressEvent(QMouseEvent *e) {
  NoteInputState(e->modifiers(), e->buttons());
  TControl *c = Live();
  if (!c || !c->Enabled() || !KnownButton(e->button()))
    return;
  TDispatch d(this, c);
  c->pressed_ = true;
  if (c->ControlStyle() & csCaptureMouse)
    c->SetMouseCapture(true);
  const QPoint p = e->position().toPoint();
  d.Run([&] { c->MouseDown(ButtonFromQt(e->button()), ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

void TControlWidget::mouseReleaseEvent(QMouseEvent *e) {
  NoteInputState(e->modifiers(), e->buttons());
  TControl *c = Live();
  if (!c || !KnownButton(e->button()))
    return;
  TDispatch d(this, c);
  const QPoint p = e->position().toPoint();
  const bool inside = rect().contains(p);
  const bool wasPressed = c->pressed_;
  if (!e->buttons()) {
    c->pressed_ = false;
    if (c->ControlStyle() & csCaptureMouse)
      c->SetMouseCapture(false);
  }
  if (!d.Run([&] { c->MouseUp(ButtonFromQt(e->button()), ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y()); }))
    return;
  if (wasPressed && inside && e->button() == Qt::LeftButton)
    d.Run([&] { c->Click(); });
}

void TControlWidget::mouseDoubleClickEvent(QMouseEvent *e) {
  NoteInputState(e->modifiers(), e->buttons());
  TControl *c = Live();
  if (!c || !c->Enabled() || !KnownButton(e->button()))
    return;
  TDispatch d(this, c);
  // The second press of a double click: the double-click handler, then the press with ssDouble.
  if (e->button() == Qt::LeftButton && !d.Run([&] { c->DblClick(); }))
    return;
  c->pressed_ = true;
  const QPoint p = e->position().toPoint();
  d.Run([&] {
    c->MouseDown(ButtonFromQt(e->button()), ShiftFromQt(e->modifiers(), e->buttons()) | ssDouble, p.x(), p.y());
  });
}

void TControlWidget::mouseMoveEvent(QMouseEvent *e) {
  NoteInputState(e->modifiers(), e->buttons());
  TControl *c = Live();
  if (!c || !c->Enabled())
    return;
  TDispatch d(this, c);
  const QPoint p = e->position().toPoint();
  d.Run([&] { c->MouseMove(ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

namespace {
// The window-level ancestor a dialog key goes to.
TControl *RootOf(TControl *c) {
  while (c->Parent())
    c = c->Parent();
  return c;
}
} // namespace

bool TControlWidget::OwnKeyEvent() const {
  // Keys reach this widget either because it has the focus, or because a widget inside it
  // passed them up: those of an inner Qt widget of this control count as its own unless the
  // control's filter has already handled them; those of a child control never do.
  QWidget *focus = QApplication::focusWidget();
  if (!focus || focus == this)
    return true;
  if (!isAncestorOf(focus))
    return true;
  for (QWidget *w = focus; w && w != this; w = w->parentWidget())
    if (dynamic_cast<TControlWidget *>(w))
      return false;
  return !innerKeys_;
}

bool TControlWidget::KeyPress(QObject *receiver, TControl *c, QKeyEvent *e, wchar_t *replaced) {
  if (replaced)
    *replaced = 0;
  NoteInputState(e->modifiers(), QApplication::mouseButtons());
  const TShiftState shift = ShiftFromQt(e->modifiers(), QApplication::mouseButtons());
  TDispatch d(receiver, c);
  uint16_t key = KeyCodeFromQt(e->key());
  if (key) {
    if (!d.Run([&] { c->KeyDown(key, shift); }))
      return true;
    if (!key)
      return true;
    if (key == VK_RETURN || key == VK_ESCAPE) {
      bool taken = false;
      if (!d.Run([&] { taken = c->HandleDialogKey(key) || RootOf(c)->HandleDialogKey(key); }) || taken)
        return true;
    }
  }
  const QString text = e->text();
  if (text.isEmpty())
    return false;
  const QList<uint> ucs = text.toUcs4();
  if (ucs.size() != 1)
    return false;
  wchar_t ch = static_cast<wchar_t>(ucs[0]);
  const wchar_t typed = ch;
  if (!d.Run([&] { c->KeyPress(ch); }))
    return true;
  if (!ch)
    return true;
  if (ch != typed && replaced)
    *replaced = ch;
  return false;
}

bool TControlWidget::KeyRelease(QObject *receiver, TControl *c, QKeyEvent *e) {
  NoteInputState(e->modifiers(), QApplication::mouseButtons());
  uint16_t key = KeyCodeFromQt(e->key());
  if (!key)
    return false;
  TDispatch d(receiver, c);
  if (!d.Run([&] { c->KeyUp(key, ShiftFromQt(e->modifiers(), QApplication::mouseButtons())); }))
    return true;
  return key == 0;
}

void TControlWidget::FocusChange(QObject *receiver, TControl *c, bool in) {
  TDispatch d(receiver, c);
  d.Run([&] {
    if (in)
      c->DoEnter();
    else
      c->DoExit();
  });
}

void TControlWidget::keyPressEvent(QKeyEvent *e) {
  TControl *c = Live();
  if (!c || !OwnKeyEvent()) {
    e->ignore();
    return;
  }
  KeyPress(this, c, e);
}

void TControlWidget::keyReleaseEvent(QKeyEvent *e) {
  TControl *c = Live();
  if (!c || !OwnKeyEvent()) {
    e->ignore();
    return;
  }
  KeyRelease(this, c, e);
}

void TControlWidget::focusInEvent(QFocusEvent *) {
  if (TControl *c = Live())
    FocusChange(this, c, true);
}

void TControlWidget::focusOutEvent(QFocusEvent *) {
  if (TControl *c = Live())
    FocusChange(this, c, false);
}

void TControlWidget::closeEvent(QCloseEvent *e) {
  TControl *c = Live();
  if (!c) {
    QWidget::closeEvent(e);
    return;
  }
  bool accept = true;
  TDispatch d(this, c);
  d.Run([&] { accept = c->CloseRequested(); });
  if (accept)
    e->accept();
  else
    e->ignore();
}

bool TControlWidget::focusNextPrevChild(bool next) {
  // Tab and Shift+Tab walk the layer's tab order of the window, not Qt's widget chain.
  auto *root = dynamic_cast<TWinControl *>(Live());
  if (!root || root->Parent() || parentWidget())
    return QWidget::focusNextPrevChild(next);
  TDispatch d(this, root);
  d.Run([&] { root->SelectNext(next); });
  return true;
}

// --- TControl -----------------------------------------------------------------------------

TControl::TControl(TComponent *owner) : TComponent(owner), widget_(new TControlWidget(this)) {
  CheckGuiThread("TControl");
  ApplyPalette();
}

TControl::~TControl() {
  MarkDestroying();
  if (TWinControl *p = parent_) {
    auto drop = [this](std::vector<TControl *> &list) { list.erase(std::remove(list.begin(), list.end(), this), list.end()); };
    drop(p->controls_);
    drop(p->tabList_);
    parent_ = nullptr;
    if (!p->Destroying() && visible_)
      p->AlignAfterLoss(align_ != alNone);
  }
  TControlWidget *w = widget_;
  widget_ = nullptr;
  if (!w)
    return;
  w->Detach();
  if (TDispatch::Busy(w)) {
    // A handler of this control (or of a child) is still running on the stack: its widget
    // goes once that event is done.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  } else {
    delete w;
  }
}

QWidget *TControl::Widget() const { return widget_; }

void TControl::SetBounds(int left, int top, int width, int height) {
  if (!CheckGuiThread("SetBounds"))
    return;
  width = std::max(0, width);
  height = std::max(0, height);
  const bool resized = width != width_ || height != height_;
  const bool moved = left != left_ || top != top_;
  if (!resized && !moved) {
    if (!placedByParent_)
      NoteAnchorGaps();
    return;
  }
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  applyingGeometry_ = true;
  widget_->setGeometry(left, top, width, height);
  applyingGeometry_ = false;
  if (!placedByParent_)
    NoteAnchorGaps();
  if (resized)
    Resize();
  RequestParentLayout();
}

void TControl::RequestParentLayout() {
  TWinControl *p = parent_;
  if (!p || p->Destroying() || placedByParent_)
    return;
  if (align_ != alNone)
    p->AlignControls();
  else
    p->ControlsChanged();
}

void TControl::NoteAnchorGaps() {
  if (!parent_)
    return;
  const TRect a = parent_->ClientArea();
  anchorRight_ = a.Width() - (left_ + width_);
  anchorBottom_ = a.Height() - (top_ + height_);
}

TPoint TControl::ClientToScreen(TPoint p) const {
  const QPoint q = widget_->mapToGlobal(QPoint(p.x, p.y));
  return {q.x(), q.y()};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  const QPoint q = widget_->mapFromGlobal(QPoint(p.x, p.y));
  return {q.x(), q.y()};
}

void TControl::SetParent(TWinControl *parent) {
  if (!CheckGuiThread("SetParent") || parent == parent_ || Destroying())
    return;
  if (parent && parent->Destroying())
    parent = nullptr;
  TWinControl *old = parent_;
  if (old) {
    auto drop = [this](std::vector<TControl *> &list) { list.erase(std::remove(list.begin(), list.end(), this), list.end()); };
    drop(old->controls_);
    drop(old->tabList_);
  }
  parent_ = parent;
  alignedOnce_ = false;
  widget_->setParent(parent ? parent->ClientWidget() : nullptr);
  applyingGeometry_ = true;
  widget_->setGeometry(left_, top_, width_, height_);
  applyingGeometry_ = false;
  if (parent) {
    parent->controls_.push_back(this);
    if (CanFocus())
      parent->tabList_.push_back(this);
    NoteAnchorGaps();
    if (visible_)
      widget_->show();
    if (align_ != alNone && visible_)
      parent->AlignControls();
    else
      parent->ControlsChanged();
  }
  if (old && !old->Destroying() && visible_)
    old->AlignAfterLoss(align_ != alNone);
}

void TWinControl::AlignAfterLoss(bool aligned) {
  if (aligned)
    AlignControls();
  else
    ControlsChanged();
}

void TControl::SetAlign(TAlign a) {
  if (a == align_)
    return;
  align_ = a;
  alignedOnce_ = false;
  if (parent_ && !parent_->Destroying())
    parent_->AlignControls();
}

void TControl::SetAnchors(TAnchors a) {
  anchors_ = a;
  NoteAnchorGaps();
}

void TControl::SetVisible(bool v) {
  if (!CheckGuiThread("SetVisible"))
    return;
  const bool changed = v != visible_;
  visible_ = v;
  widget_->setVisible(v);
  if (changed && parent_ && !parent_->Destroying()) {
    if (align_ != alNone)
      parent_->AlignControls();
    else
      parent_->ControlsChanged();
  }
}

void TControl::SetEnabled(bool v) {
  enabled_ = v;
  widget_->setEnabled(v);
}

namespace {
int g_hintDuration = -1; // Qt's own rule until the application sets its hint pause
} // namespace

void SetHintDuration(int ms) { g_hintDuration = ms > 0 ? ms : -1; }

void TControl::SetHint(const std::string &h) {
  hint_ = h;
  widget_->setToolTip(showHint_ ? ToQString(h) : QString());
  widget_->setToolTipDuration(g_hintDuration);
}

void TControl::SetShowHint(bool v) {
  showHint_ = v;
  SetHint(hint_);
}

void TControl::SetColor(TColor c) {
  color_ = c;
  ApplyPalette();
  Invalidate();
}

void TControl::SetFont(const TFont &f) {
  font_ = f;
  widget_->setFont(ToQFont(f));
  ApplyPalette();
  Invalidate();
}

void TControl::ApplyPalette() {
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Window, ToQColor(color_));
  pal.setColor(QPalette::Base, ToQColor(color_));
  pal.setColor(QPalette::WindowText, ToQColor(font_.Color));
  pal.setColor(QPalette::Text, ToQColor(font_.Color));
  widget_->setPalette(pal);
}

void TControl::SetCursor(TCursor c) {
  cursor_ = c;
  if (c == crDefault)
    widget_->unsetCursor();
  else
    widget_->setCursor(ShapeOf(c));
}

void TControl::SetMouseCapture(bool on) {
  // Qt already sends every mouse event to the widget a button went down on, until the last
  // button is up: the flag is all that is left to keep.
  mouseCapture_ = on;
}

void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
bool TControl::Focused() const { return widget_->hasFocus(); }
void TControl::Invalidate() { widget_->update(); }
void TControl::Repaint() { widget_->repaint(); }

void TControl::SetTabStop(bool on) {
  tabStop_ = on;
  widget_->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
  if (QWidget *proxy = widget_->focusProxy())
    proxy->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

int TControl::TabOrder() const {
  if (!parent_)
    return -1;
  const auto &l = parent_->tabList_;
  auto it = std::find(l.begin(), l.end(), this);
  return it == l.end() ? -1 : static_cast<int>(it - l.begin());
}

void TControl::SetTabOrder(int order) {
  if (!parent_)
    return;
  auto &l = parent_->tabList_;
  auto it = std::find(l.begin(), l.end(), this);
  if (it == l.end())
    return;
  l.erase(it);
  order = std::clamp(order, 0, static_cast<int>(l.size()));
  l.insert(l.begin() + order, this);
}

double TControl::DevicePixelRatio() const { return widget_ ? widget_->devicePixelRatioF() : 1.0; }

void TControl::Dispatch(TMessage &) {}

bool TControl::HandleDialogKey(uint16_t) { return false; }

void TControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseDown)
    OnMouseDown(this, b, s, x, y);
}
void TControl::MouseMove(TShiftState s, int x, int y) {
  if (OnMouseMove)
    OnMouseMove(this, s, x, y);
}
void TControl::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseUp)
    OnMouseUp(this, b, s, x, y);
}
void TControl::Click() {
  if (OnClick)
    OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick)
    OnDblClick(this);
}
void TControl::KeyDown(uint16_t &key, TShiftState s) {
  if (OnKeyDown)
    OnKeyDown(this, key, s);
}
void TControl::KeyUp(uint16_t &key, TShiftState s) {
  if (OnKeyUp)
    OnKeyUp(this, key, s);
}
void TControl::KeyPress(wchar_t &key) {
  if (OnKeyPress)
    OnKeyPress(this, key);
}
void TControl::Resize() {
  if (OnResize)
    OnResize(this);
}
void TControl::DoEnter() {
  if (OnEnter)
    OnEnter(this);
}
void TControl::DoExit() {
  if (OnExit)
    OnExit(this);
}

void TControl::PaintWidget(TCanvas &canvas) {
  canvas.Brush.Color = color_;
  canvas.FillRect(ClientRect());
}

// --- TWinControl --------------------------------------------------------------------------

TWinControl::TWinControl(TComponent *owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  MarkDestroying();
  if (handle_)
    ReleaseWindowHandle(handle_);
  // A parent frees its child controls, newest first; each leaves this list (and its owner's).
  while (!controls_.empty())
    delete controls_.back();
}

void TWinControl::MarkDestroying() {
  if (Destroying())
    return;
  TControl::MarkDestroying();
  for (TControl *c : controls_)
    c->MarkDestroying();
}

QWidget *TWinControl::ClientWidget() const { return widget_; }

void TWinControl::Resize() {
  AnchorControls();
  AlignControls();
  TControl::Resize();
}

void TWinControl::SetAutoSize(bool on) {
  autoSize_ = on;
  if (on)
    AdjustSize();
}

void TWinControl::ControlsChanged() {
  if (autoSize_)
    AdjustSize();
}

void TWinControl::AdjustSize() {
  if (adjusting_ || Destroying())
    return;
  int right = 0, bottom = 0, stackW = 0, stackH = 0;
  for (TControl *c : controls_) {
    if (!c->Visible())
      continue;
    switch (c->Align()) {
    case alTop:
    case alBottom: stackH += c->Height(); break;
    case alLeft:
    case alRight: stackW += c->Width(); break;
    case alClient: break;
    default:
      right = std::max(right, c->Left() + c->Width());
      bottom = std::max(bottom, c->Top() + c->Height());
      break;
    }
  }
  int w = std::max(right, stackW), h = std::max(bottom, stackH);
  const TAlign a = Align();
  if (a == alTop || a == alBottom || a == alClient || controls_.empty())
    w = Width();
  if (a == alLeft || a == alRight || a == alClient || controls_.empty())
    h = Height();
  if (w == Width() && h == Height())
    return;
  adjusting_ = true;
  SetBounds(Left(), Top(), w, h);
  adjusting_ = false;
}

void TWinControl::AnchorControls() {
  const TRect area = ClientArea();
  std::vector<std::pair<TControl *, TComponentGuard>> list;
  for (TControl *c : controls_)
    if (c->Align() == alNone && (c->anchors_ & (akRight | akBottom)))
      list.emplace_back(c, TComponentGuard(c));
  for (auto &[c, guard] : list) {
    if (!guard.Alive() || c->parent_ != this)
      continue;
    int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
    if (c->anchors_ & akRight) {
      if (c->anchors_ & akLeft)
        w = area.Width() - c->anchorRight_ - l;
      else
        l = area.Width() - c->anchorRight_ - w;
    }
    if (c->anchors_ & akBottom) {
      if (c->anchors_ & akTop)
        h = area.Height() - c->anchorBottom_ - t;
      else
        t = area.Height() - c->anchorBottom_ - h;
    }
    c->placedByParent_ = true;
    c->SetBounds(l, t, w, h);
    if (guard.Alive())
      c->placedByParent_ = false;
  }
}

void TWinControl::CustomAlignPosition(TControl *control, int &left, int &top, int &width, int &height,
                                      TRect &alignRect) {
  if (OnAlignPosition)
    OnAlignPosition(this, control, left, top, width, height, alignRect);
}

void TWinControl::AlignControls() {
  if (Destroying())
    return;
  if (aligning_) {
    // A child's handler changed the children while they were placed: one more round.
    realign_ = true;
    return;
  }
  aligning_ = true;
  struct Entry {
    TControl *c;
    TComponentGuard guard;
    size_t index;
  };
  // A bounded number of rounds, so that handlers that keep changing the layout cannot hang it.
  for (int round = 0; round < 8; ++round) {
    realign_ = false;
    // A copy: a child's handler may add or free children while they are placed.
    std::vector<Entry> list;
    for (size_t i = 0; i < controls_.size(); ++i) {
      TControl *c = controls_[i];
      if (c->Align() != alNone && c->Visible())
        list.push_back({c, TComponentGuard(c), i});
    }
    TRect r = ClientArea();
    auto place = [&](Entry &e, int l, int t, int w, int h) {
      TControl *c = e.c;
      c->placedByParent_ = true;
      c->SetBounds(l, t, std::max(0, w), std::max(0, h));
      if (e.guard.Alive()) {
        c->placedByParent_ = false;
        c->alignedOnce_ = true;
      }
    };
    // Controls already placed keep the order of their positions; newly aligned ones follow them
    // in the order they joined.
    auto group = [&](TAlign which, auto key) {
      std::vector<Entry *> g;
      for (Entry &e : list)
        if (e.guard.Alive() && e.c->parent_ == this && e.c->Align() == which)
          g.push_back(&e);
      std::stable_sort(g.begin(), g.end(), [&](const Entry *a, const Entry *b) {
        if (a->c->alignedOnce_ != b->c->alignedOnce_)
          return a->c->alignedOnce_;
        return a->c->alignedOnce_ && key(a->c) < key(b->c);
      });
      return g;
    };
    for (Entry *e : group(alTop, [](TControl *c) { return c->Top(); }))
      if (e->guard.Alive() && e->c->parent_ == this) {
        place(*e, r.Left, r.Top, r.Width(), e->c->Height());
        if (e->guard.Alive())
          r.Top += e->c->Height();
      }
    for (Entry *e : group(alBottom, [](TControl *c) { return -(c->Top() + c->Height()); }))
      if (e->guard.Alive() && e->c->parent_ == this) {
        place(*e, r.Left, r.Bottom - e->c->Height(), r.Width(), e->c->Height());
        if (e->guard.Alive())
          r.Bottom -= e->c->Height();
      }
    for (Entry *e : group(alLeft, [](TControl *c) { return c->Left(); }))
      if (e->guard.Alive() && e->c->parent_ == this) {
        place(*e, r.Left, r.Top, e->c->Width(), r.Height());
        if (e->guard.Alive())
          r.Left += e->c->Width();
      }
    for (Entry *e : group(alRight, [](TControl *c) { return -(c->Left() + c->Width()); }))
      if (e->guard.Alive() && e->c->parent_ == this) {
        place(*e, r.Right - e->c->Width(), r.Top, e->c->Width(), r.Height());
        if (e->guard.Alive())
          r.Right -= e->c->Width();
      }
    for (Entry &e : list)
      if (e.guard.Alive() && e.c->parent_ == this && e.c->Align() == alClient)
        place(e, r.Left, r.Top, r.Width(), r.Height());
    for (Entry &e : list) {
      if (!e.guard.Alive() || e.c->parent_ != this || e.c->Align() != alCustom)
        continue;
      int l = e.c->Left(), t = e.c->Top(), w = e.c->Width(), h = e.c->Height();
      TRect area = r;
      CustomAlignPosition(e.c, l, t, w, h, area);
      if (e.guard.Alive())
        place(e, l, t, w, h);
    }
    if (!realign_ || Destroying())
      break;
  }
  aligning_ = false;
  ControlsChanged();
}

bool TWinControl::HandleDialogKey(uint16_t key) {
  std::vector<std::pair<TControl *, TComponentGuard>> list;
  for (TControl *c : controls_)
    list.emplace_back(c, TComponentGuard(c));
  for (auto &[c, guard] : list)
    if (guard.Alive() && c->Visible() && c->Enabled() && c->HandleDialogKey(key))
      return true;
  return false;
}

void TWinControl::SelectNext(bool forward) {
  // Depth first through the tab order: tab stops that are shown and enabled, with their parents.
  std::vector<TControl *> stops;
  auto collect = [&](auto &self, TWinControl *w) -> void {
    for (TControl *c : w->tabList_) {
      if (!c->Visible() || !c->Enabled())
        continue;
      if (c->TabStop())
        stops.push_back(c);
      if (auto *wc = dynamic_cast<TWinControl *>(c))
        self(self, wc);
    }
  };
  collect(collect, this);
  if (stops.empty())
    return;
  const auto current = std::find_if(stops.begin(), stops.end(), [](TControl *c) { return c->Focused(); });
  long i = current == stops.end() ? (forward ? -1 : 0) : static_cast<long>(current - stops.begin());
  const long n = static_cast<long>(stops.size());
  i = ((forward ? i + 1 : i - 1) % n + n) % n;
  stops[static_cast<size_t>(i)]->SetFocus();
}

// --- custom-painted bases -----------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent *owner) : TControl(owner) {}

void TGraphicControl::PaintWidget(TCanvas &canvas) {
  QPainter *p = canvas.Painter();
  canvas_.BindPainter(p);
  canvas_.Font = *Font();
  Paint();
  canvas_.Unbind();
}

TCustomControl::TCustomControl(TComponent *owner) : TWinControl(owner) {}

void TCustomControl::PaintWidget(TCanvas &canvas) {
  QPainter *p = canvas.Painter();
  canvas_.BindPainter(p);
  canvas_.Font = *Font();
  Paint();
  canvas_.Unbind();
}

int GetSystemMetrics(int index) {
  switch (index) {
  case SM_CXEDGE: return 2;
  case SM_CYBORDER: return 1;
  default: return 0;
  }
}
