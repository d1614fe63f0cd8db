// A rectangle of data coordinates (x from/to, y from/to), copied by value.
#pragma once

struct SFloatRect {
  double xFrom = 0;
  double xTo = 0;
  double yFrom = 0;
  double yTo = 0;

  // Signed: a rectangle that is not normalised has a negative width or height.
  double Width() const { return xTo - xFrom; }
  double Height() const { return yTo - yFrom; }
  // Swap the ends of each axis so that from <= to.
  void Normalize();
  // Smallest rectangle holding both ends of both rectangles; the result is normalised.
  void Unite(const SFloatRect &other);
  void IncludeX(double v);
  void IncludeY(double v);
  // Move each end outwards by the (signed) span times f.
  void Inflate(double f);
  // Ends included.
  bool Contains(double x, double y) const;
  bool ContainsBoth(double x1, double x2, double y1, double y2) const;
  // Reorder this rectangle so that x ascends and y descends (the order of screen rows), and
  // return a copy of it.
  SFloatRect ScreenOrder();
};
