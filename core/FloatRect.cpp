#include "core/FloatRect.h"

#include <algorithm>
#include <utility>

void SFloatRect::Normalize() {
  if (xFrom > xTo)
    std::swap(xFrom, xTo);
  if (yFrom > yTo)
    std::swap(yFrom, yTo);
}

void SFloatRect::Unite(const SFloatRect &other) {
  const double x0 = std::min({xFrom, xTo, other.xFrom, other.xTo});
  const double x1 = std::max({xFrom, xTo, other.xFrom, other.xTo});
  const double y0 = std::min({yFrom, yTo, other.yFrom, other.yTo});
  const double y1 = std::max({yFrom, yTo, other.yFrom, other.yTo});
  xFrom = x0;
  xTo = x1;
  yFrom = y0;
  yTo = y1;
}

void SFloatRect::IncludeX(double v) {
  if (v < xFrom)
    xFrom = v;
  if (v > xTo)
    xTo = v;
}

void SFloatRect::IncludeY(double v) {
  if (v < yFrom)
    yFrom = v;
  if (v > yTo)
    yTo = v;
}

void SFloatRect::Inflate(double f) {
  const double w = Width() * f;
  const double h = Height() * f;
  xFrom -= w;
  xTo += w;
  yFrom -= h;
  yTo += h;
}

bool SFloatRect::Contains(double x, double y) const {
  return xFrom <= x && x <= xTo && yFrom <= y && y <= yTo;
}

bool SFloatRect::ContainsBoth(double x1, double x2, double y1, double y2) const {
  return Contains(x1, y1) && Contains(x2, y2);
}

SFloatRect SFloatRect::ScreenOrder() {
  if (xFrom > xTo)
    std::swap(xFrom, xTo);
  if (yFrom < yTo)
    std::swap(yFrom, yTo);
  return *this;
}
