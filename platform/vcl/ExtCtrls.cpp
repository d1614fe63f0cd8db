#include "platform/vcl/ExtCtrls.h"

#include <QTimer>

TTimer::TTimer(TComponent *owner) : TComponent(owner), timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Trigger(); });
  Update();
}

TTimer::~TTimer() { timer_->stop(); }

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Update();
}

void TTimer::SetEnabled(bool on) {
  enabled_ = on;
  Update();
}

void TTimer::Trigger() {
  if (OnTimer)
    OnTimer(this);
}

void TTimer::Update() {
  if (enabled_ && interval_ > 0)
    timer_->start(interval_);
  else
    timer_->stop();
}
