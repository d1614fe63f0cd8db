/*
 * Wraps Qt's line edit and combo box as controls of this toolkit and paints a push button in the
 * application's style. In both wrappers an event filter sees the inner widget's events first, so
 * the control's handlers can consume or replace a key before Qt acts on it. The edit keeps text
 * set by code in pending_ until Flush hands it over, so the line edit may be read directly only
 * while stale_ is false. Filters and the delegate are children of the inner widget and outlive the
 * control's destructor, which therefore detaches them.
 */
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ControlWidget.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/QtBridge.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {
// Keys and focus changes of an inner Qt widget go to its control before Qt handles them.
// Returns true when the event is consumed.
bool FilterInner(QObject *receiver, TControl *c, QEvent *e, QLineEdit *typeInto) {
  switch (e->type()) {
  case QEvent::KeyPress: {
    wchar_t replaced = 0;
    if (TControlWidget::KeyPress(receiver, c, static_cast<QKeyEvent *>(e), &replaced))
      return true;
    // A handler swapped the typed character. The replacement goes in at the cursor, over any
    // selection, and the event is consumed, or Qt would type the original as well. A choose-only
    // combo box has no line edit to type into, so there the key goes on to Qt.
    if (replaced && typeInto) {
      const char32_t ch = static_cast<char32_t>(replaced);
      typeInto->insert(QString::fromUcs4(&ch, 1));
      return true;
    }
    return false;
  }
  case QEvent::KeyRelease:
    return TControlWidget::KeyRelease(receiver, c, static_cast<QKeyEvent *>(e));
  case QEvent::FocusIn:
    TControlWidget::FocusChange(receiver, c, true);
    return false;
  case QEvent::FocusOut:
    TControlWidget::FocusChange(receiver, c, false);
    return false;
  default:
    return false;
  }
}
} // namespace

// Hands the line edit's keys and focus changes to the edit control before Qt handles them.
class TEditFilter : public QObject {
public:
  explicit TEditFilter(TEdit *edit) : QObject(edit->edit_), edit_(edit) {}
  void Detach() { edit_ = nullptr; }

protected:
  bool eventFilter(QObject *obj, QEvent *e) override {
    if (!edit_ || edit_->Destroying())
      return false;
    // Pending text goes in before the event is handled, so that a key or a paint does not meet the
    // old text.
    edit_->Flush();
    return FilterInner(obj, edit_, e, edit_->edit_);
  }

private:
  TEdit *edit_;
};

TEdit::TEdit(TComponent *owner) : TWinControl(owner), edit_(new QLineEdit(Widget())) {
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  Widget()->setFocusProxy(edit_);
  static_cast<TControlWidget *>(Widget())->SetInnerKeys(true);
  SetTabStop(true);
  filter_ = new TEditFilter(this);
  edit_->installEventFilter(filter_);
  // This signal also fires when Flush copies the pending text in. SetText has already called
  // OnChange for that text, so flushing_ keeps it from being reported twice.
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this](const QString &) {
    if (flushing_ || !OnChange || Destroying())
      return;
    TDispatch d(edit_, this);
    d.Run([this] { OnChange(this); });
  });
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
}

TEdit::~TEdit() {
  // The line edit goes with the widget; no handler may run while it does. The filter goes with
  // the line edit (it may be the one running now).
  OnChange = nullptr;
  filter_->Detach();
  edit_->removeEventFilter(filter_);
  QObject::disconnect(edit_, nullptr, nullptr, nullptr);
}

std::string TEdit::Text() const { return FromQString(stale_ ? pending_ : edit_->text()); }

void TEdit::SetText(const std::string &text) {
  if (!CheckGuiThread("TEdit::SetText"))
    return;
  QString q = ToQString(text);
  // The cut comes before the comparison, so text that differs only beyond the limit is no change:
  // with a limit of 3 and "abc" in place, setting "abcd" returns without OnChange.
  if (maxLength_ > 0 && q.size() > maxLength_)
    q.truncate(maxLength_);
  if (q == (stale_ ? pending_ : edit_->text()))
    return;
  pending_ = q;
  // Only the first change of a burst queues a flush; later ones just overwrite pending_. Three
  // different texts set before the event loop runs give three OnChange calls but one setText, with
  // the last of them.
  if (!stale_) {
    stale_ = true;
    QMetaObject::invokeMethod(
        edit_,
        [ref = TComponentRef<TEdit>(this)] {
          if (TEdit *e = ref.Get())
            e->Flush();
        },
        Qt::QueuedConnection);
  }
  if (OnChange)
    OnChange(this);
}

void TEdit::Flush() const {
  if (!stale_)
    return;
  // Cleared before setText, because an event that this sends to the line edit comes back through
  // the filter into Flush, which must then find nothing to do.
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

void TEdit::SetMaxLength(int characters) {
  maxLength_ = characters > 0 ? characters : 0;
  edit_->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
  // The line edit cuts only the text it holds itself; a pending one stays too long until SetText
  // cuts it. If the text already fits in characters, SetText finds it equal and does nothing.
  if (maxLength_ > 0 && Text().size() > std::size_t(maxLength_))
    SetText(Text());
}

void TEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  edit_->setEchoMode(c != 0 ? QLineEdit::Password : QLineEdit::Normal);
  // The style's own mask character would be a bullet; the sheet names the one asked for.
  edit_->setStyleSheet(c != 0 ? QStringLiteral("lineedit-password-character: %1").arg(int(static_cast<unsigned char>(c)))
                              : QString());
}

