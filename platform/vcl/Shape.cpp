#include "platform/vcl/Shape.h"

#include <algorithm>

TShape::TShape(TComponent *owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 65); }

void TShape::SetShape(TShapeType s) {
  shape_ = s;
  Invalidate();
}

void TShape::SetBrush(const TBrush &b) {
  brush_ = b;
  Invalidate();
}

void TShape::SetBrushColor(TColor c) {
  brush_.Color = c;
  Invalidate();
}

void TShape::SetPen(const TPen &p) {
  pen_ = p;
  Invalidate();
}

void TShape::Paint() {
  TCanvas *c = Canvas();
  c->Pen = pen_;
  c->Brush = brush_;
  // The outline lies inside the bounds: half the pen on each side of the figure's edge.
  const int inset = pen_.Style == psClear ? 0 : pen_.Width / 2;
  int x = inset, y = inset, w = Width() - 2 * inset, h = Height() - 2 * inset;
  if (shape_ == stSquare || shape_ == stCircle) {
    const int side = std::min(w, h);
    x += (w - side) / 2;
    y += (h - side) / 2;
    w = h = side;
  }
  if (w <= 0 || h <= 0)
    return;
  if (shape_ == stEllipse || shape_ == stCircle)
    c->Ellipse(x, y, x + w, y + h);
  else
    c->Rectangle(x, y, x + w, y + h);
}
