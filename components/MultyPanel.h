// The split panel: lays out the visible controls it owns in two columns chosen by Tag (0-999
// left, stacked without gaps; 1000-1999 right, stacked with 8-pixel gaps), ordered by Tag
// modulo 100. An 8-pixel strip between the columns is a splitter: releasing the mouse after a
// press on it sets the share of the width (20 % to 80 %).
#pragma once
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"

#include <vector>

// The base of the frames the main window puts into its split panel. A member of the right
// group with Tag 1100 or more that can size itself gets its height from AdjustHeight.
class TFrameAttached : public TFrame {
public:
  // A 320 x 240 frame named "FrameAttached" whose mouse moves go to FrameMouseMove.
  explicit TFrameAttached(TComponent *owner);
  // Refreshes the frame's controls from the property images after a configuration message.
  virtual void UpdateControls() {}
  virtual bool CanAutoSize() { return false; }
  // Gets the proposed cell (left, top, right, bottom) and may move its bottom to the frame's
  // preferred height.
  virtual void AdjustHeight(TRect &) {}
  // The frame's mouse-move event: keeps the position (frame coordinates) and the shift state.
  void FrameMouseMove(TObject *sender, TShiftState shift, int x, int y);

  int MouseX = 0, MouseY = 0;
  TShiftState MouseShift;
};

class SMultyPanel : public TCustomPanel {
public:
  explicit SMultyPanel(TComponent *owner);
  ~SMultyPanel() override;
  void doLayout() { Resize(); }
  double SplitRatio() const { return ratio_; }
  // The left group's share of the width, kept within 0.2 to 0.8 as dragging keeps it (a
  // restored setting out of that range, or not a number, cannot hide a column); lays out.
  void SetSplitRatio(double r);
  const std::vector<TRect> &Splitters() const { return splitters_; }

protected:
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DblClick() override {}

private:
  double ratio_ = 0.5;
  TPoint press_;
  std::vector<TRect> splitters_;
};

namespace MultyPanel {
void Register();
}
