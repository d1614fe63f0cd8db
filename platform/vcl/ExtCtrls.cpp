#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ControlWidget.h"

#include <QTimer>

TTimer::TTimer(TComponent *owner) : TComponent(owner), timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
    if (Destroying())
      return;
    TDispatch d(timer_.get(), nullptr);
    Guarded(this, [this] { Trigger(); });
  });
  Update();
}

TTimer::~TTimer() {
  timer_->stop();
  QObject::disconnect(timer_.get(), nullptr, nullptr, nullptr);
  // Freed by its own tick: the Qt timer goes once its signal is done.
  if (TDispatch::Busy(timer_.get()))
    timer_.release()->deleteLater();
}

void TTimer::SetInterval(int ms) {
  if (!CheckGuiThread("TTimer::SetInterval"))
    return;
  interval_ = ms;
  Update();
}

void TTimer::SetEnabled(bool on) {
  if (!CheckGuiThread("TTimer::SetEnabled"))
    return;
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

TCustomPanel::TCustomPanel(TComponent *owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() | csOpaque);
  SetBounds(0, 0, 185, 41);
}

void TCustomPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  Invalidate();
}

void TCustomPanel::Paint() {
  TCanvas &c = *Canvas();
  TRect r = ClientRect();
  c.Brush = TBrush{Color(), bsSolid};
  c.FillRect(r);
  auto frame = [&](TBevelCut cut) {
    if (cut == bvNone || r.Width() < 2 || r.Height() < 2)
      return;
    const TColor topLeft = cut == bvRaised ? clBtnHighlight : clBtnShadow;
    const TColor bottomRight = cut == bvRaised ? clBtnShadow : clBtnHighlight;
    c.Pen = TPen{topLeft, 1, psSolid, pmCopy};
    c.MoveTo(r.Left, r.Bottom - 1);
    c.LineTo(r.Left, r.Top);
    c.LineTo(r.Right - 1, r.Top);
    c.Pen.Color = bottomRight;
    c.LineTo(r.Right - 1, r.Bottom - 1);
    c.LineTo(r.Left - 1, r.Bottom - 1);
    r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  };
  frame(bevelOuter_);
  frame(bevelInner_);
}
