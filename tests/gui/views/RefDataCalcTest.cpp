// The reference data window's calculators and planner, without a form: every item against a
// script that works from CODATA 2018 and the physical relations, the items' own examples, and
// the planner's. Quantities are modelled as their edits store values: rounded to the minimum
// increment (whole numbers on integer edits) and clamped to the limits.
#include "gui/views/RefDataCalc.h"

#include "RefDataFixture.h"
#include "core/ValueWithUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>

using namespace refdata;

namespace {

class ModelQuantity : public IRefQuantity {
public:
  ModelQuantity() = default;
  ModelQuantity(double minValue, double maxValue, double minIncrement, bool integer = false,
                const std::string &unit = "", int lastDigit = 0)
      : min_(minValue), max_(maxValue), minIncrement_(minIncrement), integer_(integer), unit_(unit),
        lastDigit_(lastDigit) {}
  void Load(const SSpinEditOptions &o) {
    min_ = o.MinValue;
    max_ = o.MaxValue;
    minIncrement_ = o.MinIncrement;
    unit_ = o.Unit;
    lastDigit_ = o.LastSignificantDigit;
    Set(o.Value);
  }
  double Get() override { return v_; }
  void Set(double x) override {
    if (!(std::fabs(x) <= 1e100))
      x = 0;
    if (std::fabs(minIncrement_) > 1e-25)
      x = std::floor(x / minIncrement_ + 0.5) * minIncrement_;
    if (integer_)
      x = std::floor(x + 0.5);
    if (std::fabs(max_ - min_) >= 1e-25)
      x = max_ < min_ || x < min_ ? min_ : (x > max_ ? max_ : x);
    v_ = integer_ ? x : Shown(x);
  }

private:
  static int DigitsBeforePoint(double v) {
    const double l = std::log10(std::fabs(v)) + 1;
    return std::isfinite(l) ? static_cast<int>(std::clamp(l, -400.0, 400.0)) : 1;
  }
  static double General(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", std::clamp(digits, 1, 30), v);
    return std::strtod(buf, nullptr);
  }
  // What the edit's text reads back: the number to its display precision, before the prefix.
  double Shown(double x) const {
    if (unit_.empty())
      return General(x, std::fabs(x) >= 1e-12 ? std::max(3, DigitsBeforePoint(x) - lastDigit_) : 6);
    const int r = GetPrefixIndex(x);
    if (r >= 10)
      return General(x, std::max(4, -lastDigit_));
    const double vr = x / unitprefix::Scale[r];
    return General(vr, std::max(4, DigitsBeforePoint(vr) + unitprefix::Exponent[r] - lastDigit_)) *
           unitprefix::Scale[r];
  }
  double v_ = 0, min_ = 0, max_ = 0, minIncrement_ = 0;
  bool integer_ = false;
  std::string unit_;
  int lastDigit_ = 0;
};

// A page with its quantities, loaded from an item as selecting it in the tree does.
struct Page {
  explicit Page(int index, int marker = -1, bool peakToPeak = false)
      : item(MakeRefItems()[static_cast<size_t>(index)]), marked(marker), pp(peakToPeak) {
    const auto &r = item.Quantities;
    // The Qoc edit is set up from the Qcc record.
    const SSpinEditOptions *recs[4] = {&r[0], &r[1], &r[2], item.Kind == rpOvercoupledQ ? &r[0] : &r[3]};
    for (int i = 0; i < 4; ++i)
      m[i].Load(*recs[i]);
    Enter(qA);
    Change(qA);
  }
  void Enter(int x) {
    const int next = PageMarkerOnEnter(item.Kind, x, marked);
    if (next >= 0)
      marked = next;
  }
  void Change(int x) { PageChange(item, q(), x, marked, pp); }
  // The user enters the quantity, types a value and commits it.
  void Type(int x, double value) {
    Enter(x);
    m[x].Set(value);
    Change(x);
  }
  SRefQuantities q() { return {&m[0], &m[1], &m[2], &m[3]}; }
  double operator[](int i) { return m[i].Get(); }
  SRefItem item;
  ModelQuantity m[4];
  int marked;
  bool pp;
};

} // namespace

