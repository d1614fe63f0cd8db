/*
 * Converts, stores, prints and combines the typed values of a stack machine, where the result of
 * an operator replaces its right operand. The type word decides which of the real, int and text
 * fields counts, so the operators read both operands before they change it. Arithmetic and Compare
 * ask ResultTypeOf whether a pair is allowed and then work on ints or doubles; the one-line binary
 * operators only pass an opcode or a flag on. A failed operation is reported through the type
 * word, not by throwing.
 */
#include "ppl/PPLValues.h"

#include "ppl/PPLInstructions.h"
#include "ppl/PPLTypeRules.h"
#include "ppl/PPLValueFormat.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace pplparserspc {
namespace {

// Both tables are indexed by the type code and keep the order of SPPLValueType from 0 to 10; a new
// type needs an entry at its own position in each.
constexpr const char *kTypeNames[] = {"Unknown", "real",   "int",    "time",
                                      "bool",    "string", "freq",   "phase",
                                      "array ptr", "signal", "Unknown"};
constexpr const char *kEnumNames[] = {"cvvtUnknown", "vtReal",   "vtInt",        "vtTime",
                                      "vtBool",      "vtString", "cvvtFreq",     "cvvtPhase",
                                      "cvvtArrayPtr", "cvvtSignal", "cvvtError"};

// Saturating conversion: a real beyond the int range (or NaN) must not be undefined.
int TruncateToInt(double x) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it, so it is
  // caught first.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

// Int arithmetic wraps like the machine it models instead of being undefined.
int Wrap(int64_t v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

} // namespace

const char *TypeNameOf(int typeWord) {
  // The mask leaves 0 to 15, so the index cannot be negative; codes 11 to 15 have no table entry
  // and take the fallback text.
  int t = TypeOf(typeWord);
  return t <= cvvtError ? kTypeNames[t] : "Unknown";
}

const char *TypeEnumName(int typeWord) {
  int t = TypeOf(typeWord);
  return t <= cvvtError ? kEnumNames[t] : "cvvtUnknown";
}

int SPPLVariable::AsInt() const {
  switch (Type()) {
  case vtReal:
  case vtTime:
  case cvvtFreq:
  case cvvtPhase:
  case cvvtSignal:
    return TruncateToInt(RealValue);
  // For a string this is the integer stored beside the text; the text itself is not parsed.
  case vtInt:
  case vtString:
  case cvvtArrayPtr:
    return IntValue;
  case vtBool:
    return IntValue != 0 ? 1 : 0;
  default:
    return 0;
  }
}

double SPPLVariable::AsReal() const {
  switch (Type()) {
  case vtReal:
  case vtTime:
  case cvvtFreq:
  case cvvtPhase:
  case cvvtSignal:
    return RealValue;
  case vtInt:
    return IntValue;
  case vtBool:
    return IntValue != 0 ? 1.0 : 0.0;
  // Strings and array pointers give 0 here, although AsInt returns their int field.
  default:
    return 0.0;
  }
}

bool SPPLVariable::IsTrue() const {
  int t = Type();
  // An int tests true only when positive: a REPEAT loop counts its int down to the JZ, so a
  // count below zero makes no passes instead of looping for ever.
  if (t == vtInt) return IntValue > 0;
  if (t == vtBool) return IntValue != 0;
  if (IsRealLike(TypeWord)) return RealValue > 0.5;
  return false;
}

std::string SPPLVariable::Text() const {
  int t = Type();
  return (t == vtString || t == cvvtSignal) ? TextValue : std::string();
}

// Writes in the type the variable already has: 2.5 becomes int 3, but -2.5 becomes -2, because
// floor(-2.5 + 0.5) is -2. NaN gives 0 for an int and false for a bool.
void SPPLVariable::SetReal(double x) {
  int t = Type();
  if (IsRealLike(TypeWord))
    RealValue = x;
  else if (t == vtInt)
    IntValue = TruncateToInt(std::floor(x + 0.5));
  else if (t == vtBool)
    IntValue = x > 0.5 ? 1 : 0;
}

void SPPLVariable::Assign(const SPPLVariable &source) {
  // The literal and assigned bits come from the source: a literal int 0x102 stored into an
  // external real 0x1001 gives 0x1102.
  TypeWord = (source.TypeWord & ~(vfExternal | vfSignal)) | (TypeWord & (vfExternal | vfSignal));
  // Taken after the type word has changed, so the branches follow the source's type. An array
  // pointer passes on only its type word; the old values stay.
  int t = Type();
  if (IsRealLike(TypeWord)) {
    RealValue = source.RealValue;
  } else if (t == vtInt || t == vtBool) {
    IntValue = source.IntValue;
  } else if (t == vtString) {
    TextValue = source.TextValue;
  } else if (t == cvvtSignal) {
    RealValue = source.RealValue;
    IntValue = source.IntValue;
    TextValue = source.TextValue;
  }
}

std::string SPPLVariable::ValueText() const {
  switch (Type()) {
  case vtReal:
    return FormatStreamDefault(RealValue);
  case vtInt:
    return std::to_string(IntValue);
  case vtTime:
    return FormatPPLQuantity(RealValue, "s", -9);
  case vtBool:
    return IntValue != 0 ? "true" : "false";
  case vtString:
    return TextValue;
  case cvvtFreq:
    return FormatPPLQuantity(RealValue, "Hz", 0);
  case cvvtPhase:
    return FormatStreamDefault(RealValue) + " deg";
  case cvvtArrayPtr:
    return std::to_string(IntValue);
  default:
    return "Unknown";
  }
}

std::string SPPLVariable::Describe() const {
  int t = Type();
  // Relies on codes 1 to 7 being contiguous; all of them print as value and type name, such as 5
  // (int).
  if (t >= vtReal && t <= cvvtPhase) return ValueText() + " (" + TypeName(*this) + ")";
  if (t == cvvtArrayPtr) return "ptr[" + std::to_string(ElementCount) + "] " + ValueText();
  if (t == cvvtSignal) return FormatStreamDefault(RealValue) + " (signal, " + TextValue + ")";
  return "Unknown";
}

void SPPLVariable::Arithmetic(const SPPLVariable &left, int opcode) {
  const int r = ResultTypeOf(left.TypeWord, opcode, TypeWord);
  if (r == vtInt) {
    // Widened to 64 bits so that the sum, difference or product of two ints is exact; Wrap then
    // keeps the low 32 bits, so INT_MAX + 1 gives INT_MIN.
    const int64_t l = left.AsInt();
    const int64_t a = AsInt();
    int64_t v = 0;
    switch (opcode) {
    case ADD: v = l + a; break;
    case SUB: v = l - a; break;
    case MUL: v = l * a; break;
    default:
      // No result rather than a trap: the interpreter reports an undefined ALU result.
      if (a == 0 || (l == INT_MIN && a == -1)) {
        TypeWord = 0;
        return;
      }
      v = l / a;
      break;
    }
    TypeWord = vtInt;
    IntValue = Wrap(v);
    return;
  }
  if (IsRealLike(r) || r == cvvtSignal) {
    // Both operands are fetched while TypeWord still holds the old type, since AsReal selects the
    // field by it. A zero divisor is not singled out as it is for ints: the quotient becomes
    // infinity or NaN.
    const double l = left.AsReal();
    const double a = AsReal();
    double v = 0;
    switch (opcode) {
    case ADD: v = l + a; break;
    case SUB: v = l - a; break;
    case MUL: v = l * a; break;
    default: v = l / a; break;
    }
    // A signal result carries the name of its signal operand, which is copied from the left and is
    // already in place when the signal is on the right.
    const bool leftIsSignal = left.Type() == cvvtSignal;
    TypeWord = r;
    RealValue = v;
    if (r == cvvtSignal && leftIsSignal) TextValue = left.TextValue;
    return;
  }
  TypeWord = r;
}

void SPPLVariable::Add(const SPPLVariable &left) { Arithmetic(left, ADD); }
void SPPLVariable::Sub(const SPPLVariable &left) { Arithmetic(left, SUB); }
void SPPLVariable::Mul(const SPPLVariable &left) { Arithmetic(left, MUL); }
void SPPLVariable::Div(const SPPLVariable &left) { Arithmetic(left, DIV); }

void SPPLVariable::Logical(const SPPLVariable &left, bool isAnd) {
  // Ints are not accepted as truth values here. A mismatch leaves type word 0, where Arithmetic
  // would leave cvvtError.
  if (left.Type() != vtBool || Type() != vtBool) {
    TypeWord = 0;
    return;
  }
  const bool l = left.AsInt() != 0;
  const bool a = AsInt() != 0;
  TypeWord = vtBool;
  IntValue = (isAnd ? (l && a) : (l || a)) ? 1 : 0;
}

void SPPLVariable::And(const SPPLVariable &left) { Logical(left, true); }
void SPPLVariable::Or(const SPPLVariable &left) { Logical(left, false); }

void SPPLVariable::Compare(const SPPLVariable &left, int opcode) {
  if (ResultTypeOf(left.TypeWord, opcode, TypeWord) == cvvtError) {
    TypeWord = 0;
    return;
  }
  bool result = false;
  // Generic so that one switch serves ints and doubles alike. With a NaN operand only NE holds.
  auto decide = [opcode](auto l, auto a) {
    switch (opcode) {
    case LT: return l < a;
    case LE: return l <= a;
    case EQ: return l == a;
    case NE: return l != a;
    case GE: return l >= a;
    default: return l > a;
    }
  };
  if (left.Type() == vtInt && Type() == vtInt)
    result = decide(left.IntValue, IntValue);
  else
    // Mixed int and real compare as reals, so 1.5 > 1 holds.
    result = decide(left.AsReal(), AsReal());
  TypeWord = vtBool;
  IntValue = result ? 1 : 0;
}

void SPPLVariable::Equal(const SPPLVariable &left) { Compare(left, EQ); }
void SPPLVariable::NotEqual(const SPPLVariable &left) { Compare(left, NE); }
void SPPLVariable::Less(const SPPLVariable &left) { Compare(left, LT); }
void SPPLVariable::LessEqual(const SPPLVariable &left) { Compare(left, LE); }
void SPPLVariable::GreaterEqual(const SPPLVariable &left) { Compare(left, GE); }
void SPPLVariable::Greater(const SPPLVariable &left) { Compare(left, GT); }

// INT_MIN is negated in 64 bits and wraps back to INT_MIN. A bool, string or array pointer cannot
// be negated and gets type word 0.
void SPPLVariable::Negate() {
  if (IsRealLike(TypeWord) || Type() == cvvtSignal)
    RealValue = -RealValue;
  else if (Type() == vtInt)
    IntValue = Wrap(-static_cast<int64_t>(IntValue));
  else
    TypeWord = 0;
}

void SPPLVariable::Not() {
  if (Type() == vtBool)
    IntValue = IsTrue() ? 0 : 1;
  else
    TypeWord = 0;
}

} // namespace pplparserspc
