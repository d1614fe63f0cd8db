#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ControlWidget.h"
#include "platform/vcl/QtBridge.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>

// Hands the line edit's keys and focus changes to the edit control before Qt handles them.
class TEditFilter : public QObject {
public:
  explicit TEditFilter(TEdit *edit) : QObject(edit->LineEdit()), edit_(edit) {}

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    edit_->Flush();
    switch (e->type()) {
    case QEvent::KeyPress: {
      auto *k = static_cast<QKeyEvent *>(e);
      NoteInputState(k->modifiers(), QApplication::mouseButtons());
      const TShiftState shift = ShiftFromQt(k->modifiers(), QApplication::mouseButtons());
      uint16_t key = KeyCodeFromQt(k->key());
      if (key) {
        edit_->KeyDown(key, shift);
        if (!key)
          return true;
      }
      const QByteArray text = k->text().toLatin1();
      if (text.size() == 1) {
        char c = text[0];
        edit_->KeyPress(c);
        if (!c)
          return true;
      }
      return false;
    }
    case QEvent::KeyRelease: {
      auto *k = static_cast<QKeyEvent *>(e);
      NoteInputState(k->modifiers(), QApplication::mouseButtons());
      uint16_t key = KeyCodeFromQt(k->key());
      if (!key)
        return false;
      edit_->KeyUp(key, ShiftFromQt(k->modifiers(), QApplication::mouseButtons()));
      return key == 0;
    }
    case QEvent::FocusIn:
      edit_->DoEnter();
      return false;
    case QEvent::FocusOut:
      edit_->DoExit();
      return false;
    default:
      return false;
    }
  }

private:
  TEdit *edit_;
};

TEdit::TEdit(TComponent *owner) : TWinControl(owner), edit_(new QLineEdit(Widget())) {
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->setFocusProxy(edit_);
  filter_ = new TEditFilter(this);
  edit_->installEventFilter(filter_);
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this](const QString &) {
    if (!flushing_ && OnChange)
      OnChange(this);
  });
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
}

TEdit::~TEdit() {
  // The line edit goes with the widget; no handler may run while it does.
  OnChange = nullptr;
  edit_->removeEventFilter(filter_);
  delete filter_;
  QObject::disconnect(edit_, nullptr, nullptr, nullptr);
}

std::string TEdit::Text() const { return FromQString(stale_ ? pending_ : edit_->text()); }

void TEdit::SetText(const std::string &text) {
  const QString q = ToQString(text);
  if (q == (stale_ ? pending_ : edit_->text()))
    return;
  pending_ = q;
  if (!stale_) {
    stale_ = true;
    QMetaObject::invokeMethod(edit_, [this] { Flush(); }, Qt::QueuedConnection);
  }
  if (OnChange)
    OnChange(this);
}

void TEdit::Flush() const {
  if (!stale_)
    return;
  stale_ = false;
  flushing_ = true;
  edit_->setText(pending_);
  flushing_ = false;
}

QLineEdit *TEdit::LineEdit() const {
  Flush();
  return edit_;
}

void TEdit::SetReadOnly(bool on) {
  readOnly_ = on;
  edit_->setReadOnly(on);
}

void TEdit::SetBorderStyle(TFormBorderStyle s) {
  borderStyle_ = s;
  edit_->setFrame(s != bsNone);
}

void TEdit::SelectAll() { LineEdit()->selectAll(); }
int TEdit::SelStart() const {
  QLineEdit *e = LineEdit();
  return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}
int TEdit::SelLength() const { return static_cast<int>(LineEdit()->selectedText().size()); }
void TEdit::SetSelStart(int pos) { LineEdit()->setCursorPosition(pos); }
std::string TEdit::SelText() const { return FromQString(LineEdit()->selectedText()); }
void TEdit::InvalidateEdit() {
  Invalidate();
  edit_->update();
}

void TEdit::Resize() {
  edit_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}

void TComboItems::Clear() { box_->clear(); }
int TComboItems::Add(const std::string &text) {
  box_->addItem(ToQString(text));
  return box_->count() - 1;
}
int TComboItems::Count() const { return box_->count(); }
std::string TComboItems::Strings(int i) const { return FromQString(box_->itemText(i)); }

TComboBox::TComboBox(TComponent *owner) : TWinControl(owner), box_(new QComboBox(Widget())), items_(box_) {
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->setFocusProxy(box_);
  box_->setEditable(true);
  QObject::connect(box_, &QComboBox::activated, box_, [this](int) {
    if (OnChange)
      OnChange(this);
  });
  SetBounds(0, 0, 145, 21);
}

TComboBox::~TComboBox() {
  OnChange = nullptr;
  QObject::disconnect(box_, nullptr, nullptr, nullptr);
}

void TComboBox::SetStyle(TComboBoxStyle s) {
  style_ = s;
  box_->setEditable(s != csDropDownList);
}

int TComboBox::ItemIndex() const { return box_->currentIndex(); }
void TComboBox::SetItemIndex(int i) { box_->setCurrentIndex(i < 0 || i >= box_->count() ? -1 : i); }
std::string TComboBox::Text() const { return FromQString(box_->currentText()); }

void TComboBox::Resize() {
  box_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}
