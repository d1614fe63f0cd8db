/*
 * Turns doubles into text through std::to_chars or FormatValueWithUnit; the 64-byte buffer has
 * ample room for the six significant digits asked for here, so the error code goes unread.
 */
#include "ppl/PPLValueFormat.h"

#include "core/ValueWithUnit.h"

#include <charconv>

namespace pplparserspc {
namespace {

std::string FormatG(double x, int precision) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
  return std::string(buf, res.ptr);
}

} // namespace

std::string FormatStreamDefault(double x) { return FormatG(x, 6); }

std::string FormatPPLQuantity(double x, const char *unit, int digit) {
  return FormatValueWithUnit(x, unit, fvAutoPrefix, digit, true);
}

} // namespace pplparserspc
