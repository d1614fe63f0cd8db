// The image control of the GUI toolkit layer: shows a bitmap that the owner draws on.
#pragma once
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

class TImage : public TGraphicControl {
public:
  explicit TImage(TComponent *owner);
  TBitmap *Picture() { return &picture_; }

protected:
  void Paint() override;

private:
  TBitmap picture_;
};
