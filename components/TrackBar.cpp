#include "components/TrackBar.h"
#include "platform/vcl/QtBridge.h"

#include <QEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

// The wheel moves the value by Step while the bar has the focus; otherwise it goes on to the
// parent.
class STrackBar::WheelFilter : public QObject {
public:
  WheelFilter(STrackBar *bar, QObject *parent) : QObject(parent), bar_(bar) {}

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() != QEvent::Wheel)
      return false;
    auto *w = static_cast<QWheelEvent *>(e);
    if (!bar_->Focused() || !bar_->Enabled()) {
      w->ignore();
      return false;
    }
    const QPoint d = w->angleDelta();
    bar_->wheelRest_ += (d.y() != 0 ? d.y() : d.x()) / 120.0;
    while (std::fabs(bar_->wheelRest_) >= 1) {
      // A notch away from the user moves towards the maximum.
      const bool up = bar_->wheelRest_ > 0;
      bar_->wheelRest_ += up ? -1 : 1;
      const int64_t v = int64_t{bar_->value_} + (up ? bar_->step_ : -int64_t{bar_->step_});
      bar_->SetPos(static_cast<int>(std::clamp<int64_t>(v, bar_->min_, bar_->max_)));
      bar_->DoChangedValue(bar_->value_);
    }
    w->accept();
    return true;
  }

private:
  STrackBar *bar_;
};

STrackBar::STrackBar(TComponent *owner) : TCustomControl(owner) {
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->installEventFilter(new WheelFilter(this, Widget()));
  SetBounds(Left(), Top(), 150, 24);
}

STrackBar::~STrackBar() = default;

void STrackBar::SetMin(int v) {
  if (v >= max_)
    return;
  min_ = v;
  if (value_ < v)
    value_ = v;
  UpdatePosition();
}

void STrackBar::SetMax(int v) {
  if (v <= min_)
    return;
  max_ = v;
  if (value_ > v)
    value_ = v;
  FitText();
  UpdatePosition();
}

void STrackBar::FitText() {
  TCanvas &c = *Canvas();
  c.Font = *Font();
  const std::string text = std::to_string(max_);
  const int tw = c.TextWidth(text), th = c.TextHeight(text);
  SetThumbRect();
  if (thumbRect_.Width() < tw)
    SetThumbWidth(std::max(tw + 8, thumbWidth_));
  if (thumbRect_.Height() < th)
    SetThumbHeight(std::max(th + 2, thumbHeight_));
}

void STrackBar::SetStep(int v) { step_ = std::max(v, 1); }
void STrackBar::SetFastStep(int v) { fastStep_ = std::max(v, 1); }

void STrackBar::SetPos(int v) {
  value_ = std::clamp(v, min_, max_);
  UpdatePosition();
  Invalidate();
}

void STrackBar::SetThumbWidth(int v) {
  thumbWidth_ = v;
  SetThumbMinMax();
  SetThumbRect();
  SetTrackRect();
  Invalidate();
}

void STrackBar::SetThumbHeight(int v) {
  if (v >= Height())
    return;
  thumbHeight_ = v;
  SetThumbMinMax();
  SetThumbRect();
  SetTrackRect();
  Invalidate();
}

void STrackBar::SetTrackBorder(int v) {
  trackBorder_ = v;
  SetThumbMinMax();
  SetThumbRect();
  SetTrackRect();
  Invalidate();
}

void STrackBar::SetOrientation(TTrackBarOrientation o) {
  orientation_ = o;
  Resize();
  Invalidate();
}

void STrackBar::SetLeftBackColor(TColor c) {
  leftBackColor_ = c;
  Invalidate();
}
void STrackBar::SetRightBackColor(TColor c) {
  rightBackColor_ = c;
  Invalidate();
}
void STrackBar::SetTrackColor(TColor c) {
  trackColor_ = c;
  Invalidate();
}
void STrackBar::SetThumbColor(TColor c) {
  thumbColor_ = c;
  Invalidate();
}

void STrackBar::SetThumbMinMax() {
  const int thumb = orientation_ == trHorizontal ? thumbWidth_ : thumbHeight_;
  first_ = thumb / 2 + trackBorder_;
  last_ = Length() - first_;
}

void STrackBar::UpdatePosition() {
  const double r = max_ > min_ ? (double(value_) - min_) / (double(max_) - min_) : 0.0;
  position_ = first_ + static_cast<int>(std::floor(double(last_ - first_) * r + 0.5));
  SetThumbRect();
  Invalidate();
}

void STrackBar::UpdateValue() {
  // In 64 bits: a wide range times a long bar does not fit in 32. A bar too short for its
  // thumb and borders has no travel, and the value stays.
  if (last_ <= first_)
    return;
  const int64_t num = int64_t{position_ - first_} * (int64_t{max_} - min_);
  const double v = std::floor(double(num) / double(last_ - first_) + min_ + 0.5);
  value_ = static_cast<int>(std::clamp(v, double(min_), double(max_)));
}

