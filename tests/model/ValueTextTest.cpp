/*
 * Checks how a property's value turns into text and back. Small builders set up scaled, plain and
 * list properties, storing the value with SetValueQuiet after the range. The tests then compare
 * GetValueText and FormatValue with fixed strings, or parse the text again and compare it with
 * GetValue. Scaled properties are compared in display units throughout.
 */
#include "core/ValueWithUnit.h"
#include "model/PropImage.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
// A coil current of 1 A that the operator enters as a field of 10 G (device = display x 0.1).
SPropImage ScaledField() {
  SPropImage p;
  p.SetUnit("A");
  p.DisplayUnit = "G";
  p.TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear;
  p.SignificantDigit = -3;
  p.SetLinearConversion(0.1, 0);
  p.SetRange(-100, 100, true);
  // This is the device value; with the factor 0.1 it is displayed as 1 / 0.1 = 10 G.
  p.SetValueQuiet(1);
  return p;
}

// The digit is the power of ten of the last decimal shown, so -2 gives 0.25. A positive digit does
// not round whole numbers: with 2, 1234.4 becomes 1234, not 1200.
SPropImage Plain(const std::string &unit, int digit, double value) {
  SPropImage p;
  p.SetUnit(unit);
  p.SignificantDigit = digit;
  p.SetRange(-1e9, 1e9, true);
  p.SetValueQuiet(value);
  return p;
}

// Items count from 0, so 2 is "high". For 1.7 the value text drops the fraction and gives 1, while
// the shown item is the nearest one, "high".
SPropImage List(double value) {
  SPropImage p;
  p.TypeFlags = SPropImage::tfList;
  for (const char *t : {"low", "mid", "high"})
    p.AddListItem(t, "");
  p.SetRange(0, 0, true);
  p.SetValueQuiet(value);
  return p;
}

double ReadBack(const std::string &text, const std::string &unit) {
  std::istringstream in(text);
  return static_cast<double>(ParseStreamValue(in, unit));
}
} // namespace

TEST(ValueText, Table) {
  struct Case {
    const char *what;
    SPropImage p;
    const char *valueText;
    const char *shown;
  } cases[] = {
      // The display value, never the device value the engine would convert a second time.
      {"scaled", ScaledField(), "10 G", "10 G"},
      {"with unit", Plain("s", -9, 2.5e-6), "2.5 us", "2.5 us"},
      {"list", List(2), "2", "high"},
      {"list, fraction", List(1.7), "1", "high"},
      // Plain numbers, to the last significant digit.
      {"unitless", Plain("", -2, 0.25), "0.25", "0.25"},
      {"unitless, large", Plain("", 0, 5000), "5000", "5000"},
      {"unitless, positive digit", Plain("", 2, 1234.4), "1234", "1234"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.p.GetValueText(), c.valueText) << c.what;
    EXPECT_EQ(c.p.FormatValue(), c.shown) << c.what;
  }
}

TEST(ValueText, ReadsBackToTheDisplayValue) {
  const SPropImage cases[] = {ScaledField(), Plain("s", -9, 2.5e-6), Plain("", -2, 0.25),
                              Plain("Hz", -3, 9.4e9), Plain("", -3, -12.125)};
  // The tolerance is relative for large values and close to 1e-9 near zero; for 0.25 it is
  // 1.25e-9.
  for (const auto &p : cases)
    EXPECT_NEAR(ReadBack(p.GetValueText(), p.GetUnit()), p.GetValue(), 1e-9 * (1 + std::abs(p.GetValue())))
        << p.GetValueText();
}

TEST(ValueText, PointWhateverTheLocale) {
  // The guard needs a name so that it lives until the end of the test and covers the formatting
  // below.
  ScopedCommaLocale comma;
  EXPECT_EQ(Plain("", -2, 0.25).GetValueText(), "0.25");
}
