// The progress bar of the GUI toolkit layer: a sunken track filled from the left in proportion
// to Position between Min and Max, in the normal colour or, in the error state, in red.
#pragma once
#include "platform/vcl/Controls.h"

enum TProgressBarState { pbsNormal, pbsError };

class TProgressBar : public TGraphicControl {
public:
  explicit TProgressBar(TComponent *owner);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // A range with Max below Min is taken as empty; the position stays inside the range.
  void SetRange(int min, int max);
  void SetPosition(int p);
  TProgressBarState State() const { return state_; }
  void SetState(TProgressBarState s);
  // The filled width in pixels inside the border (0 for an empty range).
  int FilledWidth() const;

  static constexpr TColor kNormalColor = 0x3CB03C; // RGB(60, 176, 60)
  static constexpr TColor kErrorColor = 0x2828D8;  // RGB(216, 40, 40)

protected:
  void Paint() override;

private:
  int min_ = 0, max_ = 100, position_ = 0;
  TProgressBarState state_ = pbsNormal;
};
