// The text forms of a property image: its limit pieces of the configuration and its value text.
#include "core/CVException.h"
#include "core/ValueWithUnit.h"
#include "model/PropImage.h"

#include <cmath>
#include <climits>

namespace {
// Rounds to the nearest whole digit. The test is negated so that NaN, which fails both
// comparisons, takes the -6 fallback together with values that do not fit an int.
int RoundDigit(double d) {
  const double r = std::round(d);
  if (!(r > INT_MIN && r < INT_MAX))
    return -6;
  return static_cast<int>(r);
}
} // namespace

// Pieces are read in an order of their own: the limits come before the steps because the default
// increment depends on them. Missing pieces are collected in errors and thrown last, so the
// defaults are already in force when the caller sees the exception. Texts are read in the unit
// GetUnit gives.
void SPropImage::ParseLimits(const std::vector<std::string> &texts, std::size_t start) {
  if (!IsWritable())
    return;
  auto have = [&](std::size_t i) { return i < texts.size(); };
  if (IsList()) {
    ListTexts.clear();
    ListHelps.clear();
    for (std::size_t i = start; i < texts.size(); ++i)
      AddListItem(texts[i], "");
    SetRange(0, 0, true);
    SetValue(0);
    return;
  }
  const std::string unit = GetUnit();
  std::string errors;
  int digit = -6;
  if (have(start + 2))
    digit = RoundDigit(ParseValueWithUnitOr(texts[start + 2].c_str(), "", -6));
  else
    errors += "Significant digit is not specified.";
  double minimum = -1e298, maximum = 1e298;
  if (have(start + 3))
    minimum = ParseValueOr(texts[start + 3], unit, -1e298);
  else
    errors += "Minimum is not specified.";
  if (have(start + 4))
    maximum = ParseValueOr(texts[start + 4], unit, 1e298);
  else
    errors += "Maximum is not specified.";
  SetRange(minimum, maximum, false);
  // A missing or unreadable resolution means no smallest step.
  double resolution = 0.0;
  if (have(start + 1))
    resolution = ParseValueOr(texts[start + 1], unit, 0.0);
  else
    errors += "Resolution is not specified.";
  // The default increment is one percent of the range, so limits 0 and 10 give 0.1. An increment
  // text that cannot be read falls back to the same number.
  double increment = std::fabs(maximum - minimum) * 0.01;
  if (have(start))
    increment = ParseValueOr(texts[start], unit, increment);
  else
    errors += "Increment is not specified.";
  SetSteps(increment, resolution, digit);
  SetValue(0);
  if (!errors.empty())
    throw CVException(errors);
}

void SPropImage::FormatLimits(std::vector<std::string> &texts, std::size_t start) const {
  if (!IsWritable())
    return;
  // The vector only grows: longer input keeps its size, and entries outside start to start+4 stay
  // untouched.
  if (texts.size() < start + 5)
    texts.resize(start + 5);
  const std::string &unit = GetUnit();
  auto fmt = [&](double x) { return FormatValueWithUnit(x, unit, fvAutoPrefix, SignificantDigit, true); };
  texts[start] = fmt(Increment);
  texts[start + 1] = fmt(Resolution);
  texts[start + 2] = std::to_string(SignificantDigit);
  texts[start + 3] = fmt(Minimum);
  texts[start + 4] = fmt(Maximum);
}

// Works on Value and Unit directly, without the conversion that GetValueText applies. A list index
// is cut toward zero, so 2.7 gives "2"; NaN or an index beyond long long gives "0".
std::string SPropImage::GetRawValueText() const {
  if (IsList()) {
    const double t = std::trunc(Value);
    if (!(t > LLONG_MIN && t < LLONG_MAX))
      return "0";
    return std::to_string(static_cast<long long>(t));
  }
  return FormatValueWithUnit(Value, Unit, fvAutoPrefix, SignificantDigit, true);
}
