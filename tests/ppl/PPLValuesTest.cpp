/*
 * Checks the typed value that the language computes with: its conversions, assignment, text forms
 * and operators, and the tables that give an operation's result type. A value carries a type word,
 * made of a type code and flag bits, beside separate integer, real and text fields, and the type
 * decides which field counts. Binary operators are called on the right operand with the left one
 * as argument, and they overwrite the right operand with the result. Refusals show up in the type
 * word, so most tests check it along with the number.
 */
#include "ppl/PPLValues.h"
#include "ppl/PPLContext.h"
#include "ppl/PPLTypeRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using namespace pplparserspc;

namespace {

// The type argument becomes the whole type word, so callers can add flags such as vfLiteral to it.
SPPLVariable Real(double x, int type = vtReal) {
  SPPLVariable v(type);
  v.RealValue = x;
  return v;
}
SPPLVariable Int(int x, int type = vtInt) {
  SPPLVariable v(type);
  v.IntValue = x;
  return v;
}
// A signal keeps its name in TextValue and its weight in RealValue, which is the part that
// arithmetic changes.
SPPLVariable Signal(const char *name, double weight) {
  SPPLVariable v(cvvtSignal | vfSignal, name);
  v.TextValue = name;
  v.RealValue = weight;
  return v;
}

} // namespace

// AsInt cuts toward zero, so -2.7 gives -2, whereas a bool reads as 1 for any nonzero content.
// IsTrue differs by type: reals must exceed 0.5, integers must be positive, and a bool of -3 still
// counts as true.
TEST(PPLValues, ConversionsByType) {
  struct Case {
    SPPLVariable v;
    int asInt;
    double asReal;
    bool isTrue;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {Real(-2.7), -2, -2.7, false},
      {Real(2.7, vtTime), 2, 2.7, true},
      {Real(0.5, cvvtFreq), 0, 0.5, false}, // true only above 0.5
      {Real(0.51, cvvtPhase), 0, 0.51, true},
      {Int(7), 7, 7.0, true},
      {Int(0), 0, 0.0, false},
      {Int(-3), -3, -3.0, false}, // a negative REPEAT count makes no passes
      {Int(-3, vtBool), 1, 1.0, true},
      {Int(5, vtBool), 1, 1.0, true},
      {Int(0, vtBool), 0, 0.0, false},
      {Signal("a", 3.9), 3, 3.9, false}, // signals never test true
      {Int(12, cvvtArrayPtr), 12, 0.0, false},
      {SPPLVariable(cvvtUnknown), 0, 0.0, false},
      // Out-of-range reals saturate instead of being undefined.
      {Real(1e30), INT_MAX, 1e30, true},
      {Real(-1e30), INT_MIN, -1e30, false},
      {Real(nan), 0, nan, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(TypeName(c.v)) + " " + std::to_string(c.v.RealValue));
    EXPECT_EQ(c.v.AsInt(), c.asInt);
    // NaN compares unequal even to itself, so the equality check in the other branch would fail
    // for it.
    if (std::isnan(c.asReal))
      EXPECT_TRUE(std::isnan(c.v.AsReal()));
    else
      EXPECT_DOUBLE_EQ(c.v.AsReal(), c.asReal);
    EXPECT_EQ(c.v.IsTrue(), c.isTrue);
  }
}

TEST(PPLValues, SetRealByType) {
  struct Case {
    int type;
    double x;
    int intValue;
    double realValue;
  };
  const Case cases[] = {
      {vtInt, 2.5, 3, 0.0}, {vtInt, -2.5, -2, 0.0}, {vtInt, 1e12, INT_MAX, 0.0},
      {vtBool, 0.6, 1, 0.0}, {vtBool, 0.5, 0, 0.0},  {vtTime, 1e-6, 0, 1e-6},
      {vtString, 4.0, 0, 0.0}, {cvvtSignal, 4.0, 0, 0.0}, {cvvtArrayPtr, 4.0, 0, 0.0},
  };
  for (const auto &c : cases) {
    // A new value starts with both numbers at zero, so an expected 0 shows that the field was left
    // alone.
    SPPLVariable v(c.type);
    v.SetReal(c.x);
    EXPECT_EQ(v.IntValue, c.intValue) << c.type << " " << c.x;
    EXPECT_DOUBLE_EQ(v.RealValue, c.realValue) << c.type << " " << c.x;
  }
}

