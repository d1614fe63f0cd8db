/*
 * Rounds an axis range to a readable tick spacing.
 */
#include "core/AxisStep.h"

#include <cmath>

void NiceAxisStep(double from, double to, double &first, double &step) {
  double d = std::fabs(to - from);
  if (!(d >= 1e-50) || d > 1e50)
    d = 1e-50;
  double s = std::pow(10.0, std::floor(std::log10(d)));
  double f = std::floor(d / s);
  if (f < 2) {
    // A range of 15 starts at s = 10, f = 1; s drops to 1, 15 steps are too many, so it becomes 2.
    s *= 0.1;
    if (std::floor(d / s) > 10)
      s *= 2;
  } else if (f == 2) {
    s *= 0.2;
  } else if (f < 5) {
    s *= 0.5;
  }
  double t = std::ceil(from / s) * s;
  if (std::fabs(t - from) < 1e-25)
    t += s;
  if (!std::isfinite(s) || !std::isfinite(t) || s == 0) {
    first = 0;
    step = 1;
    return;
  }
  first = t;
  step = s;
}