void TEdit::SetBorderStyle(TFormBorderStyle s) {
  borderStyle_ = s;
  edit_->setFrame(s != bsNone);
}

void TEdit::SelectAll() { LineEdit()->selectAll(); }
int TEdit::SelStart() const {
  QLineEdit *e = LineEdit();
  // selectionStart is -1 without a selection, so the cursor position stands in for it.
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
void TComboItems::Insert(int index, const std::string &text) {
  box_->insertItem(index < 0 ? 0 : index > box_->count() ? box_->count() : index, ToQString(text));
}
int TComboItems::Count() const { return box_->count(); }
std::string TComboItems::Strings(int i) const { return FromQString(box_->itemText(i)); }

// Hands the combo box's keys and focus changes to the control before Qt handles them.
class TComboFilter : public QObject {
public:
  explicit TComboFilter(TComboBox *combo) : QObject(combo->box_), combo_(combo) {}
  void Detach() { combo_ = nullptr; }

protected:
  bool eventFilter(QObject *obj, QEvent *e) override {
    if (!combo_ || combo_->Destroying())
      return false;
    // Only the closed box is painted here; the items of the list go through the delegate.
    // Returning true keeps Qt from painting the box again over the result.
    if (e->type() == QEvent::Paint && obj == combo_->box_ && combo_->style_ == csOwnerDrawFixed &&
        combo_->OnDrawItem) {
      combo_->PaintClosed();
      return true;
    }
    return FilterInner(obj, combo_, e, combo_->box_->lineEdit());
  }

private:
  TComboBox *combo_;
};

// The list items of an owner-drawn combo box go to its OnDrawItem.
class TComboDelegate : public QStyledItemDelegate {
public:
  explicit TComboDelegate(TComboBox *combo) : QStyledItemDelegate(combo->box_), combo_(combo) {}
  void Detach() { combo_ = nullptr; }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    if (!Owned()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    TOwnerDrawState state = 0;
    if (option.state & QStyle::State_Selected)
      state |= odSelected;
    if (option.state & QStyle::State_HasFocus)
      state |= odFocused;
    const QRect r = option.rect;
    combo_->canvas_.BindPainter(painter);
    combo_->DrawItem(index.row(), {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}, state);
    combo_->canvas_.Unbind();
  }
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    if (!Owned())
      return QStyledItemDelegate::sizeHint(option, index);
    return QSize(option.rect.width(), combo_->itemHeight_);
  }

private:
  // Asked again at each paint and size request, so setting or clearing OnDrawItem, or changing the
  // style, switches between own and default drawing without replacing the delegate.
  bool Owned() const { return combo_ && !combo_->Destroying() && combo_->style_ == csOwnerDrawFixed && combo_->OnDrawItem; }
  TComboBox *combo_;
};

TComboBox::TComboBox(TComponent *owner) : TWinControl(owner), box_(new QComboBox(Widget())), items_(box_) {
  Widget()->setFocusProxy(box_);
  static_cast<TControlWidget *>(Widget())->SetInnerKeys(true);
  SetTabStop(true);
  filter_ = new TComboFilter(this);
  box_->installEventFilter(filter_);
  delegate_ = new TComboDelegate(this);
  box_->setItemDelegate(delegate_);
  // Only an editable combo box has a line edit, so this has to come before ConnectEdit.
  box_->setEditable(true);
  ConnectEdit();
  // Qt sends activated only for a choice of the user. SetItemIndex changes the index without it,
  // so code that selects an item does not set off OnChange.
  QObject::connect(box_, &QComboBox::activated, box_, [this](int) {
    if (!OnChange || Destroying())
      return;
    TDispatch d(box_, this);
    d.Run([this] { OnChange(this); });
  });
  SetBounds(0, 0, 145, 21);
}

TComboBox::~TComboBox() {
  OnChange = nullptr;
  OnDrawItem = nullptr;
  delegate_->Detach();
  filter_->Detach();
  box_->removeEventFilter(filter_);
  if (QLineEdit *e = box_->lineEdit())
    QObject::disconnect(e, nullptr, nullptr, nullptr);
  QObject::disconnect(box_, nullptr, nullptr, nullptr);
}

void TComboBox::ConnectEdit() {
  // Text typed into the edit part is a change, as a chosen item is; text set by code is not.
  QLineEdit *e = box_->lineEdit();
  if (!e)
    return;
  QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString &) {
    if (!OnChange || Destroying())
      return;
    TDispatch d(box_, this);
    d.Run([this] { OnChange(this); });
  });
}

