// The console line a calibration column becomes: its value assigned to "arg", then "arg" taken
// where the column's target says. The value is a datum, never console code: it must read as
// one literal.
#pragma once
#include <string>

// The literal a calibration value stands for: a finite number as its shortest round-trip text
// ("5", "2.5", "1e-07"); a value that is one '...' literal as it is; any other text without a
// quote or line end in single quotes. False for anything else (a quote inside the text, a line
// end).
bool CalibrationValueLiteral(const std::string &value, std::string &literal);

// "arg = <literal>;" followed by ".spec.<device>.<property> = arg;" for a target
// "property@device" (both identifiers), or by the target text and ";" for a target without "@"
// (a statement of the configuration's author). False with the reason when the value is not one
// literal or a "property@device" target names something that is no identifier.
bool CalibrationLine(const std::string &value, const std::string &target, std::string &line,
                     std::string &why);
