#include "console/RValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <sstream>

using namespace consoleparserspc;

namespace {

struct ArithCase {
  const char *name;
  SRValue a, b;
  char op;
  SRValueType type;
  double number; // for vtDouble results
  const char *text; // for vtString results
};

SRValue Do(const SRValue &a, const SRValue &b, char op) {
  switch (op) {
  case '+':
    return a + b;
  case '-':
    return a - b;
  case '*':
    return a * b;
  default:
    return a / b;
  }
}

TEST(RValueArithmetic, PairsOfTags) {
  const ArithCase cases[] = {
      {"double+double", 2.0, 3.5, '+', vtDouble, 5.5, ""},
      {"int+double", int32_t(2), 3.5, '+', vtDouble, 5.5, ""},
      {"double-int", 2.5, int32_t(1), '-', vtDouble, 1.5, ""},
      {"int*double", int32_t(3), 0.5, '*', vtDouble, 1.5, ""},
      {"double/int", 3.0, int32_t(2), '/', vtDouble, 1.5, ""},
      {"int+int is refused", int32_t(2), int32_t(3), '+', vtError, 0, ""},
      {"string+string joins", "ab", "cd", '+', vtString, 0, "abcd"},
      {"string-string", "ab", "cd", '-', vtError, 0, ""},
      {"string*string", "ab", "cd", '*', vtError, 0, ""},
      {"string+double", "ab", 1.0, '+', vtError, 0, ""},
      {"double+string", 1.0, "ab", '+', vtError, 0, ""},
      {"bool+int", true, int32_t(1), '+', vtError, 0, ""},
      {"bool+double", true, 1.0, '+', vtError, 0, ""},
      {"error+double", SRValue(vtError), 1.0, '+', vtError, 0, ""},
      {"novalue+double", SRValue(), 1.0, '+', vtError, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SRValue r = Do(c.a, c.b, c.op);
    ASSERT_EQ(r.Type, c.type);
    if (c.type == vtDouble) {
      EXPECT_DOUBLE_EQ(r.DValue, c.number);
    } else if (c.type == vtString) {
      EXPECT_EQ(r.SValue, c.text);
    } else if (c.type == vtError) {
      EXPECT_TRUE(r.SValue.empty());
    }
  }
}

TEST(RValueArithmetic, DivisionByZeroFollowsIeee) {
  SRValue inf = SRValue(1.0) / SRValue(0.0);
  ASSERT_EQ(inf.Type, vtDouble);
  EXPECT_TRUE(std::isinf(inf.DValue));
  SRValue nan = SRValue(0.0) / SRValue(int32_t(0));
  ASSERT_EQ(nan.Type, vtDouble);
  EXPECT_TRUE(std::isnan(nan.DValue));
}

TEST(RValueArithmetic, OperandsStayUnchanged) {
  SRValue a("ab"), b("cd");
  SRValue r = a + b;
  EXPECT_EQ(a.SValue, "ab");
  EXPECT_EQ(b.SValue, "cd");
  EXPECT_EQ(r.SValue, "abcd");
}

struct CmpCase {
  const char *name;
  SRValue a, b;
  const char *op;
  int expect; // 1 true, 0 false, -1 error
};

SRValue Cmp(const SRValue &a, const SRValue &b, const std::string &op) {
  if (op == "==")
    return a == b;
  if (op == "!=")
    return a != b;
  if (op == ">")
    return a > b;
  if (op == ">=")
    return a >= b;
  if (op == "<")
    return a < b;
  return a <= b;
}

TEST(RValueComparison, PairsOfTags) {
  const CmpCase cases[] = {
      {"a<b", "a", "b", "<", 1},
      {"abc>ab (prefix sorts first)", "abc", "ab", ">", 1},
      {"ab<abc", "ab", "abc", "<", 1},
      {"b==b", "b", "b", "==", 1},
      {"b!=c", "b", "c", "!=", 1},
      {"bytes compare unsigned", "\xC3", "a", ">", 1},
      {"double 1 vs string 1", 1.0, "1", "==", -1},
      {"int vs double", int32_t(2), 2.0, "==", 1},
      {"double vs int", 1.5, int32_t(1), ">", 1},
      {"double<=double", 1.0, 1.0, "<=", 1},
      {"double>=double", 0.5, 1.0, ">=", 0},
      {"int vs int refused", int32_t(1), int32_t(1), "==", -1},
      {"bool vs bool refused", true, true, "==", -1},
      {"bool vs double refused", true, 1.0, "==", -1},
      {"novalue refused", SRValue(), SRValue(), "==", -1},
      {"error refused", SRValue(vtError), 1.0, "<", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SRValue r = Cmp(c.a, c.b, c.op);
    if (c.expect < 0) {
      EXPECT_EQ(r.Type, vtError);
    } else {
      ASSERT_EQ(r.Type, vtBool);
      EXPECT_EQ(r.IValue, c.expect);
    }
  }
}

TEST(RValueComparison, ResultDoesNotTakePartInArithmetic) {
  SRValue t = SRValue(1.0) < SRValue(2.0);
  EXPECT_EQ((t + SRValue(1.0)).Type, vtError);
  EXPECT_EQ((t + SRValue(int32_t(1))).Type, vtError);
}

TEST(RValueText, StreamAndToText) {
  struct Case {
    SRValue v;
    const char *streamed, *text;
  } cases[] = {
      {1.0 / 3.0, "0.333333", "0.333333"},
      {1e6, "1e+06", "1e+06"},
      {2.0, "2", "2"},
      {int32_t(-3), "-3", "-3"},
      {"a b", "a b", "a b"},
      {true, "", "1"},
      {false, "", "0"},
      {SRValue(vtError), "", ""},
      {SRValue(), "", ""},
  };
  for (const auto &c : cases) {
    std::ostringstream os;
    os << c.v;
    EXPECT_EQ(os.str(), c.streamed);
    EXPECT_EQ(c.v.ToText(), c.text);
  }
}

// A locale with a decimal comma, whatever locales the machine has installed.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(RValueText, ToTextIgnoresTheGlobalLocale) {
  std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  std::string t = SRValue(2.5).ToText();
  std::locale::global(old);
  EXPECT_EQ(t, "2.5");
}

TEST(RValueQueries, TagsAndNumbers) {
  EXPECT_EQ(SRValue().Type, vtNoValue);
  EXPECT_EQ(SRValue("x").Type, vtString);
  EXPECT_EQ(SRValue(std::string("x")).Type, vtString);
  EXPECT_EQ(SRValue(true).Type, vtBool);
  EXPECT_DOUBLE_EQ(SRValue("12").GetReal(), 0.0);
  EXPECT_DOUBLE_EQ(SRValue(true).GetReal(), 1.0);
  EXPECT_DOUBLE_EQ(SRValue(int32_t(7)).GetReal(), 7.0);
  EXPECT_DOUBLE_EQ(SRValue(vtError).GetReal(), 0.0);
  EXPECT_FALSE(SRValue(vtError).HasValue());
  EXPECT_FALSE(SRValue().HasValue());
  EXPECT_TRUE(SRValue(false).HasValue());
  EXPECT_TRUE(SRValue(vtError).IsError());
  EXPECT_STREQ(ValueTypeName(vtString), "vtString");
  EXPECT_STREQ(ValueTypeName(vtBool), "");
}

} // namespace
