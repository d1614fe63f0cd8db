// The sweep and null-bridge engines: frequency lists, deliveries in the three acquisition
// modes with their offsets checked, display rows, baselines, the final console number text,
// the step pacing, and the null bridge's channels.
#include "engine/SweepAcqEngine.h"
#include "engine/VaroNullAcqEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

SDataIndex To(int32_t target, int32_t offset) {
  SDataIndex d;
  d.AddDestination(target, 1.0).offset = offset;
  return d;
}

TEST(SweepFrequencyLists, StepsSpanTheZoomedWindow) {
  const auto one = BuildSweepFrequencyLists(9.4e9, 100e6, 1, 1, 1);
  EXPECT_EQ(one.sweep, (std::vector<double>{9.4e9}));
  EXPECT_EQ(one.xMinimum, 9.35e9);
  EXPECT_EQ(one.xMaximum, 9.45e9);

  const auto zoomed = BuildSweepFrequencyLists(1000, 200, 2, 5, 3);
  EXPECT_EQ(zoomed.xMinimum, 950);
  EXPECT_EQ(zoomed.xMaximum, 1050);
  EXPECT_EQ(zoomed.sweep, (std::vector<double>{950, 975, 1000, 1025, 1050}));
  EXPECT_EQ(zoomed.axis, (std::vector<double>{950, 1000, 1050}));

  const auto even = BuildSweepFrequencyLists(0, 3, 1, 4, 4);
  EXPECT_EQ(even.sweep, (std::vector<double>{-1.5, -0.5, 0.5, 1.5})) << "symmetric about the centre";
  EXPECT_TRUE(BuildSweepFrequencyLists(0, 3, 1, 0, 0).sweep.empty());
}

TEST(SweepConsoleText, NumbersReadBackExactly) {
  struct Case {
    double v;
    const char *text;
  } cases[] = {{9e9, "9e+09"}, {50, "50.0"}, {9412345678, "9412345678.0"}, {9.4123456789e9, "9412345678.9"},
               {0.1, "0.1"}, {-2.5, "-2.5"}, {1e-7, "1e-07"}};
  for (const auto &c : cases) {
    EXPECT_EQ(ConsoleNumberText(c.v), c.text);
    EXPECT_EQ(std::stod(c.text), c.v);
  }
}

TEST(SweepStepSleep, DwellTimesAreBounded) {
  struct Case {
    double s;
    int32_t ms;
  } cases[] = {{0.001, 1}, {0.0250, 25}, {0, 1}, {-3, 1}, {std::nan(""), 1}, {0.0004, 1},
               {9.9999, 9999}, {10, 10000}, {1e300, 10000}, {std::numeric_limits<double>::infinity(), 10000}};
  for (const auto &c : cases)
    EXPECT_EQ(StepSleepMs(c.s), c.ms) << c.s;
}

TEST(SweepAcqEngine, ModesPlaceValuesAtCheckedOffsets) {
  SSweepAcqEngine e;
  SSingleAcquisition acq;
  e.Resize(4);
  double v[3] = {1, 2, 4};
  std::vector<double> c;

  e.acquisitionMode = 0;
  auto at1 = To(0, 1);
  e.ProcessDoubleTrace(at1, v, 3, acq);
  auto past = To(0, 4), negative = To(0, -1), badTarget = To(4, 0);
  e.ProcessDoubleTrace(past, v, 3, acq);
  e.ProcessDoubleTrace(negative, v, 3, acq);
  e.ProcessDoubleTrace(badTarget, v, 3, acq);
  ASSERT_TRUE(e.CopyChannel(0, c));
  EXPECT_EQ(c, (std::vector<double>{0, 1, 0, 0}));

  e.acquisitionMode = 1;
  auto at2 = To(1, 2);
  e.ProcessDoubleTrace(at2, v, 3, acq);
  e.CopyChannel(1, c);
  EXPECT_EQ(c, (std::vector<double>{0, 0, 7, 0}));

  e.acquisitionMode = 2;
  auto trace = To(2, 1), tooLong = To(2, 2);
  e.ProcessDoubleTrace(trace, v, 3, acq);
  e.ProcessDoubleTrace(tooLong, v, 3, acq);
  e.CopyChannel(2, c);
  EXPECT_EQ(c, (std::vector<double>{0, 1, 2, 4}));

  int32_t iv[2] = {5, 6};
  auto mon = To(3, 2);
  e.ProcessIntTrace(mon, iv, 2, acq);
  auto monPast = To(3, 3);
  e.ProcessIntTrace(monPast, iv, 2, acq);
  e.CopyChannel(3, c);
  EXPECT_EQ(c, (std::vector<double>{0, 0, 5, 6}));

  e.Resize(0);
  EXPECT_FALSE(e.CopyChannel(0, c));
  e.ProcessDoubleTrace(at1, v, 3, acq); // no arrays: ignored
}

