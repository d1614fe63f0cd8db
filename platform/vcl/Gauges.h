// The progress gauge of the GUI toolkit layer: a bar filled in proportion to Progress between
// MinValue and MaxValue, with the percentage written in its middle.
#pragma once
#include "platform/vcl/Controls.h"

enum TGaugeKind { gkHorizontalBar, gkVerticalBar };

class TCGauge : public TGraphicControl {
public:
  explicit TCGauge(TComponent *owner);
  int Progress() const { return progress_; }
  // Kept between MinValue and MaxValue.
  void SetProgress(int v);
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  void SetMinValue(int v);
  void SetMaxValue(int v);
  // 0 to 100, rounded down; 0 when the range is empty.
  int PercentDone() const;
  TColor ForeColor() const { return foreColor_; }
  void SetForeColor(TColor c);
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor c);
  TGaugeKind Kind() const { return kind_; }
  void SetKind(TGaugeKind k);
  bool ShowText() const { return showText_; }
  void SetShowText(bool on);

protected:
  void Paint() override;

private:
  int progress_ = 0, min_ = 0, max_ = 100;
  TColor foreColor_ = clBlack, backColor_ = clWhite;
  TGaugeKind kind_ = gkHorizontalBar;
  bool showText_ = true;
};
