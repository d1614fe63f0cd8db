// The splitter of the GUI toolkit layer: a thin aligned bar between two aligned controls.
// Dragging it resizes the control it is aligned against (the one on its top side for alTop,
// below it for alBottom, left for alLeft, right for alRight), keeping that control at least
// MinSize and the rest of the parent at least MinSize as well.
#pragma once
#include "platform/vcl/Controls.h"

class TSplitter : public TGraphicControl {
public:
  explicit TSplitter(TComponent *owner);
  int MinSize() const { return minSize_; }
  void SetMinSize(int pixels) { minSize_ = pixels < 0 ? 0 : pixels; }
  // The control the splitter resizes, or null (found each time from the layout).
  TControl *Control() const;
  // Moves the splitter as a drag by delta pixels would (positive: right or down).
  void MoveBy(int delta);

  TNotifyEvent OnMoved;

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  bool Vertical() const { return Align() == alLeft || Align() == alRight; }
  int minSize_ = 30;
  bool dragging_ = false;
  int grab_ = 0;
};
