/*
 * Checks how a parameter turns its value text into one number per point, and how those numbers are
 * rounded, copied and sent. The usual order is to set the binding, units and size, then the text,
 * then to call Compile, which fills the values, rewrites the text in normal form and sets a
 * comment such as the step. A failed compile leaves the text alone and logs one message. The later
 * tests use the compiled values through index, range, display and transfer calls.
 */
#include "experiment/Parameter.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A parameter counts as bound once both indexes are set. The binding affects how units in the text
// are treated, so it must be in place before Compile.
void Configure(SParameter &p, int points, bool bound, const std::string &units, int digits) {
  if (bound) {
    p.deviceIndex = 1;
    p.propertyIndex = 1;
  }
  p.units = units;
  p.digits = digits;
  p.SetSize(points);
}

// One text with its settings and everything Compile should leave behind, for success and failure
// alike.
struct CompileCase {
  const char *text;
  int points;
  bool bound;
  const char *units;
  std::vector<double> values; // empty: the compile fails
  const char *normalised;     // the text after compiling (the input when it fails)
  const char *comment;
  const char *error;          // logged message after "p: "
  const char *unitsAfter;
};

class ParameterCompile : public ::testing::TestWithParam<CompileCase> {};

TEST_P(ParameterCompile, ValuesCommentAndText) {
  const CompileCase &c = GetParam();
  LogCapture log;
  SParameter p("p");
  if (c.bound) {
    p.deviceIndex = 1;
    p.propertyIndex = 1;
  }
  p.units = c.units;
  p.digits = -6;
  p.SetSize(c.points);
  p.SetValueText(c.text);
  p.Compile();
  if (c.values.empty()) {
    EXPECT_FALSE(p.compiled);
    // An assertion that stops the test is needed here, as the next lines access the first log
    // entry.
    ASSERT_EQ(log.lines.size(), 1u) << log.Texts();
    EXPECT_EQ(log.lines[0].Sender, "SParameter");
    EXPECT_EQ(log.lines[0].Level, 2);
    EXPECT_EQ(log.lines[0].Text, std::string("p: ") + c.error);
  } else {
    EXPECT_TRUE(p.compiled) << log.Texts();
    ASSERT_EQ(p.values.size(), c.values.size());
    // The tolerance is relative above 1 and absolute below it: a value of 1000 may be off by 1e-9,
    // one of 0.002 by 1e-12.
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_NEAR(p.values[i], c.values[i], 1e-12 * std::max(1.0, std::fabs(c.values[i]))) << i;
    EXPECT_TRUE(log.lines.empty()) << log.Texts();
  }
  EXPECT_EQ(p.valueText, c.normalised);
  EXPECT_EQ(p.comment, c.comment);
  EXPECT_EQ(p.units, c.unitsAfter);
  // Holds for both outcomes: the value list, item 82, is marked for sending after a failed compile
  // too.
  EXPECT_EQ(p.itemFlags[82], 1);
}

