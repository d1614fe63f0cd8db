/*
 * Derives a trace's data box from its samples and, from that, the box used for scaling.
 * FindDataBoundBox has to run first, because FindScreenBoundBox reads the dataBox and xIsIndex it
 * leaves in the trace. An axis whose autoRange bit is clear keeps its given limits, swapped into
 * order if needed.
 */
#include "components/PlotBoxes.h"

#include <cmath>
#include <utility>

void FindDataBoundBox(SPlotTrace &t) {
  SFloatRect &b = t.dataBox;
  if (!(t.autoRange & 1)) {
    if (b.xTo < b.xFrom)
      std::swap(b.xFrom, b.xTo);
  } else if (t.x) {
    // Starting with lo above hi lets the test after the loop tell that no finite value turned up.
    double lo = 1e308, hi = -1e308;
    for (uint32_t i = 0; i < t.count; ++i) {
      const double v = t.x[i];
      if (!std::isfinite(v))
        continue;
      if (v > hi)
        hi = v;
      if (v < lo)
        lo = v;
    }
    // No finite x at all: as without an x array.
    b.xFrom = lo <= hi ? lo : 0;
    b.xTo = lo <= hi ? hi : 0;
  } else {
    b.xFrom = b.xTo = 0;
  }

  if (!(t.autoRange & 2)) {
    if (b.yTo < b.yFrom)
      std::swap(b.yFrom, b.yTo);
  } else {
    b.yFrom = b.yTo = 0;
    bool any = false;
    for (uint32_t i = 0; t.y && i < t.count; ++i) {
      const double v = t.y[i];
      if (!std::isfinite(v))
        continue;
      if (!any) {
        b.yFrom = b.yTo = v;
        any = true;
      } else if (v < b.yFrom) {
        b.yFrom = v;
      } else if (v > b.yTo) {
        b.yTo = v;
      }
    }
  }

  t.xIsIndex = false;
  // The negated test also catches a NaN span. Five samples all at x = 3 get the box 0 to 5 and are
  // plotted by index.
  if (!(std::fabs(b.xTo - b.xFrom) >= 1e-25)) {
    b.xFrom = 0;
    b.xTo = t.count;
    t.xIsIndex = true;
  }
  // visible is only cleared here, so a hidden trace is not shown again by a later call with a
  // wider range.
  if (!(std::fabs(b.yTo - b.yFrom) >= 1e-25)) {
    b.yFrom = 0;
    b.yTo = t.count;
    t.visible = false;
  }
}

SFloatRect FindScreenBoundBox(const SPlotTrace &t, int showGridZero) {
  SFloatRect r = t.dataBox;
  if (t.xIsIndex) {
    r.xFrom = 1;
    r.xTo = t.count;
  }
  r.Normalize();
  if (showGridZero & gpX)
    r.IncludeX(0);
  if (showGridZero & gpY)
    r.IncludeY(0);
  return r;
}
