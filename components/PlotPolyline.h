// Turns a trace's points, in pixel coordinates, into the polylines that draw it: non-finite
// points break the line, segments are clipped in doubles to +-kPixelLimit, and with thinning a
// run of consecutive points in one pixel column keeps only its first, lowest, highest and last
// point (a 1-pixel line through them covers the same pixels).
#pragma once
#include "components/PlotTransform.h"
#include "platform/vcl/Types.h"

#include <cstdint>
#include <functional>
#include <vector>

class SPolylineBuilder {
public:
  using Sink = std::function<void(const TPoint *points, int count)>;
  SPolylineBuilder(bool thin, Sink sink) : thin_(thin), sink_(std::move(sink)) {}
  // The next point; NaN or an infinity ends the line, the next finite point starts anew.
  void Add(double px, double py);
  void Break();
  // Draws what is left; call once after the last point.
  void Finish() { Break(); }

private:
  void Emit(TPoint p);
  void FlushColumn();
  void Flush(bool keepLast);
  bool thin_;
  Sink sink_;
  std::vector<TPoint> run_;
  bool hasPrev_ = false;
  double prevX_ = 0, prevY_ = 0;
  // The open pixel column (thinning).
  bool colOpen_ = false;
  TPoint colFirst_, colLast_, colLow_, colHigh_;
  int colLowAt_ = 0, colHighAt_ = 0, colCount_ = 0;
};

// Remembers which pixel positions of a bitmap already got a symbol in this redraw.
class SSymbolMask {
public:
  void Reset(int width, int height);
  // True the first time a position inside the bitmap is seen; positions outside it always
  // count as new.
  bool FirstAt(TPoint p);

private:
  int width_ = 0, height_ = 0;
  std::vector<uint64_t> bits_;
};