// The number of points decides how a text is spread. "0 us to 10 us" over 3 points gives a step of
// 10 / (3 - 1) = 5 us, "1 logto 1000" over 4 points multiplies by 10 each time, and "10 step -1"
// over 3 points ends at 8. A list longer than the size loses its surplus values, and a shorter one
// fails. On an unbound parameter the last unit in the text becomes the parameter's unit, as kV
// does.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParameterCompile,
    ::testing::Values(
        // The prefix of the first number carries over on a bound parameter.
        CompileCase{"1 ms, 2, 3", 3, true, "s", {0.001, 0.002, 0.003}, "1 ms, 2 ms, 3 ms", "", "", "s"},
        // Unbound: the unit word is taken, a bare number keeps the unit unscaled.
        CompileCase{"1 ms, 2, 3", 3, false, "", {0.001, 2, 3}, "1 ms, 2 s, 3 s", "", "", "s"},
        CompileCase{"10 ns, 5 mT, 3 kV", 3, false, "", {1e-8, 0.005, 3}, "10 ns, 5 mT, 3 kV", "", "", "kV"},
        CompileCase{"1, 2", 3, false, "", {}, "1, 2", "", "Unknown error.", ""},
        CompileCase{"1, 2, 3, 4", 3, false, "", {1, 2, 3}, "1, 2, 3, 4", "", "", ""},
        CompileCase{"1 to 10", 1, false, "", {1}, "1 to 10", " (step 0)", "", ""},
        CompileCase{"0 us to 10 us", 3, true, "s", {0, 5e-6, 1e-5}, "0 s to 10 us", " (step 5 us)", "", "s"},
        CompileCase{"1 logto 1000", 4, false, "", {1, 10, 100, 1000}, "1 logto 1000", "", "", ""},
        CompileCase{"0 logto 10", 3, false, "", {}, "0 logto 10", "", "Unknown error.", ""},
        CompileCase{"10 step -1", 3, false, "", {10, 9, 8}, "10 step -1", " (to 8)", "", ""},
        CompileCase{"2 ms step 1 ms", 2, true, "s", {0.002, 0.003}, "2 ms step 1 ms", " (to 3 ms)", "", "s"},
        // The character before the keyword is dropped, so a digit written against it is lost.
        CompileCase{"5to 10", 3, false, "", {}, "5to 10", "", "Digits have to be first.", ""},
        CompileCase{"abc", 1, false, "", {}, "abc", "", "Digits have to be first.", ""},
        CompileCase{"1 ms 2 ms, 3 ms", 3, true, "s", {}, "1 ms 2 ms, 3 ms", "", "Unknown error.", "s"},
        CompileCase{"1, 2, 3", 3, true, "s", {}, "1, 2, 3", "", "Unit does not match.", "s"},
        CompileCase{"5 xs", 1, true, "s", {}, "5 xs", "", "Prefix of the unit is wrong.", "s"}));

// Before a compile the values are simply the point numbers, so a parameter without text can still
// be stepped through. A size of 0 is raised to one point.
TEST(SParameter, NewParameterHasOnePointAndCountsWhenUncompiled) {
  SParameter p("p");
  EXPECT_EQ(p.kind, 1);
  EXPECT_EQ(p.values, std::vector<double>{0.0});
  EXPECT_EQ(p.prefixIndex, -1);
  p.SetSize(4);
  EXPECT_EQ(p.values, (std::vector<double>{0, 1, 2, 3}));
  p.SetSize(0);
  EXPECT_EQ(p.values.size(), 1u);
}

TEST(SParameter, EmptyTextCompilesAndKeepsValues) {
  SParameter p("p");
  p.SetSize(3);
  p.SetComment("old");
  // SetSize and SetComment come before this, so the flags checked below are down to Compile alone.
  p.ClearChanged();
  p.Compile();
  EXPECT_TRUE(p.compiled);
  EXPECT_EQ(p.values, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(p.comment, "");
  EXPECT_EQ(p.itemFlags[82], 0);
  EXPECT_EQ(p.status & 0x10000, 0x10000);
}

// Compile replaces the text with its own form, so the second call reads different input from the
// first. Text and values must both come out exactly the same, or repeated compiles would drift.
TEST(SParameter, NormalisedTextCompilesToTheSameValues) {
  SParameter p("p");
  Configure(p, 3, true, "s", -9);
  p.SetValueText("0.5ms,1.25 ms ,2000 us");
  p.Compile();
  ASSERT_TRUE(p.compiled);
  const std::string first = p.valueText;
  const std::vector<double> values = p.values;
  p.Compile();
  EXPECT_EQ(p.valueText, first);
  EXPECT_EQ(p.values, values);
}

TEST(SParameter, MinimumAndMaximum) {
  SParameter p("p");
  p.SetSize(3);
  p.SetValueText("10 step -1");
  p.Compile();
  double lo, hi;
  // For a stepped text the range is the first and last point in sweep order, so lo can be larger
  // than hi. For a comma list it is the true minimum and maximum.
  p.GetRange(lo, hi);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 8);
  p.SetValueText("5, -2, 7");
  p.Compile();
  p.GetRange(lo, hi);
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 7);
}

// A point before the start or at the size gives the current value instead of reading outside the
// list.
TEST(SParameter, GetValueOutsideGivesCurrent) {
  SParameter p("p");
  p.SetSize(3);
  p.current = 42;
  EXPECT_EQ(p.GetValue(-1), 42);
  EXPECT_EQ(p.GetValue(3), 42);
  EXPECT_EQ(p.GetValue(2), 2);
}

