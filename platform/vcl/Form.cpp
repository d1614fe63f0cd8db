#include "platform/vcl/Form.h"
#include "platform/vcl/QtBridge.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
// Turns the window's close button into a close request of the form.
class CloseFilter : public QObject {
public:
  CloseFilter(TForm *form, QObject *parent) : QObject(parent), form_(form) {}

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() != QEvent::Close || closing_)
      return false;
    e->ignore();
    closing_ = true;
    form_->Close();
    closing_ = false;
    return true;
  }

private:
  TForm *form_;
  bool closing_ = false;
};
} // namespace

TForm::TForm(TComponent *owner) : TWinControl(owner) {
  Widget()->setWindowFlags(Qt::Window);
  closeFilter_ = new CloseFilter(this, Widget());
  Widget()->installEventFilter(closeFilter_);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  Widget()->removeEventFilter(closeFilter_);
  OnCloseQuery = nullptr;
}

void TForm::SetCaption(const std::string &caption) {
  if (caption == caption_ && !caption.empty())
    return;
  caption_ = caption;
  Widget()->setWindowTitle(ToQString(caption));
}

void TForm::SetClientSize(int width, int height) {
  SetBounds(Left(), Top(), width, height);
  if (dialog_)
    Widget()->setFixedSize(width, height);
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

void TForm::CenterOver(const TForm *other) {
  QRect area;
  if (other)
    area = other->Widget()->frameGeometry();
  else if (QScreen *s = QGuiApplication::primaryScreen())
    area = s->availableGeometry();
  SetBounds(area.center().x() - Width() / 2, area.center().y() - Height() / 2, Width(), Height());
}

void TForm::Show() {
  Widget()->show();
  Widget()->raise();
  Widget()->activateWindow();
}

bool TForm::Showing() const { return Widget()->isVisible(); }

void TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery)
    OnCloseQuery(this, canClose);
  if (canClose)
    Widget()->hide();
}

TForm *OwnerForm(const TComponent *component) {
  for (TComponent *c = component ? component->Owner() : nullptr; c; c = c->Owner())
    if (auto *f = dynamic_cast<TForm *>(c))
      return f;
  return nullptr;
}
