// The up/down arrow button: a square split by its rising diagonal into a top half (up) and a
// bottom half (down). A left press fires that half's event at once, again after 400 ms and then
// every 100 ms while the pointer stays over the half first pressed.
#pragma once
#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"

#include <memory>

enum TSpinButtonState { sbReleased = 0, sbTopDown = 1, sbBottomDown = 2 };

class SSpinButton : public TGraphicControl {
public:
  explicit SSpinButton(TComponent *owner);
  ~SSpinButton() override;

  TSpinButtonState Down() const { return down_; }
  void SetDown(TSpinButtonState s);
  TWinControl *FocusControl() const;
  void SetFocusControl(TWinControl *c);
  void SetEnabled(bool on) override;
  // The repeat timer; null until the first press.
  TTimer *RepeatTimer() const { return timer_; }
  bool Tracking() const { return tracking_; }
  // Which half a point lies in: sbBottomDown below the diagonal, sbTopDown on or above it.
  TSpinButtonState HalfAt(int x, int y) const;

  TNotifyEvent OnTopClick;
  TNotifyEvent OnBottomClick;

protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void Paint() override;
  void TopClick();
  void BottomClick();
  void TimerExpired(TObject *sender);
  void DrawAllBitmap();
  void DrawBitmap(TBitmap &bitmap, TSpinButtonState state);

private:
  struct FocusWatch;
  TSpinButtonState down_ = sbReleased;
  TSpinButtonState firstDown_ = sbReleased;
  bool tracking_ = false;
  TTimer *timer_ = nullptr;
  std::unique_ptr<FocusWatch> focus_;
  TBitmap upGlyph_, downGlyph_, upGlyphGrey_, downGlyphGrey_;
  TBitmap topBitmap_, bottomBitmap_, releasedBitmap_;
};

// Our own arrow glyphs by resource name ("CVSPINUP", "CVSPINDOWN", "CVSPINUPG", "CVSPINDOWNG"):
// loads one into `bitmap` (white is transparent); false for an unknown name.
bool LoadSpinGlyph(const char *name, TBitmap &bitmap);

namespace Spinbutton {
void Register();
}
