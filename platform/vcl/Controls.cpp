#include "platform/vcl/Controls.h"
#include "platform/vcl/ControlWidget.h"
#include "platform/vcl/QtBridge.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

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

// --- TControlWidget -----------------------------------------------------------------------

TControlWidget::TControlWidget(TControl *control) : control_(control) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

void TControlWidget::paintEvent(QPaintEvent *) {
  if (!control_)
    return;
  QPainter p(this);
  TCanvas canvas;
  canvas.BindPainter(&p);
  control_->PaintWidget(canvas);
  canvas.Unbind();
}

void TControlWidget::resizeEvent(QResizeEvent *) {
  if (!control_ || control_->applyingGeometry_)
    return;
  control_->left_ = x();
  control_->top_ = y();
  control_->width_ = width();
  control_->height_ = height();
  control_->Resize();
}

void TControlWidget::mousePressEvent(QMouseEvent *e) {
  NoteInputState(e->modifiers(), e->buttons());
  if (!control_ || !control_->Enabled() || !KnownButton(e->button()))
    return;
  control_->pressed_ = true;
  if (control_->ControlStyle() & csCaptureMouse)
    control_->SetMouseCapture(true);
  const QPoint p = e->position().toPoint();
  control_->MouseDown(ButtonFromQt(e->button()), ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TControlWidget::mouseReleaseEvent(QMouseEvent *e) {
  NoteInputState(e->modifiers(), e->buttons());
  if (!control_ || !KnownButton(e->button()))
    return;
  const QPoint p = e->position().toPoint();
  const bool inside = rect().contains(p);
  const bool wasPressed = control_->pressed_;
  if (!e->buttons()) {
    control_->pressed_ = false;
    if (control_->ControlStyle() & csCaptureMouse)
      control_->SetMouseCapture(false);
  }
  control_->MouseUp(ButtonFromQt(e->button()), ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y());
  if (control_ && wasPressed && inside && e->button() == Qt::LeftButton)
    control_->Click();
}

void TControlWidget::mouseDoubleClickEvent(QMouseEvent *e) {
  NoteInputState(e->modifiers(), e->buttons());
  if (!control_ || !control_->Enabled() || !KnownButton(e->button()))
    return;
  // The second press of a double click: the double-click handler, then the press with ssDouble.
  if (e->button() == Qt::LeftButton)
    control_->DblClick();
  if (!control_)
    return;
  control_->pressed_ = true;
  const QPoint p = e->position().toPoint();
  control_->MouseDown(ButtonFromQt(e->button()), ShiftFromQt(e->modifiers(), e->buttons()) | ssDouble,
                      p.x(), p.y());
}

void TControlWidget::mouseMoveEvent(QMouseEvent *e) {
  NoteInputState(e->modifiers(), e->buttons());
  if (!control_ || !control_->Enabled())
    return;
  const QPoint p = e->position().toPoint();
  control_->MouseMove(ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TControlWidget::keyPressEvent(QKeyEvent *e) {
  NoteInputState(e->modifiers(), g_buttons);
  if (!control_)
    return;
  uint16_t key = KeyCodeFromQt(e->key());
  const TShiftState shift = ShiftFromQt(e->modifiers(), g_buttons);
  if (key)
    control_->KeyDown(key, shift);
  const QByteArray text = e->text().toLatin1();
  if (control_ && text.size() == 1) {
    char c = text[0];
    control_->KeyPress(c);
  }
}

void TControlWidget::keyReleaseEvent(QKeyEvent *e) {
  NoteInputState(e->modifiers(), g_buttons);
  if (!control_)
    return;
  uint16_t key = KeyCodeFromQt(e->key());
  if (key)
    control_->KeyUp(key, ShiftFromQt(e->modifiers(), g_buttons));
}

void TControlWidget::focusInEvent(QFocusEvent *) {
  if (control_)
    control_->DoEnter();
}

void TControlWidget::focusOutEvent(QFocusEvent *) {
  if (control_)
    control_->DoExit();
}

// --- TControl -----------------------------------------------------------------------------

TControl::TControl(TComponent *owner) : TComponent(owner), widget_(new TControlWidget(this)) {
  ApplyPalette();
}

TControl::~TControl() {
  SetParent(nullptr);
  widget_->Detach();
  delete widget_;
}

QWidget *TControl::Widget() const { return widget_; }

void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  const bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  applyingGeometry_ = true;
  widget_->setGeometry(left, top, width, height);
  applyingGeometry_ = false;
  if (resized)
    Resize();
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
  if (parent == parent_)
    return;
  if (parent_) {
    auto &list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  TWinControl *old = parent_;
  parent_ = parent;
  widget_->setParent(parent ? parent->widget_ : nullptr);
  widget_->setGeometry(left_, top_, width_, height_);
  if (parent) {
    parent->controls_.push_back(this);
    if (visible_)
      widget_->show();
    if (align_ != alNone)
      parent->AlignControls();
  }
  if (old && align_ != alNone)
    old->AlignControls();
}

void TControl::SetAlign(TAlign a) {
  align_ = a;
  if (parent_)
    parent_->AlignControls();
}

void TControl::SetVisible(bool v) {
  visible_ = v;
  if (parent_ || !v)
    widget_->setVisible(v);
  if (parent_ && align_ != alNone)
    parent_->AlignControls();
}

void TControl::SetEnabled(bool v) {
  enabled_ = v;
  widget_->setEnabled(v);
}

void TControl::SetHint(const std::string &h) {
  hint_ = h;
  widget_->setToolTip(showHint_ ? ToQString(h) : QString());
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
void TControl::KeyPress(char &key) {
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
  // Children that this control does not own still leave it before its widget goes.
  while (!controls_.empty())
    controls_.back()->SetParent(nullptr);
}

void TWinControl::Resize() {
  AlignControls();
  TControl::Resize();
}

void TWinControl::AlignControls() {
  TRect r = ClientRect();
  auto place = [&](TAlign which) {
    for (TControl *c : controls_) {
      if (c->Align() != which || !c->Visible())
        continue;
      switch (which) {
      case alTop:
        c->SetBounds(r.Left, r.Top, r.Width(), c->Height());
        r.Top += c->Height();
        break;
      case alBottom:
        c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
        r.Bottom -= c->Height();
        break;
      case alLeft:
        c->SetBounds(r.Left, r.Top, c->Width(), r.Height());
        r.Left += c->Width();
        break;
      case alRight:
        c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), r.Height());
        r.Right -= c->Width();
        break;
      case alClient:
        c->SetBounds(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
        break;
      default:
        break;
      }
    }
  };
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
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
