#include "components/SpinEditOptions.h"

#include <cmath>

namespace {
int TruncateDigit(double v) {
  if (std::isnan(v))
    return 0;
  if (v >= 2147483647.0)
    return 2147483647;
  if (v <= -2147483648.0)
    return -2147483647 - 1;
  return static_cast<int>(v);
}
} // namespace

SSpinEditOptions::SSpinEditOptions(const std::string &caption, const std::string &unit, double value,
                                   double lastSignificantDigit, double minValue, double maxValue,
                                   double minIncrement, double increment)
    : MinValue(minValue), MaxValue(maxValue), Increment(increment), Modifier(10), MinIncrement(minIncrement),
      Value(value), LastSignificantDigit(TruncateDigit(std::trunc(lastSignificantDigit))), Unit(unit),
      Caption(caption) {}
