/*
 * Evaluates arithmetic and comparisons on tagged values and turns a value into text. The binary
 * operators hand their operands to Arith or Compare, which first let NumberPair try to read both
 * as doubles and then try the two-string case. Whatever fits neither, or throws on the way, ends
 * as vtError, so an error operand carries through a chain of operations.
 */
#include "console/RValue.h"

#include <locale>
#include <sstream>

namespace consoleparserspc {

const char *const ValueTypeNames[5] = {"vtError", "vtNoValue", "vtDouble", "vtInt", "vtString"};

// vtBool is 5, one past the table, so the bound check is what keeps its lookup from reading beyond
// the array.
const char *ValueTypeName(int32_t tag) { return tag >= 0 && tag < 5 ? ValueTypeNames[tag] : ""; }

double SRValue::GetReal() const {
  switch (Type) {
  case vtDouble:
    return DValue;
  case vtInt:
  case vtBool:
    return static_cast<double>(IValue);
  default:
    return 0.0;
  }
}

std::string SRValue::ToText() const {
  switch (Type) {
  case vtDouble:
  case vtInt:
  case vtBool: {
    std::ostringstream os;
    // Without this the stream would take the global locale, which may group digits or use a
    // decimal comma.
    os.imbue(std::locale::classic());
    // Default formatting keeps six significant digits, so even the integer 1234567 comes out as
    // 1.23457e+06.
    os << GetReal();
    return os.str();
  }
  case vtString:
    return SValue;
  default:
    return std::string();
  }
}

std::ostream &operator<<(std::ostream &os, const SRValue &v) {
  switch (v.Type) {
  case vtDouble:
    os << v.DValue;
    break;
  case vtInt:
    os << v.IValue;
    break;
  case vtString:
    os << v.SValue;
    break;
  default:
    break;
  }
  return os;
}

namespace {

enum class Op { Add, Sub, Mul, Div };

// Both operands as doubles when the pair is double/double, int/double or double/int.
bool NumberPair(const SRValue &a, const SRValue &b, double &x, double &y) {
  const bool an = a.Type == vtDouble || a.Type == vtInt;
  const bool bn = b.Type == vtDouble || b.Type == vtInt;
  // vtBool is not counted as a number here, so a comparison result used in further arithmetic
  // gives vtError.
  if (!an || !bn || (a.Type == vtInt && b.Type == vtInt))
    return false;
  x = a.GetReal();
  y = b.GetReal();
  return true;
}

SRValue Arith(const SRValue &a, const SRValue &b, Op op) {
  try {
    double x, y;
    if (NumberPair(a, b, x, y)) {
      switch (op) {
      case Op::Add:
        return SRValue(x + y);
      case Op::Sub:
        return SRValue(x - y);
      case Op::Mul:
        return SRValue(x * y);
      case Op::Div:
        // Dividing by zero does not throw: with IEEE doubles 1.0 / 0 gives a vtDouble infinity.
        return SRValue(x / y);
      }
    }
    if (op == Op::Add && a.Type == vtString && b.Type == vtString)
      return SRValue(a.SValue + b.SValue);
  } catch (...) {
  }
  return SRValue(vtError);
}

enum class Cmp { Eq, Ne, Gt, Ge, Lt, Le };

template <class T> bool Apply(const T &x, const T &y, Cmp c) {
  switch (c) {
  case Cmp::Eq:
    return x == y;
  case Cmp::Ne:
    return x != y;
  case Cmp::Gt:
    return x > y;
  case Cmp::Ge:
    return x >= y;
  case Cmp::Lt:
    return x < y;
  case Cmp::Le:
    return x <= y;
  }
  return false;
}

SRValue Compare(const SRValue &a, const SRValue &b, Cmp c) {
  try {
    double x, y;
    if (NumberPair(a, b, x, y))
      return SRValue(Apply(x, y, c));
    // compare gives a negative, zero or positive number, so testing it against 0 serves all six
    // operators: "abc" with "abd" is negative, and Cmp::Lt holds.
    if (a.Type == vtString && b.Type == vtString)
      return SRValue(Apply(a.SValue.compare(b.SValue), 0, c));
  } catch (...) {
  }
  return SRValue(vtError);
}

} // namespace

SRValue operator+(const SRValue &a, const SRValue &b) { return Arith(a, b, Op::Add); }
SRValue operator-(const SRValue &a, const SRValue &b) { return Arith(a, b, Op::Sub); }
SRValue operator*(const SRValue &a, const SRValue &b) { return Arith(a, b, Op::Mul); }
SRValue operator/(const SRValue &a, const SRValue &b) { return Arith(a, b, Op::Div); }

SRValue operator==(const SRValue &a, const SRValue &b) { return Compare(a, b, Cmp::Eq); }
SRValue operator!=(const SRValue &a, const SRValue &b) { return Compare(a, b, Cmp::Ne); }
SRValue operator>(const SRValue &a, const SRValue &b) { return Compare(a, b, Cmp::Gt); }
SRValue operator>=(const SRValue &a, const SRValue &b) { return Compare(a, b, Cmp::Ge); }
SRValue operator<(const SRValue &a, const SRValue &b) { return Compare(a, b, Cmp::Lt); }
SRValue operator<=(const SRValue &a, const SRValue &b) { return Compare(a, b, Cmp::Le); }

} // namespace consoleparserspc
