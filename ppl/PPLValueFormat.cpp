#include "ppl/PPLValueFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pplparserspc {
namespace {

std::string FormatG(double x, int precision) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
  return std::string(buf, res.ptr);
}

int CountIntegerDigits(double x) {
  double a = std::fabs(x);
  if (a < 1e-50) return 1;
  double d = std::log10(a) + 1;
  if (!std::isfinite(d)) return 1;
  return static_cast<int>(d);
}

} // namespace

std::string FormatStreamDefault(double x) { return FormatG(x, 6); }

std::string FormatPPLQuantity(double x, const char *unit, int digit) {
  static constexpr char kLetters[] = "pnum kMGT";
  static constexpr double kScale[] = {1e-12, 1e-9, 1e-6, 1e-3, 1, 1e3, 1e6, 1e9, 1e12, 1e20};
  const double a = std::fabs(x);
  int h = 10;
  if (!std::isnan(x) && a >= 1e-12 && a < 1e20) {
    h = 0;
    while (h < 8 && kScale[h + 1] <= a) ++h;
  }
  std::string text;
  if (h == 10) {
    text = FormatG(x, std::max(4, -digit));
  } else if (h == 4) {
    text = FormatG(x, std::max(6, CountIntegerDigits(x) - digit));
  } else {
    const double y = x / kScale[h];
    const int exponent = (h - 4) * 3;
    text = FormatG(y, std::max(4, CountIntegerDigits(y) - (digit - exponent)));
    return text + " " + kLetters[h] + unit;
  }
  return text + " " + unit;
}

} // namespace pplparserspc