TEST(SweepAcqEngine, DisplayRowsMagnitudeBaselineAndMonitor) {
  SSweepAcqEngine e;
  SSingleAcquisition acq;
  e.Resize(2);
  e.SetWindow(100, 200);
  e.hasDigitizer2 = 1;
  e.hasMonitor = 1;
  e.displayMode = 0;
  e.monitorMode = 2;
  double three = 3, four = 4, half = 0.5;
  auto d0 = To(0, 0), d1 = To(1, 0), m = To(3, 0);
  e.ProcessDoubleTrace(d0, &three, 1, acq);
  e.ProcessDoubleTrace(d1, &four, 1, acq);
  e.ProcessDoubleTrace(m, &half, 1, acq);
  e.UpdateDisplay(0, 2);
  std::vector<double> r;
  e.CopyRow(0, r);
  EXPECT_EQ(r[0], 5.0) << "magnitude of digitizers 1 and 2";
  e.CopyRow(1, r);
  EXPECT_EQ(r[0], 4.0);
  e.CopyRow(3, r);
  EXPECT_EQ(r[0], 150.0) << "0.5 maps onto the middle of the window";

  e.displayMode = 1;
  e.TakeBaseline();
  EXPECT_EQ(e.baselineSubtraction.load(), 1);
  double five = 5;
  e.ProcessDoubleTrace(d0, &five, 1, acq);
  e.UpdateDisplay(0, 1);
  e.CopyRow(0, r);
  EXPECT_EQ(r[0], 2.0) << "digitizer 1 less its baseline";
  EXPECT_FALSE(e.CopyRow(4, r));

  e.UpdateDisplay(0, 3); // beyond n: nothing
  e.Resize(2);
  EXPECT_EQ(e.baselineSubtraction.load(), 0);
}

TEST(VaroNullAcqEngine, FirstPointFillsChannelZeroAndRequestsPickChannels) {
  SVaroNullAcqEngine e;
  SSingleAcquisition acq;
  e.Resize(3);
  e.firstPointFill = 1;
  double a = 7, b = 9, c = 2;
  auto p0 = To(0, 0), p2 = To(0, 2), ch2 = To(2, 1), past = To(1, 3), other = To(3, 0);
  e.ProcessDoubleTrace(p0, &a, 1, acq);
  e.ProcessDoubleTrace(p0, &b, 1, acq); // a later value at point 0 fills nothing
  e.ProcessDoubleTrace(p2, &c, 1, acq);
  e.ProcessDoubleTrace(ch2, &c, 1, acq);
  e.ProcessDoubleTrace(past, &c, 1, acq);
  e.ProcessDoubleTrace(other, &c, 1, acq);
  std::vector<double> v;
  int32_t last = -1;
  ASSERT_TRUE(e.CopyTrace(0, v, last));
  EXPECT_EQ(v, (std::vector<double>{9, 7, 2}));
  EXPECT_EQ(last, 2);
  ASSERT_TRUE(e.CopyTrace(5, v, last));
  EXPECT_EQ(v, (std::vector<double>{0, 2, 0})) << "index 5 gives channel 2";
  EXPECT_EQ(last, 1);
  e.CopyTrace(1, v, last);
  EXPECT_EQ(v, (std::vector<double>{0, 0, 0}));
  e.Resize(0);
  EXPECT_FALSE(e.CopyTrace(0, v, last));
}

} // namespace
