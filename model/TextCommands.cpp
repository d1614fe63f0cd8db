// Console text commands of property and device images.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <charconv>

#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "model/DeviceImage.h"
#include "model/PropImage.h"

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;

namespace {

// Works on its own copy, so callers keep the text as typed; the device command needs that for its
// property lookup.
std::string Upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for a negative char, which bytes above
  // 127 can be.
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Number(double x) {
  // The shortest round-trip form of a double takes at most 24 characters, so the buffer cannot
  // overflow and the error code needs no check. to_chars writes no terminating zero, hence the
  // string built from the end pointer.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// The first argument counts only when it evaluates to a real number.
bool RealArgument(CNFunctionArguments &args, std::ostream &out, double &x) {
  if (args.empty() || !args[0].EvaluateAs(out, consoleparserspc::vtDouble))
    return false;
  x = args[0].GetReal();
  return true;
}

} // namespace

SRValue SPropImage::DoTextCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  const std::string key = Upper(ExtractDotField(path));
  double x = 0;
  // Evaluated before the key is looked at, so even LIST or INFO evaluates an argument. One that
  // gives no number turns a set command into a plain read.
  const bool has = RealArgument(args, out, x);
  auto unitText = [&](double v) { return FormatValueWithUnit(v, GetUnit(), 256, SignificantDigit, true); };

  if (key.empty() || key == "VALUE") {
    if (has) {
      // Console text comes from any client: it may not drive the property past its limits.
      if (IsInRange(x)) {
        SetValueQuiet(x);
        // The value just set, not read back: an engine device's thread may be storing the value
        // it reads from the instrument meanwhile (under the device's value lock).
        return SRValue(x);
      }
      out << "Value " << Number(x) << " is out of range of " << Name << "." << std::endl;
    }
    // Reached by a plain read and after a refused value, so the caller then gets the value still
    // in force.
    return SRValue(CurrentValue());
  }
  if (key == "LIST" || key == "HELP") {
    out << "LIST, <VALUE>, MAXvalue, MINvalue, INCrement, MININCrement, SIGNificantdigit,"
        << "DFLTMAXVALUE, DFLTMINVALUE, LINears2oA,  LINears2oB" << std::endl;
    return SRValue(consoleparserspc::vtNoValue);
  }
  if (key == "INFO") {
    out << unitText(CurrentValue()) << " " << "lim (" << unitText(Minimum) << ";" << unitText(Maximum)
        << ") " << "default lim (" << unitText(LimitMinimum) << ";" << unitText(LimitMaximum)
        << ") " << std::endl;
    return SRValue(consoleparserspc::vtNoValue);
  }
  if (key == "MAX" || key == "MAXVALUE") {
    // With Minimum 0, Maximum 50 and LimitMaximum 100, 80 is accepted and widens the range, while
    // 120 or -1 only prints the message. NaN fails both comparisons and is refused too.
    if (has) {
      // The current range stays inside the outer limits, minimum <= maximum.
      if (x >= Minimum && x <= LimitMaximum)
        SetCurrentLimits(Minimum, x);
      else
        out << "Maximum " << Number(x) << " is outside " << Number(Minimum) << " .. "
            << Number(LimitMaximum) << "." << std::endl;
    }
    return SRValue(Maximum);
  }
  if (key == "MIN" || key == "MINVALUE") {
    if (has) {
      if (x >= LimitMinimum && x <= Maximum)
        SetCurrentLimits(x, Maximum);
      else
        out << "Minimum " << Number(x) << " is outside " << Number(LimitMinimum) << " .. "
            << Number(Maximum) << "." << std::endl;
    }
    return SRValue(Minimum);
  }
  if (key == "INC" || key == "INCREMENT") {
    // SetSteps takes all three step settings together, so the two not being changed are passed
    // back with their present values.
    if (has)
      SetSteps(x, Resolution, SignificantDigit);
    return SRValue(Increment);
  }
  if (key == "MININC" || key == "MININCREMENT") {
    if (has)
      SetSteps(Increment, x, SignificantDigit);
    return SRValue(Resolution);
  }
  if (key == "SIGN" || key == "SIGNIFICANTDIGIT") {
    // A count beyond the integers saturates; NaN leaves it as it is.
    if (has && !std::isnan(x))
      SetSteps(Increment, Resolution,
               static_cast<int32_t>(std::clamp(std::trunc(x), double(INT32_MIN), double(INT32_MAX))));
    // Truncation turns 3.9 into 3. Clamping comes before the cast because converting a double
    // outside the int32_t range is undefined.
    return SRValue(static_cast<int32_t>(SignificantDigit));
  }
  if (key == "DFLTMAXVALUE") {
    if (has)
      out << "DfltMaxValue can not be modified." << std::endl;
    return SRValue(LimitMaximum);
  }
  if (key == "DFLTMINVALUE") {
    if (has)
      out << "DfltMinValue can not be modified." << std::endl;
    return SRValue(LimitMinimum);
  }
  if (key == "LINEARS2OA" || key == "LINA") {
    // Factor and offset are set as a pair, so each of these two commands hands the other's present
    // value back.
    if (has)
      SetLinearConversion(x, Offset[1][0]);
    return SRValue(Factor[1][0]);
  }
  if (key == "LINEARS2OB" || key == "LINB") {
    if (has)
      SetLinearConversion(Factor[1][0], x);
    return SRValue(Offset[1][0]);
  }
  return SRValue(consoleparserspc::vtError);
}

SRValue SDeviceImage::DoTextCommand(std::string path, CNFunctionArguments &args,
                                    std::ostream &out) {
  // Properties are tried before keywords, so a property named LIST would hide the list command.
  // The rest of the path goes to the property: "Prop.Temp.max" leaves "max" for Temp.
  const std::string field = ExtractDotField(path);
  if (SPropImage *p = FindPropImage(field))
    return p->DoTextCommand(path, args, out);
  const std::string key = Upper(field);
  if (key == "LIST" || key == "HELP") {
    out << "LIST" << std::endl << "PROPerties" << std::endl;
    return SRValue(consoleparserspc::vtNoValue);
  }
  if (key == "PROP" || key == "PROPERTIES") {
    const std::string next = ExtractDotField(path);
    if (SPropImage *p = FindPropImage(next))
      return p->DoTextCommand(path, args, out);
    const std::string sub = Upper(next);
    if (sub == "LIST" || sub == "HELP") {
      // The comma goes before every name but the first, giving "A,B,C"; a device without
      // properties prints an empty line.
      for (std::size_t i = 0; i < Properties.size(); ++i)
        out << (i ? "," : "") << Properties[i]->Name;
      out << std::endl;
      return SRValue(consoleparserspc::vtNoValue);
    }
  }
  // Also reached when PROP is followed by a name that is neither a property nor LIST or HELP.
  return SRValue(consoleparserspc::vtError);
}