TEST(SParameter, SetIndexOnlyOnLiveCopy) {
  SParameter p("p");
  p.SetSize(3);
  p.ClearChanged();
  p.SetIndex(2);
  EXPECT_EQ(p.current, 0);
  EXPECT_FALSE(p.pending);
  // Until this is set, SetIndex leaves current and pending alone. Afterwards it copies the point's
  // value to current and flags item 56.
  p.live = true;
  p.SetIndex(2);
  EXPECT_EQ(p.current, 2);
  EXPECT_TRUE(p.pending);
  EXPECT_EQ(p.itemFlags[56], 1);
  EXPECT_EQ(p.status, 0x10000);
  p.SetIndex(3);
  EXPECT_EQ(p.current, 2);
}

TEST(SParameter, TransferRoundTrip) {
  SParameter p("p");
  Configure(p, 4, true, "Hz", 0);
  p.SetTarget("Freq@Source");
  // Set after SetTarget, because giving a parameter a new target drops its binding.
  p.deviceIndex = 1;
  p.propertyIndex = 2;
  p.loadedFromFile = true;
  p.inRange = true;
  p.SetValueText("1 kHz to 4 kHz");
  p.Compile();
  ASSERT_TRUE(p.compiled);
  SSerialBlock b;
  p.Write(b, false);
  SParameter q("other");
  int32_t st = q.Read(b);
  EXPECT_EQ(st & 0x2, 0);
  EXPECT_EQ(FullBytes(q), FullBytes(p));
  EXPECT_EQ(q.values, (std::vector<double>{1000, 2000, 3000, 4000}));
  double lo, hi;
  q.GetRange(lo, hi);
  EXPECT_EQ(lo, 1000);
  EXPECT_EQ(hi, 4000);
  EXPECT_TRUE(q.IsValid());

  q.ClearChanged();
  SSerialBlock changed;
  q.Write(changed, true);
  EXPECT_EQ(TagsOf(changed), (std::vector<int32_t>{0, 1}));
  // Each value goes to the nearest multiple of 1500: 1000 / 1500 is 0.67 and becomes 1, 2000 /
  // 1500 is 1.33 and also becomes 1, and 4000 / 1500 is 2.67 and becomes 3, so 4500.
  q.RoundValues(1500);
  q.Write(changed, true);
  EXPECT_EQ(TagsOf(changed), (std::vector<int32_t>{0, 1, 82}));
  EXPECT_EQ(q.values, (std::vector<double>{1500, 1500, 3000, 4500}));
}

TEST(SParameter, ShortItemsFail) {
  for (int32_t tag : {80, 81}) {
    SParameter p("p");
    SSerialBlock b = Packed({ShortItem(tag)});
    EXPECT_TRUE(p.Read(b) & 0x2);
    EXPECT_EQ(p.itemFlags[tag], 2);
    // Items 80 and 81 are flagged as failed but are not named in the error text.
    EXPECT_EQ(p.GetErrorItems(), "");
  }
  SParameter p("p");
  SSerialBlock list(82);
  // Entry -1 gives the count and the others are points. Point 1 carries 4 bytes where a double
  // needs 8, which fails item 82 as a whole.
  list.Pack({SSerialBlock(-1, int32_t(2)), SSerialBlock(0, 1.0), SSerialBlock(1, int32_t(3))});
  SSerialBlock b = Packed({list});
  EXPECT_TRUE(p.Read(b) & 0x2);
  EXPECT_EQ(p.itemFlags[82], 2);
}

TEST(SParameter, DisplayTextAndCopy) {
  SParameter p("p");
  p.SetSize(3);
  p.SetValueText("1 to 3");
  p.Compile();
  EXPECT_EQ(p.GetDisplayText(0), "1 to 3 (step 1)");
  // The limit applies to the value text alone: its first 3 characters are kept, then come the
  // whole comment and three dots. A limit of 0 means no cut.
  EXPECT_EQ(p.GetDisplayText(3), "1 t (step 1)...");
  EXPECT_EQ(p.GetText(2), "1 ");
  EXPECT_EQ(p.GetDefinitionText(), "1 to 3");

  SParameter shorter("q");
  // The copy keeps its own size of 2, so it takes the full text but just the first two of the
  // three values.
  shorter.SetSize(2);
  shorter.CopyFrom(p);
  EXPECT_EQ(shorter.valueText, "1 to 3");
  EXPECT_EQ(shorter.values, (std::vector<double>{1, 2}));
}

} // namespace
