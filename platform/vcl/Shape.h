// A drawn figure of the GUI toolkit layer: a rectangle, square, ellipse or circle, outlined with
// its pen and filled with its brush (a colour swatch, a status lamp).
#pragma once
#include "platform/vcl/Controls.h"

enum TShapeType { stRectangle, stSquare, stRoundRect, stEllipse, stCircle };

class TShape : public TGraphicControl {
public:
  explicit TShape(TComponent *owner);
  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType s);
  const TBrush &Brush() const { return brush_; }
  void SetBrush(const TBrush &b);
  // The fill colour (the brush's).
  void SetBrushColor(TColor c);
  const TPen &Pen() const { return pen_; }
  void SetPen(const TPen &p);

protected:
  void Paint() override;

private:
  TShapeType shape_ = stRectangle;
  TBrush brush_;
  TPen pen_;
};
