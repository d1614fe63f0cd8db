#include "platform/vcl/ScrollBar.h"

#include <QScrollBar>

TScrollBar::TScrollBar(TComponent *owner)
    : TWinControl(owner), bar_(new QScrollBar(Qt::Horizontal, Widget())) {
  Widget()->setFocusProxy(bar_);
  bar_->setRange(0, 100);
  QObject::connect(bar_, &QScrollBar::valueChanged, bar_, [this](int) {
    if (OnChange && !Destroying())
      OnChange(this);
  });
  SetBounds(0, 0, 121, 17);
}

TScrollBar::~TScrollBar() { QObject::disconnect(bar_, nullptr, nullptr, nullptr); }

int TScrollBar::Min() const { return bar_->minimum(); }
int TScrollBar::Max() const { return bar_->maximum(); }
int TScrollBar::Position() const { return bar_->value(); }
void TScrollBar::SetRange(int minimum, int maximum) { bar_->setRange(minimum, maximum); }
void TScrollBar::SetPosition(int position) { bar_->setValue(position); }

void TScrollBar::SetKind(TScrollBarKind kind) {
  if (kind == kind_)
    return;
  kind_ = kind;
  bar_->setOrientation(kind == sbVertical ? Qt::Vertical : Qt::Horizontal);
  SetBounds(Left(), Top(), Height(), Width());
}

void TScrollBar::SetLargeChange(int step) { bar_->setPageStep(step < 1 ? 1 : step); }

void TScrollBar::Resize() {
  bar_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}
