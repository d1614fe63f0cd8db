#include "platform/vcl/ListBox.h"

#include "platform/vcl/ControlWidget.h"
#include "platform/vcl/QtBridge.h"

#include <QEvent>
#include <QMouseEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

// Rows of an owner-drawn list: a fixed height, painted by OnDrawItem.
class TListBoxDelegate : public QStyledItemDelegate {
public:
  TListBoxDelegate(TListBox *box, QObject *parent) : QStyledItemDelegate(parent), box_(box) {}

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    if (box_->style_ != lbOwnerDrawFixed || !box_->OnDrawItem || box_->Destroying()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    TOwnerDrawState state = 0;
    if (option.state & QStyle::State_Selected)
      state |= odSelected;
    if (option.state & QStyle::State_HasFocus)
      state |= odFocused;
    if (!(option.state & QStyle::State_Enabled))
      state |= odDisabled;
    const QRect r = option.rect;
    const TRect rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    painter->save();
    painter->setClipRect(r);
    // The row's ground as a plain list has it; the handler draws over it.
    TCanvas &c = box_->canvas_;
    c.BindPainter(painter);
    c.Brush = TBrush{(state & odSelected) ? clHighlight : box_->Color(), bsSolid};
    c.Font = *box_->Font();
    if (state & odSelected)
      c.Font.Color = clHighlightText;
    TDispatch d(box_->list_, box_);
    d.Run([&] { box_->OnDrawItem(box_, index.row(), rect, state); });
    c.Unbind();
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    if (box_->style_ == lbOwnerDrawFixed)
      return QSize(option.rect.width(), box_->itemHeight_);
    return QStyledItemDelegate::sizeHint(option, index);
  }

private:
  TListBox *box_;
};

// Tells the list a mouse press from a key: a press selects when the click is done.
class TListBoxFilter : public QObject {
public:
  explicit TListBoxFilter(TListBox *box) : box_(box) {}
  bool eventFilter(QObject *obj, QEvent *e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
      box_->pressing_ = true;
    else if (e->type() == QEvent::KeyPress)
      box_->pressing_ = false;
    // The list takes every press itself: a right press reaches OnMouseDown here (a pop-up menu).
    if (e->type() == QEvent::MouseButtonPress && obj == box_->list_->viewport()) {
      auto *m = static_cast<QMouseEvent *>(e);
      if (m->button() == Qt::RightButton) {
        box_->pressing_ = false;
        const QPoint p = box_->list_->viewport()->mapTo(box_->Widget(), m->position().toPoint());
        TDispatch d(box_->list_, box_);
        d.Run([&] { box_->MouseDown(mbRight, 0, p.x(), p.y()); });
        return true;
      }
    }
    return false;
  }

private:
  TListBox *box_;
};

TListBox::TListBox(TComponent *owner) : TWinControl(owner), list_(new QListWidget(Widget())), items_(this) {
  list_->setItemDelegate(new TListBoxDelegate(this, list_));
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->setFocusProxy(list_);
  SetTabStop(true);
  // The user's selection: a key that moves the current line at once, a mouse click (also on
  // the line that already was current) when the button comes up on the line it went down on.
  filter_ = new TListBoxFilter(this);
  list_->installEventFilter(filter_);
  list_->viewport()->installEventFilter(filter_);
  QObject::connect(list_, &QListWidget::currentRowChanged, list_, [this](int) {
    if (!settingFromCode_ && !pressing_)
      UserClick();
  });
  QObject::connect(list_, &QListWidget::clicked, list_, [this](const QModelIndex &) {
    pressing_ = false;
    UserClick();
  });
  QObject::connect(list_, &QListWidget::doubleClicked, list_, [this](const QModelIndex &) {
    if (Destroying())
      return;
    TDispatch d(list_, this);
    d.Run([this] { DblClick(); });
  });
  SetColor(clWindow);
  SetBounds(0, 0, 121, 97);
}

TListBox::~TListBox() {
  OnDrawItem = nullptr;
  QObject::disconnect(list_, nullptr, nullptr, nullptr);
  list_->removeEventFilter(filter_);
  list_->viewport()->removeEventFilter(filter_);
  delete filter_;
}

void TListBox::UserClick() {
  if (Destroying())
    return;
  TDispatch d(list_, this);
  d.Run([this] { Click(); });
}

void TListBox::Resize() {
  list_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}

int TListBox::ItemIndex() const { return list_->currentRow(); }

