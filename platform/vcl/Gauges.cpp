#include "platform/vcl/Gauges.h"

#include <algorithm>
#include <string>

TCGauge::TCGauge(TComponent *owner) : TGraphicControl(owner) { SetBounds(0, 0, 100, 100); }

void TCGauge::SetProgress(int v) {
  v = std::clamp(v, min_, std::max(min_, max_));
  if (v == progress_)
    return;
  progress_ = v;
  Invalidate();
}

void TCGauge::SetMinValue(int v) {
  min_ = v;
  max_ = std::max(max_, min_);
  progress_ = std::clamp(progress_, min_, max_);
  Invalidate();
}

void TCGauge::SetMaxValue(int v) {
  max_ = v;
  min_ = std::min(min_, max_);
  progress_ = std::clamp(progress_, min_, max_);
  Invalidate();
}

int TCGauge::PercentDone() const {
  const long long range = static_cast<long long>(max_) - min_;
  if (range <= 0)
    return 0;
  return static_cast<int>((static_cast<long long>(progress_) - min_) * 100 / range);
}

void TCGauge::SetForeColor(TColor c) {
  foreColor_ = c;
  Invalidate();
}
void TCGauge::SetBackColor(TColor c) {
  backColor_ = c;
  Invalidate();
}
void TCGauge::SetKind(TGaugeKind k) {
  kind_ = k;
  Invalidate();
}
void TCGauge::SetShowText(bool on) {
  showText_ = on;
  Invalidate();
}

void TCGauge::Paint() {
  TCanvas &c = *Canvas();
  const TRect r = ClientRect();
  c.Brush = TBrush{backColor_, bsSolid};
  c.FillRect(r);
  const int pct = PercentDone();
  TRect done = r;
  if (kind_ == gkHorizontalBar)
    done.Right = r.Left + r.Width() * pct / 100;
  else
    done.Top = r.Bottom - r.Height() * pct / 100;
  c.Brush.Color = foreColor_;
  c.FillRect(done);
  c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
  c.Brush.Style = bsClear;
  c.Rectangle(r);
  if (showText_) {
    const std::string text = std::to_string(pct) + "%";
    c.Font.Color = clBlack;
    c.TextOut((r.Width() - c.TextWidth(text)) / 2, (r.Height() - c.TextHeight(text)) / 2, text);
  }
}
