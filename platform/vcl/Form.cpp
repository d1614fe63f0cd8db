#include "platform/vcl/Form.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/QtBridge.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

namespace {
TForm::TModalHook &ModalHook() {
  static TForm::TModalHook hook;
  return hook;
}
} // namespace

TForm::TForm(TComponent *owner) : TWinControl(owner), client_(new QWidget(Widget())) {
  Widget()->setWindowFlags(Qt::Window);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  OnCloseQuery = nullptr;
  OnClose = nullptr;
  if (loop_)
    loop_->quit();
  if (Application && Application->MainForm() == this)
    Application->Terminate();
}

void TForm::SetCaption(const std::string &caption) {
  if (caption == caption_ && !caption.empty())
    return;
  caption_ = caption;
  Widget()->setWindowTitle(ToQString(caption));
}

void TForm::SetClientSize(int width, int height) {
  const int bar = menuBar_ ? menuBar_->sizeHint().height() : 0;
  SetBounds(Left(), Top(), width, height + bar);
  if (dialog_)
    Widget()->setFixedSize(width, height + bar);
}

QWidget *TForm::ClientWidget() const { return client_; }

TRect TForm::ClientArea() const {
  const int bar = menuBar_ ? menuBar_->sizeHint().height() : 0;
  return {0, 0, Width(), std::max(0, Height() - bar)};
}

void TForm::PlaceClient() {
  const int bar = menuBar_ ? menuBar_->sizeHint().height() : 0;
  if (menuBar_)
    menuBar_->setGeometry(0, 0, Width(), bar);
  client_->setGeometry(0, bar, Width(), std::max(0, Height() - bar));
}

void TForm::Resize() {
  PlaceClient();
  TWinControl::Resize();
}

void TForm::SetDialogBorder(bool on) {
  dialog_ = on;
  if (on) {
    Widget()->setFixedSize(Width(), Height());
  } else {
    Widget()->setMinimumSize(0, 0);
    Widget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::SetStayOnTop(bool on) {
  if (on == stayOnTop_)
    return;
  stayOnTop_ = on;
  // Changing the window flags hides a shown window; it comes back as it was.
  const bool shown = Widget()->isVisible();
  Widget()->setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (shown)
    Widget()->show();
}

void TForm::CenterOver(const TForm *other) {
  QRect area;
  if (other)
    area = other->Widget()->frameGeometry();
  else if (QScreen *s = QGuiApplication::primaryScreen())
    area = s->availableGeometry();
  SetBounds(area.center().x() - Width() / 2, area.center().y() - Height() / 2, Width(), Height());
}

void TForm::Show() {
  SetVisible(true);
  Widget()->raise();
  Widget()->activateWindow();
}

bool TForm::Showing() const { return Widget()->isVisible(); }

void TForm::SetMenu(TMainMenu *menu) {
  if (menu == menu_)
    return;
  TMainMenu *old = menu_;
  menu_ = menu;
  if (old && old->form_.Get() == this)
    old->form_.Reset();
  if (menu) {
    if (!menuBar_)
      menuBar_ = new QMenuBar(Widget());
    menuBar_->show();
    menu->Attach(this);
  } else if (menuBar_) {
    delete menuBar_;
    menuBar_ = nullptr;
  }
  PlaceClient();
  AlignControls();
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery)
    OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::DoClose(TCloseAction &action) {
  if (OnClose)
    OnClose(this, action);
}

bool TForm::AskClose(TCloseAction &action) {
  const TComponentRef<TForm> self(this);
  if (!CloseQuery() || !self.Alive())
    return false;
  action = caHide;
  DoClose(action);
  return self.Alive() && action != caNone;
}

void TForm::Close() {
  if (loop_) {
    SetModalResult(mrCancel);
    return;
  }
  TCloseAction action = caHide;
  if (!AskClose(action))
    return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  if (action == caFree)
    Release();
  else if (action == caMinimize)
    Widget()->showMinimized();
  else
    Hide();
}

bool TForm::CloseRequested() {
  // The window's close button: the form decides, and hides or frees itself.
  Close();
  return false;
}

void TForm::SetModalResult(TModalResult r) {
  modalResult_ = r;
  if (!loop_ || r == mrNone)
    return;
  const TComponentRef<TForm> self(this);
  TCloseAction action = caHide;
  const bool closes = AskClose(action);
  if (!self.Alive())
    return;
  if (closes)
    loop_->quit();
  else
    modalResult_ = mrNone;
}

void TForm::SetModalHook(TModalHook hook) { ModalHook() = std::move(hook); }

TModalResult TForm::ShowModal() {
  if (!CheckGuiThread("ShowModal") || loop_)
    return mrCancel;
  modalResult_ = mrNone;
  if (ModalHook())
    return ModalHook()(*this);
  const TComponentRef<TForm> self(this);
  QEventLoop loop;
  loop_ = &loop;
  Widget()->setWindowModality(Qt::ApplicationModal);
  Show();
  if (OnShow)
    OnShow(this);
  if (self.Alive() && modalResult_ == mrNone)
    loop.exec(QEventLoop::DialogExec);
  if (!self.Alive())
    return mrCancel;
  loop_ = nullptr;
  Hide();
  Widget()->setWindowModality(Qt::NonModal);
  if (modalResult_ == mrNone)
    modalResult_ = mrCancel;
  return modalResult_;
}

TForm *OwnerForm(const TComponent *component) {
  for (TComponent *c = component ? component->Owner() : nullptr; c; c = c->Owner())
    if (auto *f = dynamic_cast<TForm *>(c))
      return f;
  return nullptr;
}

TForm *GetParentForm(TControl *control) {
  for (TControl *c = control; c; c = c->Parent())
    if (auto *f = dynamic_cast<TForm *>(c))
      return f;
  return nullptr;
}
