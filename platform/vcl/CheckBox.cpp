#include "platform/vcl/CheckBox.h"

#include "platform/vcl/QtBridge.h"

#include <QCheckBox>

TCheckBox::TCheckBox(TComponent *owner) : TWinControl(owner), box_(new QCheckBox(Widget())) {
  Widget()->setFocusProxy(box_);
  QObject::connect(box_, &QCheckBox::clicked, box_, [this](bool) { Click(); });
  SetBounds(0, 0, 97, 17);
}

TCheckBox::~TCheckBox() { QObject::disconnect(box_, nullptr, nullptr, nullptr); }

std::string TCheckBox::Caption() const { return FromQString(box_->text()); }
void TCheckBox::SetCaption(const std::string &caption) { box_->setText(ToQString(caption)); }
bool TCheckBox::Checked() const { return box_->isChecked(); }

void TCheckBox::SetChecked(bool on) {
  if (box_->isChecked() == on)
    return;
  box_->setChecked(on);
  Click();
}

void TCheckBox::Resize() {
  box_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}