TEST(PPLValues, AssignKeepsExternalAndSignalBits) {
  SPPLVariable target(vtInt | vfExternal, "n");
  SPPLVariable constant = Real(0.25);
  constant.TypeWord = vtReal | vfLiteral;
  target.Assign(constant);
  // 0x1101 is the target's external flag 0x1000, the source's literal flag 0x100 and the source's
  // type code 1 for real. The int target has thus changed its type, while its name stays.
  EXPECT_EQ(target.TypeWord, 0x1101);
  EXPECT_DOUBLE_EQ(target.RealValue, 0.25);
  EXPECT_EQ(target.Name, "n");

  SPPLVariable s(cvvtSignal | vfSignal, "s");
  s.Assign(Signal("b", 2.0));
  EXPECT_EQ(s.TypeWord, cvvtSignal | vfSignal);
  EXPECT_EQ(s.TextValue, "b");
  EXPECT_DOUBLE_EQ(s.RealValue, 2.0);

  SPPLVariable str(vtString | vfAssigned, "t");
  SPPLVariable text(vtString);
  text.TextValue = "'x'";
  str.Assign(text);
  EXPECT_EQ(str.TypeWord, vtString); // the assigned flag is not kept
  EXPECT_EQ(str.Text(), "'x'");
}

// Times and frequencies are scaled to a fitting unit, so 0.0015 s prints as 1.5 ms, and numbers
// keep six significant digits. A signal has no plain value text; its weight and name appear in
// Describe alone. For an array pointer, Describe adds the element count in brackets.
TEST(PPLValues, ValueTextAndDescribe) {
  struct Case {
    SPPLVariable v;
    const char *value;
    const char *describe;
  };
  SPPLVariable text(vtString);
  text.TextValue = "'a b'";
  SPPLVariable array = Int(7, cvvtArrayPtr);
  array.ElementCount = 3;
  const Case cases[] = {
      {Real(0.1), "0.1", "0.1 (real)"},
      {Real(1234567.0), "1.23457e+06", "1.23457e+06 (real)"},
      {Int(-4), "-4", "-4 (int)"},
      {Real(1e-5, vtTime), "10 us", "10 us (time)"},
      {Real(0.0015, vtTime), "1.5 ms", "1.5 ms (time)"},
      {Real(2500, cvvtFreq), "2.5 kHz", "2.5 kHz (freq)"},
      {Real(9.5e9, cvvtFreq), "9.5 GHz", "9.5 GHz (freq)"},
      {Real(90, cvvtPhase), "90 deg", "90 deg (phase)"},
      {Int(1, vtBool), "true", "true (bool)"},
      {Int(0, vtBool), "false", "false (bool)"},
      {text, "'a b'", "'a b' (string)"},
      {array, "7", "ptr[3] 7"},
      {Signal("a", 1.5), "Unknown", "1.5 (signal, a)"},
      {SPPLVariable(cvvtError), "Unknown", "Unknown"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.v.ValueText(), c.value);
    EXPECT_EQ(c.v.Describe(), c.describe);
  }
}

TEST(PPLValues, TypeNames) {
  const char *names[] = {"Unknown", "real", "int",       "time",   "bool",   "string",
                         "freq",    "phase", "array ptr", "signal", "Unknown"};
  // The position in the list is the type code, so reordering the codes breaks this test. The
  // external flag is added to show that the lookup ignores flag bits.
  for (int t = 0; t <= cvvtError; ++t) EXPECT_STREQ(TypeName(SPPLVariable(t | vfExternal)), names[t]);
  EXPECT_STREQ(TypeNameOf(15), "Unknown");
  EXPECT_EQ(SPPLContext::ExpressionText(vtTime | vfLiteral, ADD, vtInt | vfLiteral), "vtTime ADD vtInt");
  // Here the error type has a name of its own, while TypeName prints it as "Unknown"; the
  // compiler's messages show both forms.
  EXPECT_EQ(SPPLContext::ExpressionText(cvvtError, MUL, vtBool), "cvvtError MUL vtBool");
}