TEST(Formula, ItemsFormTheTreeWithTheirRecords) {
  const auto items = MakeRefItems();
  ASSERT_EQ(items.size(), 16u);
  const char *captions[16] = {"EPR formulas", "Field [G] and frequency", "Field [T] and frequency",
                              "Relaxation time and line width", "Relaxation time and rate", "Rapid Scan",
                              "Sweep rate and time", "Sweep rate and bandwidth", "Pulses",
                              "Pulse duration and bandwidth", "Resonator", "Calculate Qoc", "Efficiency",
                              "Miscelaneous", "Voltage to power conversion", "Harmonics of a frequency"};
  const int kinds[16] = {0, 1, 1, 2, 6, 0, 1, 1, 0, 1, 0, 7, 8, 0, 4, 5};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(items[static_cast<size_t>(i)].Caption, captions[i]);
    EXPECT_EQ(items[static_cast<size_t>(i)].Kind, kinds[i]) << i;
    EXPECT_EQ(IsGroupItem(i), kinds[i] == 0);
    EXPECT_EQ(items[static_cast<size_t>(i)].Description.empty(), kinds[i] == 0) << i;
  }
  EXPECT_DOUBLE_EQ(items[7].Factor, std::sqrt(3.0) * std::numbers::pi);
  EXPECT_DOUBLE_EQ(items[3].Factor, 2 * std::numbers::pi * 1.39962449361e6);
  EXPECT_EQ(items[1].Factor, 1.39962449361e6);
  EXPECT_EQ(items[2].Factor, 1.39962449361e10);
  const SSpinEditOptions &f = items[1].Quantities[qC];
  EXPECT_EQ(f.Caption, "Frequency");
  EXPECT_EQ(f.Unit, "Hz");
  EXPECT_EQ(f.LastSignificantDigit, 4);
  EXPECT_EQ(f.MinIncrement, 1e6);
  EXPECT_EQ(f.Modifier, 10);
  EXPECT_EQ(items[12].Quantities[qD].Unit, "G/sqrt(WQ)");
  EXPECT_EQ(SSpinEditOptions("x", "", 0, -4.7, 0, 1, 0, 1).LastSignificantDigit, -4);
}

TEST(Formula, EveryItemAgreesWithTheReferenceScript) {
  int scenarios = 0;
  for (const auto &c : refdatatest::ReadCalculatorCases()) {
    const int item = c.Item, marker = c.Marker, edited = c.Edited;
    const double typed = c.Typed;
    const std::vector<double> &expected = c.Expected;
    SCOPED_TRACE(c.Line);
    const bool pp = item == 14 && marker >= 2;
    Page p(item, pp ? marker - 2 : marker, pp);
    if (item == 15) {
      p.m[edited].Set(typed);
      const auto rows = HarmonicRows(p[qA], p[qB]);
      ASSERT_EQ(rows.size() * 2, expected.size() - 4);
      for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r][0], std::to_string(r + 2));
        EXPECT_EQ(rows[r][1], FormatValueWithUnit(expected[4 + 2 * r], "Hz", fvAutoPrefix, 2, true));
        EXPECT_EQ(rows[r][2], FormatValueWithUnit(expected[5 + 2 * r], "Hz", fvAutoPrefix, 2, true));
      }
    } else {
      p.Type(edited, typed);
    }
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(p[i], expected[static_cast<size_t>(i)], 1e-9 * std::fabs(expected[static_cast<size_t>(i)]))
          << "quantity " << i;
    ++scenarios;
  }
  EXPECT_GT(scenarios, 0);
}

