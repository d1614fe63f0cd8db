#include "core/AxisStep.h"
#include "core/PerformanceCounter.h"
#include "core/TextHelpers.h"

#include "platform/rtl/Exception.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Strings = std::vector<std::string>;

TEST(TextHelpers, SplitStringTable) {
  struct {
    const char *text;
    int minimum;
    const char *seps;
    const char *escape;
    int count;
    Strings pieces;
  } cases[] = {
      {" a, b ,c", 1, ",", "", 3, {"a", "b ", "c"}},
      {" a, b ,c", 5, ",", "", 3, {"a", "b ", "c", "", ""}},
      {"a,,b", 0, ",", "", 3, {"a", "", "b"}},
      {"a,", 0, ",", "", 2, {"a", ""}},
      {"", 2, ",", "", 0, {"", ""}},
      {"a\\,b,c", 0, ",", "\\", 2, {"a,b", "c"}},
      {"a\\,,b", 0, ",", "\\", 2, {"a,", "b"}},
      {"\\,a", 0, ",", "\\", 1, {",a"}},
      {",a", 0, ",", "\\", 2, {"", "a"}},
      {"a b,c", 0, ", ", "", 3, {"a", "b", "c"}},
      {"whole text", 3, "", "", 3, {"whole text", "", ""}}, // no separators: the filled size
      {"a\\,b", 0, ",", "\x80", 2, {"a\\", "b"}},             // no escape above 127
      {"1@dev@out", 4, "@", "", 3, {"1", "dev", "out", ""}},
  };
  for (auto &c : cases) {
    Strings out{"stale"};
    EXPECT_EQ(SplitString(c.text, out, c.minimum, c.seps, c.escape), c.count) << c.text;
    EXPECT_EQ(out, c.pieces) << c.text;
  }
}

TEST(TextHelpers, JoinAndLines) {
  EXPECT_EQ(JoinStrings({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(JoinStrings({}, ", "), "");
  EXPECT_EQ(JoinLines({"a", "b"}), "a\r\nb");
  Strings v{"kept"};
  EXPECT_EQ(SplitLines("", v, true), 0);
  EXPECT_EQ(v, Strings{"kept"});
  EXPECT_EQ(SplitLines("a\r\n\nb\n", v, false), 2);
  EXPECT_EQ(v, (Strings{"a", "b"}));
  EXPECT_EQ(SplitLines("a\r\n\nb", v, true), 3);
  EXPECT_EQ(v, (Strings{"a", "", "b"}));
}

TEST(TextHelpers, ParseBoolUsesSubstrings) {
  struct {
    const char *text;
    bool def, upper, result;
  } cases[] = {{"TRUE", false, false, true}, {"1", false, false, true},    {"10", false, false, true},
               {"NONE", false, false, true}, {"OFF", true, false, false},  {"0", true, false, false},
               {"on", false, false, false},  {"on", false, true, true},    {"maybe", true, true, true},
               {"", false, true, false},     {"false", true, true, false}};
  for (auto &c : cases)
    EXPECT_EQ(c.upper ? ParseBoolString(c.text, c.def) : ParseBool(c.text, c.def), c.result) << c.text;
  EXPECT_TRUE(ParseBool(nullptr, true));
}

TEST(TextHelpers, ParseIntValue) {
  int prefix = -1;
  EXPECT_EQ(ParseIntValue("42", prefix), 42);
  EXPECT_EQ(prefix, 4);
  EXPECT_EQ(ParseIntValue("-2.9", prefix), -2);
  EXPECT_EQ(ParseIntValue("1e3", prefix), 1000);
  EXPECT_THROW(ParseIntValue("12 ms", prefix), EConvertError);
  EXPECT_THROW(ParseIntValue("x", prefix), EConvertError);
  EXPECT_THROW(ParseIntValue("1e12", prefix), EConvertError);
}

TEST(TextHelpers, NameSplitting) {
  std::string right = "r", left = "l";
  SplitAtSign("noat", right, left);
  EXPECT_EQ(right + left, "rl");
  SplitAtSign("prop@dev@x", right, left);
  EXPECT_EQ(left, "prop");
  EXPECT_EQ(right, "dev@x");

  std::string tail = "t", middle = "m";
  int index = 0;
  SplitIndexedName("3@pattern@command", tail, middle, index);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(middle, "pattern");
  EXPECT_EQ(tail, "command");
  SplitIndexedName("7@only", tail, middle, index);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(tail + middle, "");
  SplitIndexedName("plain", tail, middle, index);
  EXPECT_EQ(index, -1);
  SplitIndexedName("99999999999@a@b", tail, middle, index); // no overflow
  EXPECT_GT(index, 0);

  std::string p3, p2, p1, p0;
  SplitFourAtSign("a@b", p3, p2, p1, p0);
  EXPECT_EQ(p0 + "|" + p1 + "|" + p2 + "|" + p3, "a|b||");
  SplitFourAtSign("0@1@2@3", p3, p2, p1, p0);
  EXPECT_EQ(p3 + p2 + p1 + p0, "3210");
}

TEST(TextHelpers, DotFieldsWalkACommandPath) {
  std::string path = ".spec.dev.list";
  EXPECT_EQ(ExtractDotField(path), "spec");
  EXPECT_EQ(path, ".dev.list");
  EXPECT_EQ(ExtractDotField(path), "dev");
  EXPECT_EQ(ExtractDotField(path), "list");
  EXPECT_EQ(path, "");
  std::string none = "nodots";
  EXPECT_EQ(ExtractDotField(none), "");
  EXPECT_EQ(none, "nodots");
}

TEST(TextHelpers, SmallConversions) {
  EXPECT_EQ(MakeIdentifier("a-b$c d.e_f9"), "aAbAcAdAeAf9");
  EXPECT_EQ(ToNarrowString(ToWideString("abc\xe9")), "abc\xe9");
  EXPECT_EQ(IntToString(-12), "-12");
  EXPECT_EQ(UIntToString(4000000000u), "4000000000");
  EXPECT_EQ(BytesToHex(std::string("\x01\x02\x03\x04\x05", 5)), "01 02 03 04|05 |");
  EXPECT_EQ(BytesToHex(std::string()), "");
}

TEST(AxisStep, NiceSteps) {
  struct {
    double from, to, first, step;
  } cases[] = {{0, 7, 1, 1},        {0, 1.5, 0.2, 0.2}, {0, 1.05, 0.1, 0.1}, {0.05, 3, 0.2, 0.2},
               {-12, 31, -10, 5},   {31, -12, 35, 5},   {2e-6, 9e-6, 3e-6, 1e-6}};
  for (auto &c : cases) {
    double first = NAN, step = NAN;
    NiceAxisStep(c.from, c.to, first, step);
    EXPECT_NEAR(step, c.step, c.step * 1e-9) << c.from << ".." << c.to;
    EXPECT_NEAR(first, c.first, std::fabs(c.step) * 1e-9) << c.from << ".." << c.to;
  }
  double first, step;
  NiceAxisStep(NAN, 1, first, step);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(step, 1);
}

TEST(PerformanceCounter, MeasuresForward) {
  int64_t freq = 0, start = 0;
  ASSERT_TRUE(StartPerformanceCounter(freq, start));
  EXPECT_GT(freq, 0);
  EXPECT_GE(ElapsedPerformanceTicks(start), 0);
}

} // namespace
