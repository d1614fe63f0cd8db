#include "platform/vcl/ProgressBar.h"

#include <algorithm>

TProgressBar::TProgressBar(TComponent *owner) : TGraphicControl(owner) {
  SetColor(clWindow);
  SetBounds(0, 0, 150, 17);
}

void TProgressBar::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  position_ = std::clamp(position_, min_, max_);
  Invalidate();
}

void TProgressBar::SetPosition(int p) {
  p = std::clamp(p, min_, max_);
  if (p == position_)
    return;
  position_ = p;
  Invalidate();
}

void TProgressBar::SetState(TProgressBarState s) {
  if (s == state_)
    return;
  state_ = s;
  Invalidate();
}

int TProgressBar::FilledWidth() const {
  const int inner = std::max(0, Width() - 2);
  if (max_ <= min_)
    return 0;
  return static_cast<int>(static_cast<long long>(inner) * (position_ - min_) / (max_ - min_));
}

void TProgressBar::Paint() {
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->Pen = TPen{clBtnShadow, 1, psSolid, pmCopy};
  c->Rectangle(0, 0, Width(), Height());
  const int w = FilledWidth();
  if (w > 0) {
    c->Brush = TBrush{state_ == pbsError ? kErrorColor : kNormalColor, bsSolid};
    c->FillRect({1, 1, 1 + w, Height() - 1});
  }
}