TEST(Formula, FieldAndFrequencyUseTheBohrMagneton) {
  Page g(1, qC);
  // 2.0023 x 3200 G x muB/h = 8 967 897 995 Hz, stored to the edit's 1 MHz.
  EXPECT_EQ(g[qC], 8968000000.0);
  Page t(2, qC);
  EXPECT_EQ(t[qC], 28020000000.0);
  // With the marker on A, editing C recomputes the g-factor, not the field.
  g.marked = qA;
  g.Type(qC, 9.4e9);
  EXPECT_EQ(g[qB], 3200);
  EXPECT_EQ(g[qA], 2.0988); // 2.09878 stored, shown to its last digit 1e-4
  // Entering A while it is the result moves the marker to B, and a new A then solves B.
  g.Enter(qA);
  EXPECT_EQ(g.marked, qB);
  g.Type(qA, 2.0);
  EXPECT_NEAR(g[qB], 9.4e9 / 2.0 / 1.39962449361e6, 1e-4);
}

TEST(Formula, CalculatorsGiveTheirExamples) {
  EXPECT_DOUBLE_EQ(Page(3, qC)[qC], 0.0568); // 0.056791 G at 1 us and g = 2.0023
  Page rate(4);
  EXPECT_EQ(rate[qB], 1e6);
  rate.Type(qB, 2e6);
  EXPECT_NEAR(rate[qA], 5e-7, 1e-20);
  Page sweep(7, qC);
  EXPECT_EQ(sweep[qC], 5441000); // 5.441398e6 G/s, to the edit's 1000
  sweep.Type(qA, 1e8);
  EXPECT_EQ(sweep[qC], 1e7); // clamped to the edit's maximum
  Page qoc(11, qD);
  EXPECT_EQ(qoc[qC], 1.0); // beta 1001/999 shows as 1.00 ...
  EXPECT_EQ(qoc[qD], 100); // ... so Qoc is 2 x 100 / 2, not 99.9
  EXPECT_EQ(Page(12, qD)[qD], 0.1784);
  Page v(14, 1);
  v.Type(qA, 1);
  EXPECT_NEAR(v[qB], 0.02, 1e-15);
  EXPECT_EQ(v[qC], 13.01);
  Page vpp(14, 1, true);
  vpp.Type(qA, 1);
  EXPECT_NEAR(vpp[qB], 0.0025, 1e-15);
}

TEST(Formula, HarmonicsListTwoToN) {
  const auto five = HarmonicRows(1e6, 5);
  ASSERT_EQ(five.size(), 4u);
  EXPECT_EQ(five[0][0], "2");
  EXPECT_EQ(five[0][1], FormatValueWithUnit(2e6, "Hz", fvAutoPrefix, 2, true));
  EXPECT_EQ(five[1][2], "333.3 kHz");
  EXPECT_EQ(five[3][0], "5");
  EXPECT_EQ(HarmonicRows(1e6, 10).size(), 9u);
  EXPECT_EQ(HarmonicRows(1e6, 5.9).size(), 4u);
  EXPECT_TRUE(HarmonicRows(1e6, std::nan("")).empty());
}