// The result-type tables: every accepted pair per operator group; all other pairs are refused.
TEST(PPLValues, ResultTypeTables) {
  const int R = vtReal, I = vtInt, T = vtTime, F = cvvtFreq, P = cvvtPhase, S = cvvtSignal, B = vtBool;
  struct Cell {
    int l, r, result;
  };
  struct Group {
    std::vector<int> ops;
    std::vector<Cell> accepted;
  };
  const Group groups[] = {
      {{ADD, SUB},
       {{R, R, R}, {R, I, R}, {I, R, R}, {I, I, I}, {T, T, T}, {F, F, F}, {P, P, P},
        {R, S, S}, {I, S, S}, {S, R, S}, {S, I, S}}},
      {{MUL},
       {{R, R, R}, {R, I, R}, {I, R, R}, {I, I, I}, {R, T, T}, {I, T, T}, {R, F, F}, {I, F, F},
        {R, P, P}, {I, P, P}, {R, S, S}, {I, S, S}, {T, R, T}, {T, I, T}, {F, R, F}, {F, I, F},
        {P, R, P}, {P, I, P}, {S, R, S}, {S, I, S}}},
      {{DIV},
       {{R, R, R}, {R, I, R}, {I, R, R}, {I, I, I}, {T, R, T}, {T, I, T}, {T, T, R}, {F, R, F},
        {F, I, F}, {P, R, P}, {P, I, P}, {S, R, S}, {S, I, S}}},
      {{LT, LE, EQ, NE, GE, GT},
       {{R, R, B}, {R, I, B}, {I, R, B}, {I, I, B}, {T, T, B}, {F, F, B}, {P, P, B}}},
      {{AND, OR, NOT}, {{B, B, B}}},
  };
  for (const auto &g : groups)
    for (int op : g.ops)
      for (int l = 0; l <= cvvtError; ++l)
        for (int r = 0; r <= cvvtError; ++r) {
          // Every pair starts out as refused and changes only if the table lists it, so a pair
          // that is accepted by accident fails too.
          int expected = cvvtError;
          for (const auto &c : g.accepted)
            if (c.l == l && c.r == r) expected = c.result;
          // The two operands carry different flags, which must not influence the result type.
          EXPECT_EQ(ResultTypeOf(l | vfLiteral, op, r | vfExternal), expected)
              << TypeEnumName(l) << " " << OpcodeName(op) << " " << TypeEnumName(r);
        }
  EXPECT_EQ(ResultTypeOf(vtInt, PUSH, vtInt), cvvtError);
}

TEST(PPLValues, ArithmeticOperators) {
  SPPLVariable a = Int(2);
  // The receiver is the divisor: a holds 2, the argument is 7, and a becomes 3.
  a.Div(Int(7)); // 7 / 2
  EXPECT_EQ(a.TypeWord, vtInt);
  EXPECT_EQ(a.IntValue, 3);

  a = Int(2);
  a.Div(Int(-7));
  EXPECT_EQ(a.IntValue, -3); // toward zero

  // 1e-6 over 250e-9 is 4, a ratio without a unit. The exact comparison with vtReal also shows
  // that the literal flag is gone from the result.
  a = Real(250e-9, vtTime | vfLiteral);
  a.Div(Real(1e-6, vtTime));
  EXPECT_EQ(a.TypeWord, vtReal);
  EXPECT_DOUBLE_EQ(a.RealValue, 4.0);

  SPPLVariable sig = Signal("a", 1.0);
  sig.Add(Real(0.5)); // 0.5 + a
  EXPECT_EQ(sig.TypeWord, cvvtSignal);
  EXPECT_DOUBLE_EQ(sig.RealValue, 1.5);
  EXPECT_EQ(sig.Text(), "a");

  // The signal still has weight 1.5 from the addition above, so doubling gives 3.0, and two, which
  // had no text, takes over the name.
  SPPLVariable two = Int(2);
  two.Mul(sig); // a * 2: the name comes from the signal on the left
  EXPECT_EQ(two.TypeWord, cvvtSignal);
  EXPECT_DOUBLE_EQ(two.RealValue, 3.0);
  EXPECT_EQ(two.Text(), "a");

  // A refused operation marks the type but leaves the old number in place, so the type word has to
  // be checked before the value is used.
  SPPLVariable rejected = Int(2);
  rejected.Add(Real(1e-6, vtTime));
  EXPECT_EQ(rejected.TypeWord, cvvtError);
  EXPECT_EQ(rejected.IntValue, 2);

  // INT_MAX + 1 must wrap to INT_MIN; a plain signed addition would be undefined behaviour in C++.
  SPPLVariable wraps = Int(1);
  wraps.Add(Int(INT_MAX));
  EXPECT_EQ(wraps.IntValue, INT_MIN);

  // A real division by zero gives infinity and keeps going, unlike the integer case in the next
  // test.
  SPPLVariable zeroReal = Real(0.0);
  zeroReal.Div(Real(1.0));
  EXPECT_TRUE(std::isinf(zeroReal.RealValue));
}