void TComboBox::SetStyle(TComboBoxStyle s) {
  style_ = s;
  const bool editable = s != csDropDownList && s != csOwnerDrawFixed;
  box_->update();
  // Going from csDropDown to csSimple, for example, keeps the same line edit; connecting it again
  // would call OnChange twice for each typed character. Turning editing back on creates a new line
  // edit, which does need connecting.
  if (editable == box_->isEditable())
    return;
  box_->setEditable(editable);
  ConnectEdit();
}

int TComboBox::ItemIndex() const { return box_->currentIndex(); }
void TComboBox::SetItemIndex(int i) {
  if (!CheckGuiThread("TComboBox::SetItemIndex"))
    return;
  box_->setCurrentIndex(i < 0 || i >= box_->count() ? -1 : i);
}
std::string TComboBox::Text() const { return FromQString(box_->currentText()); }

void TComboBox::SetText(const std::string &text) {
  if (!CheckGuiThread("TComboBox::SetText"))
    return;
  // Without an edit part the text can only be that of an item. findText gives -1 for an unknown
  // one, which leaves nothing selected.
  if (QLineEdit *e = box_->lineEdit())
    e->setText(ToQString(text));
  else
    box_->setCurrentIndex(box_->findText(ToQString(text)));
}

void TComboBox::SetItemHeight(int pixels) {
  itemHeight_ = pixels < 1 ? 1 : pixels;
  box_->update();
}

void TComboBox::DrawItem(int index, const TRect &rect, TOwnerDrawState state) {
  if (!OnDrawItem || Destroying() || index < 0 || index >= box_->count())
    return;
  // The item's own background first, so a handler that draws only its figure looks right.
  canvas_.Brush = TBrush{(state & odSelected) ? clHighlight : Color() == clBtnFace ? clWindow : Color(), bsSolid};
  canvas_.Font = *Font();
  canvas_.FillRect(rect);
  TDispatch d(box_, this);
  d.Run([&] { OnDrawItem(this, index, rect, state); });
}

void TComboBox::PaintClosed() {
  QStylePainter painter(box_);
  QStyleOptionComboBox opt;
  opt.initFrom(box_);
  opt.editable = false;
  opt.frame = true;
  opt.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, opt);
  const QRect field = box_->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box_);
  // Keeps the handler's drawing off the frame and the arrow, which are already painted.
  painter.setClipRect(field);
  canvas_.BindPainter(&painter);
  // The right and bottom sides lie one past the last pixel, so they are computed from the size: a
  // field at 3 that is 120 wide ends at 123, where QRect's own right() gives 122.
  DrawItem(box_->currentIndex(), {field.left(), field.top(), field.left() + field.width(), field.top() + field.height()},
           TOwnerDrawState(odComboBoxEdit) | (box_->hasFocus() ? TOwnerDrawState(odFocused) : 0u));
  canvas_.Unbind();
}

void TComboBox::Resize() {
  box_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}

// --- TButton ------------------------------------------------------------------------------

TButton::TButton(TComponent *owner) : TWinControl(owner) {
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

void TButton::SetCaption(const std::string &c) {
  caption_ = c;
  Invalidate();
}

void TButton::SetDefault(bool on) {
  default_ = on;
  Invalidate();
}

void TButton::Click() {
  // The handlers run inside the base Click and may destroy the button. The reference tells whether
  // it still exists before modalResult_ or the parent form is touched.
  const TComponentRef<TButton> self(this);
  TWinControl::Click();
  if (self.Alive() && modalResult_ != mrNone)
    if (TForm *f = GetParentForm(this))
      f->SetModalResult(modalResult_);
}

void TButton::PaintWidget(TCanvas &canvas) {
  QPainter *p = canvas.Painter();
  if (!p)
    return;
  canvas.Brush = TBrush{Color(), bsSolid};
  canvas.FillRect(ClientRect());
  QWidget *w = Widget();
  QStyleOptionButton opt;
  opt.initFrom(w);
  opt.text = ToQString(caption_);
  if (down_)
    opt.state |= QStyle::State_Sunken;
  else
    opt.state |= QStyle::State_Raised;
  if (default_)
    opt.features |= QStyleOptionButton::DefaultButton;
  w->style()->drawControl(QStyle::CE_PushButton, &opt, p, w);
}

void TButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    down_ = true;
    Invalidate();
  }
  TWinControl::MouseDown(button, shift, x, y);
}

void TButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    down_ = false;
    Invalidate();
  }
  TWinControl::MouseUp(button, shift, x, y);
}

void TButton::KeyPress(wchar_t &key) {
  // The base call goes first so that a handler can set the key to 0 and prevent the click. The
  // space is consumed before Click, since no more should be done with it once the click's handlers
  // have run.
  TWinControl::KeyPress(key);
  if (key == L' ') {
    key = 0;
    Click();
  }
}

bool TButton::HandleDialogKey(uint16_t key) {
  if (!Visible() || !Enabled())
    return false;
  // Enter is taken by a default button even without the focus, and by any focused one; Escape only
  // by a cancel button. The answer is held in a local because Click may close the form or destroy
  // the button, after which no member may be read.
  const bool take = key == VK_RETURN ? (default_ || Focused()) : key == VK_ESCAPE && cancel_;
  if (take)
    Click();
  return take;
}
