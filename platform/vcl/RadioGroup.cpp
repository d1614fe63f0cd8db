#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/QtBridge.h"

#include <QRadioButton>

#include <algorithm>

TRadioButton::TRadioButton(TComponent *owner) : TWinControl(owner), button_(new QRadioButton(Widget())) {
  button_->setAutoExclusive(false);
  Widget()->setFocusProxy(button_);
  QObject::connect(button_, &QRadioButton::clicked, button_, [this](bool) { Click(); });
  SetBounds(0, 0, 113, 17);
}

TRadioButton::~TRadioButton() { QObject::disconnect(button_, nullptr, nullptr, nullptr); }

std::string TRadioButton::Caption() const { return FromQString(button_->text()); }
void TRadioButton::SetCaption(const std::string &caption) { button_->setText(ToQString(caption)); }
bool TRadioButton::Checked() const { return button_->isChecked(); }

void TRadioButton::SetChecked(bool on) {
  button_->setChecked(on);
  if (on)
    ReleaseSiblings();
}

void TRadioButton::Click() {
  // A click anywhere on the control chooses it, also beside the button's own hit area.
  button_->setChecked(true);
  ReleaseSiblings();
  TWinControl::Click();
}

void TRadioButton::ReleaseSiblings() {
  if (!Parent())
    return;
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto *r = dynamic_cast<TRadioButton *>(Parent()->Controls(i)); r && r != this)
      r->button_->setChecked(false);
}

void TRadioButton::Resize() {
  button_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}

TRadioGroup::TRadioGroup(TComponent *owner) : TGroupBox(owner) {}

TRadioGroup::~TRadioGroup() {
  for (QRadioButton *b : buttons_)
    QObject::disconnect(b, nullptr, nullptr, nullptr);
}

void TRadioGroup::AddItem(const std::string &text) {
  auto *b = new QRadioButton(ToQString(text), Widget());
  b->setAutoExclusive(false);
  const int index = static_cast<int>(buttons_.size());
  QObject::connect(b, &QRadioButton::clicked, b, [this, index](bool) {
    SetItemIndex(index);
    TGroupBox::Click();
  });
  buttons_.push_back(b);
  b->show();
  Arrange();
}

std::string TRadioGroup::Items(int i) const { return FromQString(buttons_[static_cast<size_t>(i)]->text()); }

void TRadioGroup::SetColumns(int n) {
  columns_ = n < 1 ? 1 : n;
  Arrange();
}

void TRadioGroup::SetItemIndex(int i) {
  itemIndex_ = i >= 0 && i < ItemCount() ? i : -1;
  for (size_t k = 0; k < buttons_.size(); ++k)
    buttons_[k]->setChecked(static_cast<int>(k) == itemIndex_);
}

void TRadioGroup::Arrange() {
  if (buttons_.empty())
    return;
  // Items fill the columns top to bottom, below the caption.
  const int top = 13, left = 8;
  const int rows = (ItemCount() + columns_ - 1) / columns_;
  const int colWidth = std::max(1, (Width() - 2 * left) / columns_);
  const int rowHeight = std::max(15, (Height() - top - 2) / rows);
  for (int i = 0; i < ItemCount(); ++i) {
    const int col = i / rows, row = i % rows;
    buttons_[static_cast<size_t>(i)]->setGeometry(left + col * colWidth, top + row * rowHeight, colWidth,
                                                  std::min(rowHeight, 18));
  }
}

void TRadioGroup::Click() {
  // Only choosing an item is a click of the group, not a click on its frame or caption.
}

void TRadioGroup::Resize() {
  Arrange();
  TGroupBox::Resize();
}
