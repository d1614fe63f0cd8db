// The console's typed value: what expressions, console variables and the text commands of the
// engine's objects produce. Operations never throw; operands that do not combine give vtError.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace consoleparserspc {

enum SRValueType : int32_t {
  vtError = 0,   // an operation failed or was refused
  vtNoValue = 1, // statements and functions without a result
  vtDouble = 2,
  vtInt = 3,
  vtString = 4,
  vtBool = 5, // every comparison; kept in the integer field as 0/1; has no entry in the name table
};

// Names of tags 0..4, indexed by the tag (the variable listing prints them).
extern const char *const ValueTypeNames[5];
// The name of a tag 0..4, empty for any other tag.
const char *ValueTypeName(int32_t tag);

class SRValue {
public:
  double DValue = 0.0;  // content of a vtDouble
  int32_t IValue = 0;   // content of a vtInt, or 0/1 of a vtBool
  std::string SValue;   // content of a vtString; empty otherwise
  SRValueType Type = vtNoValue;

  SRValue() = default;
  SRValue(SRValueType tag) : Type(tag) {}
  SRValue(double v) : DValue(v), Type(vtDouble) {}
  SRValue(int32_t v) : IValue(v), Type(vtInt) {}
  SRValue(bool v) : IValue(v ? 1 : 0), Type(vtBool) {}
  SRValue(const std::string &s) : SValue(s), Type(vtString) {}
  SRValue(std::string &&s) : SValue(std::move(s)), Type(vtString) {}
  // A literal would otherwise pick the bool constructor.
  SRValue(const char *s) : SValue(s ? s : ""), Type(vtString) {}

  bool IsError() const { return Type == vtError; }
  bool HasValue() const { return Type >= vtDouble && Type <= vtBool; }
  bool IsString() const { return Type == vtString; }
  // The number: the double of a vtDouble, the integer of a vtInt or vtBool, else 0.
  double GetReal() const;
  // Numbers as a double on a fresh (C locale) stream, so 3 gives "3" and true "1"; the text of
  // a string; empty for errors and no-values.
  std::string ToText() const;
};

// Doubles with the stream's formatting, integers in decimal, texts unchanged; errors,
// no-values and booleans write nothing.
std::ostream &operator<<(std::ostream &os, const SRValue &v);

// double op double, int op double, double op int give a double; string + string joins; every
// other pair (int with int too) gives vtError.
SRValue operator+(const SRValue &a, const SRValue &b);
SRValue operator-(const SRValue &a, const SRValue &b);
SRValue operator*(const SRValue &a, const SRValue &b);
SRValue operator/(const SRValue &a, const SRValue &b);

// Numbers (not int with int) compare as doubles, strings byte-wise; a vtBool or vtError
// otherwise.
SRValue operator==(const SRValue &a, const SRValue &b);
SRValue operator!=(const SRValue &a, const SRValue &b);
SRValue operator>(const SRValue &a, const SRValue &b);
SRValue operator>=(const SRValue &a, const SRValue &b);
SRValue operator<(const SRValue &a, const SRValue &b);
SRValue operator<=(const SRValue &a, const SRValue &b);

} // namespace consoleparserspc
