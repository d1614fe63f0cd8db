// The slider for an integer between a minimum and a maximum: a background in two colours split
// at the thumb, and a raised thumb showing the value. Dragged with the left button, moved with
// the keys and the wheel (while focused); every change by the user fires OnChangedValue.
#pragma once
#include "platform/vcl/Controls.h"

#include <functional>

enum TTrackBarOrientation { trHorizontal, trVertical };

using SDatasetCallback = std::function<void(TObject *sender, int value)>;

class STrackBar : public TCustomControl {
public:
  explicit STrackBar(TComponent *owner);
  ~STrackBar() override;

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Value() const { return value_; }
  int Step() const { return step_; }
  int FastStep() const { return fastStep_; }
  TTrackBarOrientation Orientation() const { return orientation_; }
  int ThumbWidth() const { return thumbWidth_; }
  int ThumbHeight() const { return thumbHeight_; }
  int TrackBorder() const { return trackBorder_; }
  TColor LeftBackColor() const { return leftBackColor_; }
  TColor RightBackColor() const { return rightBackColor_; }
  TColor TrackColor() const { return trackColor_; }
  TColor ThumbColor() const { return thumbColor_; }
  void SetMin(int v);
  void SetMax(int v);
  void SetStep(int v);
  void SetFastStep(int v);
  void SetPos(int v);
  void SetThumbWidth(int v);
  void SetThumbHeight(int v);
  void SetTrackBorder(int v);
  void SetOrientation(TTrackBarOrientation o);
  void SetLeftBackColor(TColor c);
  void SetRightBackColor(TColor c);
  void SetTrackColor(TColor c);
  void SetThumbColor(TColor c);
  void SetOnChangedValue(SDatasetCallback cb) { OnChangedValue = std::move(cb); }
  void SetOnKeyDown(TKeyEvent cb) { OnKeyDown = std::move(cb); }

  // Geometry, for owners and tests.
  int ThumbFirst() const { return first_; }
  int ThumbLast() const { return last_; }
  int ThumbPosition() const { return position_; }
  TRect ThumbRect() const { return thumbRect_; }
  bool Dragging() const { return dragging_; }

  SDatasetCallback OnChangedValue;

protected:
  void Paint() override;
  void Resize() override;
  void KeyDown(uint16_t &key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void UpdatePosition();
  void UpdateValue();
  void SetThumbMinMax();
  void SetThumbRect();
  void SetTrackRect();
  void DoChangedValue(int value);
  void DrawBackGround();
  void DrawThumb();
  void DrawCaption();

private:
  class WheelFilter;
  int Length() const { return orientation_ == trHorizontal ? Width() : Height(); }
  int Across() const { return orientation_ == trHorizontal ? Height() : Width(); }
  void FitText();

  int min_ = 0, max_ = 100, value_ = 45, step_ = 1, fastStep_ = 10;
  TTrackBarOrientation orientation_ = trHorizontal;
  int thumbWidth_ = 20, thumbHeight_ = 18, trackBorder_ = 10;
  TColor leftBackColor_ = clSilver, rightBackColor_ = clSilver, trackColor_ = clGray, thumbColor_ = clSilver;
  int first_ = 0, last_ = 0, position_ = 0;
  TRect thumbRect_, trackRect_, backRect_;
  bool dragging_ = false;
  double wheelRest_ = 0;
};

namespace Trackbar {
void Register();
}