// Besides division by zero, INT_MIN / -1 has no result, as 2147483648 does not fit in an int.
// These cases set the type word to 0, which differs from the cvvtError that a refused type pair
// gives in Add.
TEST(PPLValues, IntegerDivisionWithoutResultHasTypeZero) {
  struct Case {
    int left, right;
  };
  for (Case c : {Case{7, 0}, Case{0, 0}, Case{INT_MIN, -1}}) {
    SPPLVariable a = Int(c.right);
    a.Div(Int(c.left));
    EXPECT_EQ(a.TypeWord, 0) << c.left << " / " << c.right;
  }
  // The nearest quotient that fits: -2147483647 / -1 is exactly INT_MAX.
  SPPLVariable ok = Int(-1);
  ok.Div(Int(INT_MIN + 1));
  EXPECT_EQ(ok.IntValue, INT_MAX);
}

// A case reads as l op a, with a as the receiver. A type word of 0 marks a refused pair, and its
// result column is then not checked. Comparing 1.5 with 1 would come out equal if the real were
// cut to an integer, so the first rows prove that the integer is widened.
TEST(PPLValues, ComparisonsAndLogic) {
  struct Case {
    SPPLVariable l, a;
    int op;
    int typeWord;
    int result;
  };
  const Case cases[] = {
      // Mixed int and real compare as reals.
      {Real(1.5), Int(1), GT, vtBool, 1},
      {Real(1.5), Int(1), LT, vtBool, 0},
      {Int(1), Real(1.5), LT, vtBool, 1},
      {Int(2), Real(1.9), GT, vtBool, 1},
      {Int(2), Real(2.0), EQ, vtBool, 1},
      {Int(3), Int(3), LE, vtBool, 1},
      {Int(3), Int(3), NE, vtBool, 0},
      {Real(1e-6, vtTime), Real(2e-6, vtTime), GE, vtBool, 0},
      {Real(1e-6, vtTime), Real(1.0), LT, 0, 0},
      {Int(1, vtBool), Int(1, vtBool), EQ, 0, 0},
  };
  for (const auto &c : cases) {
    // The operators overwrite their receiver, so they work on a copy of the constant case.
    SPPLVariable a = c.a;
    switch (c.op) {
    case LT: a.Less(c.l); break;
    case LE: a.LessEqual(c.l); break;
    case EQ: a.Equal(c.l); break;
    case NE: a.NotEqual(c.l); break;
    case GE: a.GreaterEqual(c.l); break;
    default: a.Greater(c.l); break;
    }
    EXPECT_EQ(a.TypeWord, c.typeWord) << OpcodeName(c.op) << " " << c.l.AsReal() << " " << c.a.AsReal();
    if (c.typeWord) {
      EXPECT_EQ(a.IntValue, c.result) << OpcodeName(c.op);
    }
  }

  SPPLVariable b = Int(1, vtBool);
  b.And(Int(0, vtBool));
  EXPECT_EQ(b.TypeWord, vtBool);
  EXPECT_EQ(b.IntValue, 0);
  b = Int(0, vtBool);
  b.Or(Int(1, vtBool));
  EXPECT_EQ(b.IntValue, 1);
  // Logic does not convert: an integer 1 next to a bool is refused with type 0.
  b = Int(1);
  b.And(Int(1, vtBool));
  EXPECT_EQ(b.TypeWord, 0);

  // Not changes the value in place and keeps the flags, so the external bit survives.
  SPPLVariable flag = Int(0, vtBool | vfExternal);
  flag.Not();
  EXPECT_EQ(flag.TypeWord, vtBool | vfExternal);
  EXPECT_EQ(flag.IntValue, 1);
  SPPLVariable notInt = Int(1);
  notInt.Not();
  EXPECT_EQ(notInt.TypeWord, 0);

  // The negative of INT_MIN does not fit in an int, so the value wraps back to itself.
  SPPLVariable n = Int(INT_MIN);
  n.Negate();
  EXPECT_EQ(n.IntValue, INT_MIN);
  SPPLVariable t = Real(1e-6, vtTime);
  t.Negate();
  EXPECT_DOUBLE_EQ(t.RealValue, -1e-6);
  SPPLVariable s(vtString);
  s.Negate();
  EXPECT_EQ(s.TypeWord, 0);
}
