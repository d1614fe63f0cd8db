/*
 * Picks an axis prefix by the larger absolute end of the range, so -5 to 3 is judged by 5.
 */
#include "components/PlotAxis.h"
#include "core/ValueWithUnit.h"

#include <algorithm>
#include <cmath>

AxisPrefix PrefixOf(double from, double to) {
  int i = GetPrefixIndex(std::max(std::fabs(from), std::fabs(to)));
  if (i == unitprefix::NoneFits)
    i = unitprefix::NoPrefix;
  return {unitprefix::Scale[i], i < 9 ? unitprefix::Letters[i] : ' '};
}