void TListBox::SetItemIndex(int i) {
  settingFromCode_ = true;
  if (i < 0 || i >= list_->count()) {
    list_->setCurrentRow(-1);
    list_->clearSelection();
  } else {
    list_->setCurrentRow(i);
  }
  settingFromCode_ = false;
}

int TListBox::SortedPosition(const std::string &text) const {
  const QString t = ToQString(text);
  int lo = 0, hi = list_->count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (QString::compare(list_->item(mid)->text(), t, Qt::CaseInsensitive) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TListBox::SetSorted(bool on) {
  sorted_ = on;
  if (!on || list_->count() < 2)
    return;
  const std::string current = ItemIndex() >= 0 ? items_.Strings(ItemIndex()) : std::string();
  const bool hadCurrent = ItemIndex() >= 0;
  std::vector<std::string> lines;
  for (int i = 0; i < list_->count(); ++i)
    lines.push_back(items_.Strings(i));
  settingFromCode_ = true;
  list_->clear();
  settingFromCode_ = false;
  for (const std::string &l : lines)
    items_.Add(l);
  if (hadCurrent)
    SetItemIndex(items_.IndexOf(current));
}

void TListBox::SetMultiSelect(bool on) {
  multiSelect_ = on;
  list_->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TListBox::Selected(int i) const {
  const QListWidgetItem *item = list_->item(i);
  return item && item->isSelected();
}

void TListBox::SetSelected(int i, bool on) {
  QListWidgetItem *item = list_->item(i);
  if (!item)
    return;
  settingFromCode_ = true;
  if (multiSelect_)
    item->setSelected(on);
  else if (on)
    list_->setCurrentRow(i);
  else if (item->isSelected())
    SetItemIndex(-1);
  settingFromCode_ = false;
}

int TListBox::SelCount() const { return static_cast<int>(list_->selectedItems().size()); }

void TListBox::SetStyle(TListBoxStyle s) {
  style_ = s;
  list_->doItemsLayout();
  list_->viewport()->update();
}

void TListBox::SetItemHeight(int h) {
  itemHeight_ = h > 0 ? h : 1;
  list_->doItemsLayout();
  list_->viewport()->update();
}

int TListBox::TopIndex() const {
  const QListWidgetItem *item = list_->itemAt(2, 2);
  return item ? list_->row(item) : (list_->count() > 0 ? 0 : -1);
}

void TListBox::SetTopIndex(int i) {
  if (QListWidgetItem *item = list_->item(i))
    list_->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

int TListBox::ItemAtPos(TPoint p) const {
  const QPoint at = list_->viewport()->mapFrom(list_, QPoint(p.x, p.y));
  const QListWidgetItem *item = list_->itemAt(at);
  return item ? list_->row(item) : -1;
}

TRect TListBox::ItemRect(int i) const {
  const QListWidgetItem *item = list_->item(i);
  if (!item)
    return {};
  QRect r = list_->visualItemRect(item);
  if (!r.intersects(list_->viewport()->rect()))
    return {};
  r.translate(list_->viewport()->mapTo(list_, QPoint(0, 0)));
  return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void TListBoxItems::Clear() {
  box_->settingFromCode_ = true;
  box_->list_->clear();
  box_->settingFromCode_ = false;
}

int TListBoxItems::Add(const std::string &text) {
  const int at = box_->sorted_ ? box_->SortedPosition(text) : Count();
  Insert(at, text);
  return at;
}

void TListBoxItems::Insert(int index, const std::string &text) {
  if (index < 0)
    index = 0;
  if (index > Count())
    index = Count();
  box_->settingFromCode_ = true;
  box_->list_->insertItem(index, ToQString(text));
  box_->settingFromCode_ = false;
}

void TListBoxItems::Delete(int index) {
  if (index < 0 || index >= Count())
    return;
  box_->settingFromCode_ = true;
  delete box_->list_->takeItem(index);
  box_->settingFromCode_ = false;
}

int TListBoxItems::Count() const { return box_->list_->count(); }

std::string TListBoxItems::Strings(int i) const {
  const QListWidgetItem *item = box_->list_->item(i);
  return item ? FromQString(item->text()) : std::string();
}

void TListBoxItems::SetStrings(int i, const std::string &text) {
  if (QListWidgetItem *item = box_->list_->item(i))
    item->setText(ToQString(text));
}

int TListBoxItems::IndexOf(const std::string &text) const {
  const QString t = ToQString(text);
  for (int i = 0; i < Count(); ++i)
    if (QString::compare(box_->list_->item(i)->text(), t, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}