void STrackBar::SetThumbRect() {
  const int c = Across();
  if (orientation_ == trHorizontal)
    thumbRect_ = Rect(position_ - thumbWidth_ / 2, (c - thumbHeight_) / 2, position_ + thumbWidth_ / 2,
                      c - (c - thumbHeight_) / 2);
  else
    thumbRect_ = Rect((c - thumbWidth_) / 2, position_ - thumbHeight_ / 2, c - (c - thumbWidth_) / 2,
                      position_ + thumbHeight_ / 2);
}

void STrackBar::SetTrackRect() {
  // A band of no thickness between the thumb limits: no track is drawn.
  const int mid = Across() / 2;
  trackRect_ = orientation_ == trHorizontal ? Rect(first_, mid, last_, mid) : Rect(mid, first_, mid, last_);
}

void STrackBar::Resize() {
  SetThumbMinMax();
  SetTrackRect();
  UpdatePosition();
  TCustomControl::Resize();
}

void STrackBar::DoChangedValue(int value) {
  if (OnChangedValue)
    OnChangedValue(this, value);
}

void STrackBar::KeyDown(uint16_t &key, TShiftState shift) {
  int64_t v = value_;
  bool handled = true;
  if (orientation_ == trHorizontal) {
    switch (key) {
    case VK_PRIOR: v -= fastStep_; break;
    case VK_NEXT: v += fastStep_; break;
    case VK_END: v = max_; break;
    case VK_HOME: v = min_; break;
    case VK_LEFT: v -= step_; break;
    case VK_RIGHT: v += step_; break;
    default: handled = false;
    }
  } else {
    switch (key) {
    case VK_UP: v -= 1; break;
    case VK_DOWN: v += 1; break;
    default: handled = false;
    }
  }
  if (!handled) {
    if (OnKeyDown)
      OnKeyDown(this, key, shift);
    return;
  }
  SetPos(static_cast<int>(std::clamp<int64_t>(v, min_, max_)));
  DoChangedValue(value_);
}

void STrackBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (!Focused())
    SetFocus();
  dragging_ = thumbRect_.Contains({x, y});
  TCustomControl::MouseDown(button, shift, x, y);
}

void STrackBar::MouseMove(TShiftState shift, int x, int y) {
  if (shift.Contains(ssLeft) && dragging_) {
    position_ = orientation_ == trHorizontal ? x : y;
    UpdateValue();
    SetPos(value_);
    SetThumbRect();
    Invalidate();
    DoChangedValue(value_);
  }
  TCustomControl::MouseMove(shift, x, y);
}

void STrackBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  dragging_ = false;
  TCustomControl::MouseUp(button, shift, x, y);
}

void STrackBar::Paint() {
  SetThumbMinMax();
  SetThumbRect();
  SetTrackRect();
  DrawBackGround();
  DrawThumb();
  DrawCaption();
}

void STrackBar::DrawBackGround() {
  TCanvas &c = *Canvas();
  c.Brush = TBrush{leftBackColor_, bsSolid};
  if (orientation_ == trHorizontal) {
    c.FillRect(Rect(0, 0, position_, Height()));
    c.Brush.Color = rightBackColor_;
    c.FillRect(Rect(position_ + 1, 0, Width(), Height()));
  } else {
    c.FillRect(Rect(0, 0, Width(), position_));
    c.Brush.Color = rightBackColor_;
    c.FillRect(Rect(0, position_ + 1, Width(), Height()));
  }
  // The pixel at the split shows the right-hand colour.
  c.Brush.Color = rightBackColor_;
  if (orientation_ == trHorizontal)
    c.FillRect(Rect(position_, 0, position_ + 1, Height()));
  else
    c.FillRect(Rect(0, position_, Width(), position_ + 1));
}

void STrackBar::DrawThumb() {
  TCanvas &c = *Canvas();
  TRect r = thumbRect_;
  c.Brush = TBrush{thumbColor_, bsSolid};
  c.FillRect(r);
  if (r.Width() < 2 || r.Height() < 2)
    return;
  c.Pen = TPen{clBtnHighlight, 1, psSolid, pmCopy};
  c.MoveTo(r.Left, r.Bottom - 1);
  c.LineTo(r.Left, r.Top);
  c.LineTo(r.Right - 1, r.Top);
  c.Pen.Color = clBlack;
  c.LineTo(r.Right - 1, r.Bottom - 1);
  c.LineTo(r.Left - 1, r.Bottom - 1);
}

void STrackBar::DrawCaption() {
  TCanvas &c = *Canvas();
  c.Font = *Font();
  c.Brush.Style = bsClear;
  // Inside the thumb's frame. The thumb rectangle itself stays whole for the mouse.
  const TRect r = Rect(thumbRect_.Left + 1, thumbRect_.Top + 1, thumbRect_.Right - 1, thumbRect_.Bottom - 1);
  const std::string text = std::to_string(value_);
  const int x = r.Left + (r.Width() - c.TextWidth(text)) / 2;
  c.TextRect(r, x, r.Top, text);
  c.Brush.Style = bsSolid;
}

namespace Trackbar {
void Register() { RegisterComponents("Samples", {"STrackBar"}); }
} // namespace Trackbar
