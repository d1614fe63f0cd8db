/*
 * Points pass from Add, which clips them, through Emit, which may gather them by pixel column,
 * into run_, which Flush hands to the sink. Break pushes everything pending through that path and
 * forgets the previous point, so the next one starts a new polyline. Finish has to follow the last
 * point, or the open column and run are never drawn. The symbol mask is separate and needs Reset
 * with the bitmap's size before use.
 */
#include "components/PlotPolyline.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kFlushAt = 1 << 15;

bool Inside(double x, double y) {
  return std::fabs(x) <= kPixelLimit && std::fabs(y) <= kPixelLimit;
}

// Liang-Barsky against the square +-kPixelLimit: the parameter range [t0, t1] of the segment
// inside it; false when none.
bool Clip(double x0, double y0, double x1, double y1, double &t0, double &t1) {
  t0 = 0;
  t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  // Negative p means the segment enters across that edge and raises t0; positive p means it leaves
  // and lowers t1. From x = 0 to twice kPixelLimit, the right edge gives t1 = 0.5.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 + kPixelLimit, kPixelLimit - x0, y0 + kPixelLimit, kPixelLimit - y0};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so it is either wholly beyond it or not limited by
    // it.
    if (p[i] == 0) {
      if (q[i] < 0)
        return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1)
      return false;
  }
  return true;
}

} // namespace

void SPolylineBuilder::Add(double px, double py) {
  // The common case first: this point and the previous one well inside the limits.
  if (hasPrev_ && std::fabs(px) <= kPixelLimit && std::fabs(py) <= kPixelLimit && std::fabs(prevX_) <= kPixelLimit &&
      std::fabs(prevY_) <= kPixelLimit) {
    prevX_ = px;
    prevY_ = py;
    Emit({static_cast<int>(px), static_cast<int>(py)});
    return;
  }
  // NaN and infinities fail the comparisons above, so they arrive here.
  if (!std::isfinite(px) || !std::isfinite(py)) {
    Break();
    return;
  }
  if (!hasPrev_) {
    hasPrev_ = true;
    prevX_ = px;
    prevY_ = py;
    if (Inside(px, py))
      Emit({TruncPixel(px), TruncPixel(py)});
    return;
  }
  const bool prevIn = Inside(prevX_, prevY_), in = Inside(px, py);
  if (prevIn && in) {
    Emit({TruncPixel(px), TruncPixel(py)});
  } else {
    double t0, t1;
    const double dx = px - prevX_, dy = py - prevY_;
    if (Clip(prevX_, prevY_, px, py, t0, t1)) {
      if (!prevIn) {
        // Coming in from outside starts a separate polyline. Break clears hasPrev_, which must be
        // set again because the current point is about to become the previous one.
        Break();
        hasPrev_ = true;
        Emit({TruncPixel(prevX_ + t0 * dx), TruncPixel(prevY_ + t0 * dy)});
      }
      Emit({TruncPixel(prevX_ + t1 * dx), TruncPixel(prevY_ + t1 * dy)});
      if (!in) {
        Break();
        hasPrev_ = true;
      }
    }
  }
  prevX_ = px;
  prevY_ = py;
}

void SPolylineBuilder::Break() {
  // The column goes first, since its points must be in run_ before that is sent.
  FlushColumn();
  Flush(false);
  hasPrev_ = false;
}

void SPolylineBuilder::Emit(TPoint p) {
  if (!thin_) {
    run_.push_back(p);
    if (run_.size() >= kFlushAt)
      Flush(true);
    return;
  }
  if (colOpen_ && p.x == colLast_.x) {
    ++colCount_;
    if (p.y < colLow_.y) {
      colLow_ = p;
      colLowAt_ = colCount_;
    }
    if (p.y > colHigh_.y) {
      colHigh_ = p;
      colHighAt_ = colCount_;
    }
    colLast_ = p;
    return;
  }
  FlushColumn();
  colOpen_ = true;
  colFirst_ = colLast_ = colLow_ = colHigh_ = p;
  colCount_ = colLowAt_ = colHighAt_ = 0;
}

void SPolylineBuilder::FlushColumn() {
  if (!colOpen_)
    return;
  colOpen_ = false;
  // Skipping repeats lets a column with a single point add just one.
  auto put = [this](TPoint p) {
    if (run_.empty() || !(run_.back() == p))
      run_.push_back(p);
  };
  put(colFirst_);
  // The extremes are added in the order they arrived, so the line runs through the column the way
  // the data did.
  if (colLowAt_ <= colHighAt_) {
    put(colLow_);
    put(colHigh_);
  } else {
    put(colHigh_);
    put(colLow_);
  }
  put(colLast_);
  if (run_.size() >= kFlushAt)
    Flush(true);
}

void SPolylineBuilder::Flush(bool keepLast) {
  if (run_.empty())
    return;
  // The sink gets a pointer into run_, which is cleared right afterwards, so it must not keep it.
  sink_(run_.data(), static_cast<int>(run_.size()));
  const TPoint last = run_.back();
  run_.clear();
  if (keepLast)
    run_.push_back(last); // the next piece continues from here
}

void SSymbolMask::Reset(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  // Rounds up to whole 64-bit words: 10 x 10 positions take 2.
  bits_.assign((static_cast<size_t>(width_) * height_ + 63) / 64, 0);
}

bool SSymbolMask::FirstAt(TPoint p) {
  if (p.x < 0 || p.y < 0 || p.x >= width_ || p.y >= height_)
    return true;
  const size_t i = static_cast<size_t>(p.y) * width_ + p.x;
  uint64_t &w = bits_[i / 64];
  const uint64_t bit = uint64_t(1) << (i % 64);
  if (w & bit)
    return false;
  w |= bit;
  return true;
}
