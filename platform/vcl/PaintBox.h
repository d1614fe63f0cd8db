// A paint box of the GUI toolkit layer: a plain area whose owner draws it in OnPaint on the
// box's canvas whenever it is shown or invalidated.
#pragma once
#include "platform/vcl/Controls.h"

class TPaintBox : public TGraphicControl {
public:
  explicit TPaintBox(TComponent *owner) : TGraphicControl(owner) {}
  TNotifyEvent OnPaint;

protected:
  void Paint() override {
    if (OnPaint)
      OnPaint(this);
  }
};
