// The value texts of a property image that windows show and send.
#include "core/ValueWithUnit.h"
#include "model/PropImage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>

std::string SPropImage::FormatValue() const {
  if (IsList()) {
    const double r = std::round(Value);
    if (r >= 0.0 && r < static_cast<double>(ListTexts.size()))
      return ListTexts[static_cast<size_t>(r)];
    return "";
  }
  return FormatValueWithUnit(GetValue(), GetUnit(), fvAutoPrefix, GetSignificantDigit(), true);
}

std::string SPropImage::GetValueText() const {
  if (IsList()) {
    const double t = std::trunc(Value);
    if (!(t > INT_MIN && t < INT_MAX))
      return "0";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%i", static_cast<int>(t));
    return buf;
  }
  if (!GetUnit().empty())
    return FormatValueWithUnit(GetValue(), GetUnit(), fvAutoPrefix, GetSignificantDigit(), true);
  // A digit from a damaged configuration could ask for hundreds of decimals.
  const int decimals = std::clamp(-GetSignificantDigit(), 0, 17);
  const double x = GetValue();
  if (!std::isfinite(x))
    return "0";
  std::ostringstream out;
  out.imbue(std::locale::classic()); // '.' whatever the user's locale
  out << std::fixed << std::setprecision(decimals) << x;
  return out.str();
}