TEST(Formula, MarkerMovesOnWhenItsQuantityIsEntered) {
  struct Case {
    int kind, entered, marked, after;
  } cases[] = {
      {rpProduct, qA, qA, qB},      {rpProduct, qB, qB, qC},      {rpProduct, qC, qC, qA},
      {rpProduct, qA, qC, qC},      {rpReciprocal, qC, qC, qA},   {rpOvercoupledQ, qC, qC, qD},
      {rpOvercoupledQ, qD, qD, qA}, {rpEfficiency, qB, qD, qD},   {rpVoltagePower, qA, 0, 1},
      {rpVoltagePower, qB, 1, 0},   {rpVoltagePower, qC, 0, 0},   {rpInversePair, qA, -1, -1},
      {rpHarmonics, qA, -1, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PageMarkerOnEnter(c.kind, c.entered, c.marked), c.after) << c.kind << " " << c.entered;
}

namespace {
// The planner's edits as the window creates them.
struct Planner {
  ModelQuantity dim1{1, 100000, 1, true}, dim2{1, 100000, 1, true}, dim3{1, 100000, 1, true};
  ModelQuantity shots{1, 10000000, 1, true}, rep{0, 10000, 1e-6, false, "s"}, duration{0, 1000000, 0.001, false, "s"};
  ModelQuantity overhead{0, 1000, 1, false, "%"}, width{1e-5, 100, 1e-6, false, "T"};
  ModelQuantity rate{1e-6, 10, 1e-6, false, "T/s"};
  std::string text;
  Planner() {
    dim1.Set(100);
    dim2.Set(1);
    dim3.Set(1);
    shots.Set(100);
    rep.Set(0.001);
    duration.Set(1);
    overhead.Set(0);
    width.Set(0.001);
    rate.Set(0.001);
  }
  SPlannerQuantities q() { return {&dim1, &dim2, &dim3, &shots, &rep, &duration, &overhead, &width, &rate}; }
  void Change(int solve, bool sweep = true) { PlannerChange(q(), solve, sweep, text); }
};
} // namespace

TEST(Planner, StartsAtTenSecondsAndOneCentitesla) {
  Planner p;
  p.Change(psDuration);
  EXPECT_EQ(p.duration.Get(), 10);
  EXPECT_EQ(p.text, " 0 h  0 min 10 s");
  EXPECT_NEAR(p.width.Get(), 0.01, 1e-12);
}

TEST(Planner, SolvesTheChosenQuantityFromTheDuration) {
  Planner p;
  p.duration.Set(100);
  p.Change(psDim1);
  EXPECT_EQ(p.dim1.Get(), 1000);
  EXPECT_EQ(p.duration.Get(), 100);
  EXPECT_EQ(p.text, " 0 h  1 min 40 s");
  // With "Duration" pressed a typed duration is overwritten by the computed one.
  p.duration.Set(100);
  p.dim1.Set(100);
  p.Change(psDuration);
  EXPECT_EQ(p.duration.Get(), 10);
  // A solved Dim1 of 33.5 is stored as 34, and the duration follows the numbers shown.
  p.duration.Set(3.35);
  p.Change(psDim1);
  EXPECT_EQ(p.dim1.Get(), 34);
  EXPECT_NEAR(p.duration.Get(), 3.4, 1e-12);
  // Overhead enters as a factor.
  p.overhead.Set(50);
  p.Change(psDuration);
  EXPECT_NEAR(p.duration.Get(), 5.1, 1e-12);
  p.shots.Set(7);
  p.duration.Set(60);
  p.Change(psRepTime);
  EXPECT_NEAR(p.rep.Get(), 0.1681, 1e-12); // 0.168067 s as its edit shows it, to four digits
}

TEST(Planner, DurationTextTruncatesToWholeSeconds) {
  EXPECT_EQ(FormatPlannerDuration(12307.9), " 3 h 25 min  7 s");
  EXPECT_EQ(FormatPlannerDuration(0), " 0 h  0 min  0 s");
  EXPECT_EQ(FormatPlannerDuration(1000000), "277 h 46 min 40 s");
  EXPECT_THROW(FormatPlannerDuration(std::nan("")), std::range_error);
  EXPECT_THROW(FormatPlannerDuration(1e12), std::range_error);
}

TEST(Planner, SweepFollowsTheDurationOrSetsTheRate) {
  Planner p;
  p.Change(psDuration);
  p.width.Set(0.5);
  SweepChange(p.q(), false);
  EXPECT_NEAR(p.rate.Get(), 0.05, 1e-12);
  // A zero duration gives an infinite rate, which the edit stores as 0 and so at its minimum;
  // nothing escapes.
  p.duration.Set(0);
  SweepChange(p.q(), false);
  EXPECT_EQ(p.rate.Get(), 1e-6);
  p.rate.Set(20);
  EXPECT_EQ(p.rate.Get(), 10); // the clamp of the sweep-rate edit
  SweepChange(p.q(), true);
  EXPECT_DOUBLE_EQ(p.width.Get(), 1e-5);
}
