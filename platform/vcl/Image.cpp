#include "platform/vcl/Image.h"

TImage::TImage(TComponent *owner) : TGraphicControl(owner) { SetBounds(0, 0, 105, 105); }

void TImage::Paint() {
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(ClientRect());
  if (picture_.Width() > 0 && picture_.Height() > 0)
    c->Draw(0, 0, picture_);
}
