/*
 * Computes an offset and scale per axis from a data box and a pixel box, falling back to the
 * identity when they are unusable.
 */
#include "components/PlotTransform.h"

#include <cmath>

namespace {
void Axis(double dFrom, double dSpan, double pFrom, double pSpan, double &offset, double &scale) {
  if (dSpan == 0 || !std::isfinite(dSpan)) {
    scale = 1;
    offset = 0;
    return;
  }
  scale = pSpan / dSpan;
  // Data 10 to 20 on pixels 0 to 200 gives scale 20 and offset 10, so 15 maps to 100.
  offset = dFrom - pFrom / scale;
  if (!(std::fabs(scale) >= 1e-100) || !std::isfinite(scale) || !std::isfinite(offset)) {
    scale = 1;
    offset = 0;
  }
}
} // namespace

SPlotTransform::SPlotTransform(const SFloatRect &d, const SFloatRect &p) {
  Axis(d.xFrom, d.Width(), p.xFrom, p.Width(), xOffset, xScale);
  Axis(d.yFrom, d.Height(), p.yFrom, p.Height(), yOffset, yScale);
}

SPlotTransform SPlotTransform::Inverse() const {
  SPlotTransform t;
  // Solving pixel = (v - o) * s for v gives (pixel + o * s) / s, which has the same form.
  t.xOffset = -xOffset * xScale;
  t.xScale = 1 / xScale;
  t.yOffset = -yOffset * yScale;
  t.yScale = 1 / yScale;
  return t;
}
