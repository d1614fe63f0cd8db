// A transparent layer for many opaque, unsmoothed lines drawn in order and laid over a picture
// in one step. Lines parallel to an axis, one or two pixels wide, are filled straight into the
// layer's pixels with exactly the pixels the canvas's pen covers; everything else (circles,
// polylines, far-off lines, and all of it on a high-density screen) goes through a canvas on the
// layer. Either way each pixel ends up as the last thing drawn over it, as on the canvas itself,
// without a painter call per line.
#pragma once
#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <memory>
#include <vector>

class QImage;

class SLineLayer {
public:
  SLineLayer();
  ~SLineLayer();
  SLineLayer(const SLineLayer &) = delete;
  SLineLayer &operator=(const SLineLayer &) = delete;

  // Starts an empty layer of width x height pixels at the target's pixels per pixel. The
  // picture is kept between paints and only what the last one touched is cleared.
  void Begin(int width, int height, double ratio);
  // A solid line with both end pixels, as TCanvas::MoveTo/LineTo with that pen draws it.
  void Line(TColor color, int width, int x0, int y0, int x1, int y1);
  // The outline of an ellipse (no fill), as TCanvas::Ellipse with a clear brush.
  void Ellipse(TColor color, int width, int left, int top, int right, int bottom);
  void Polyline(TColor color, int width, const std::vector<TPoint> &points);
  // Lays what was drawn over the canvas, the layer's top-left corner at (0, 0).
  void DrawOn(TCanvas &canvas);

private:
  TCanvas &Slow(TColor color, int width);
  void Fill(uint32_t argb, long x0, long y0, long x1, long y1);
  void Touch(int top, int bottom);

  std::unique_ptr<QImage> image_;
  TCanvas canvas_;
  uint32_t *bits_ = nullptr;
  long stride_ = 0; // pixels per row
  int width_ = 0, height_ = 0;
  bool direct_ = false;
  TColor color_ = clBlack; // the last colour filled and its pixel value
  uint32_t argb_ = 0;
  bool colorValid_ = false;
  int top_ = 0, bottom_ = 0; // rows touched since Begin (device pixels); none while top_ >= bottom_
};
