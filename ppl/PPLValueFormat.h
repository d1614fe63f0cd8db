// Number texts of program values, independent of the process locale.
#pragma once

#include <string>

namespace pplparserspc {

// The standard stream's default form: %g with six significant digits.
std::string FormatStreamDefault(double x);
// A time or frequency with an automatically chosen SI prefix, a blank before the unit and
// digits down to 10^digit of the unit.
std::string FormatPPLQuantity(double x, const char *unit, int digit);

} // namespace pplparserspc
