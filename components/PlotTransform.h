// The mapping between a plot's data coordinates and its pixels, and the one conversion of a
// pixel coordinate to an integer. Qt-free: scaling rules and tests use it without painting.
#pragma once
#include "core/FloatRect.h"
#include "platform/vcl/Types.h"

// Far outside any bitmap, well inside int range; drawing clips segments to it in doubles, so a
// segment reaching into the view keeps its slope.
inline constexpr double kPixelLimit = 16777216.0; // 2^24

// Truncates toward zero after clamping to +-kPixelLimit; NaN gives 0.
inline int TruncPixel(double v) {
  if (!(v == v))
    return 0;
  if (v > kPixelLimit)
    v = kPixelLimit;
  else if (v < -kPixelLimit)
    v = -kPixelLimit;
  return static_cast<int>(v);
}

// Per axis an offset and a scale: pixel = (value - offset) * scale. A data span of zero, or a
// scale below 1e-100 in magnitude, maps with scale 1 and offset 0.
struct SPlotTransform {
  double xOffset = 0;
  double xScale = 1;
  double yOffset = 0;
  double yScale = 1;

  SPlotTransform() = default;
  SPlotTransform(const SFloatRect &data, const SFloatRect &pixels);
  double X(double x) const { return (x - xOffset) * xScale; }
  double Y(double y) const { return (y - yOffset) * yScale; }
  TPoint ToPoint(double x, double y) const { return {TruncPixel(X(x)), TruncPixel(Y(y))}; }
  // The four ends mapped one by one (not truncated).
  SFloatRect ToScreenRect(const SFloatRect &r) const { return {X(r.xFrom), X(r.xTo), Y(r.yFrom), Y(r.yTo)}; }
  SPlotTransform Inverse() const;
};

// The pixel box of a bitmap: x 0 .. width, y height .. 0 (larger values are drawn higher).
inline SFloatRect PixelBox(int width, int height) { return {0, double(width), double(height), 0}; }
