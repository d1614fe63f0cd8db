// The built-in System device: its thirteen properties, the repetition flags the run loop reads,
// and the delays it carries out on the caller's thread.
#include "core/CounterEvent.h"
#include "core/IniFileEx.h"
#include "devices/DeviceTimeBase.h"
#include "devices/SystemDevice.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;

double ElapsedMs(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

TEST(SystemDevice, ThirteenPropertiesWithTheirRangesAndInitialValues) {
  SSystemDevice sys("System", nullptr, nullptr);
  struct Row {
    const char *name, *unit;
    double maximum, increment, resolution;
    int32_t digit;
    double value;
  };
  const Row rows[] = {{"Shots", "", 1e7, 1, 1, 0, 0},       {"XReps", "", 1e7, 1, 1, 0, 0},
                      {"YReps", "", 1e7, 1, 1, 0, 0},       {"ZReps", "", 1e7, 1, 1, 0, 0},
                      {"Sum1Reps", "", 1e7, 1, 1, 0, 0},    {"Sum2Reps", "", 1e7, 1, 1, 0, 0},
                      {"i", "", 1e7, 1, 1, 0, 0},           {"j", "", 1e7, 1, 1, 0, 0},
                      {"k", "", 1e7, 1, 1, 0, 0},           {"ArmDelay", "s", 10, 0.01, 0.001, -3, 0.01},
                      {"MTDelay", "s", 100, 0.01, 0.001, -3, 0.01},
                      {"Wait", "s", 10, 0.01, 0.001, -3, 0.01},
                      {"Time", "s", 1e6, 0.01, 0.001, -3, 0.01}};
  ASSERT_EQ(sys.GetPropCount(), 13);
  EXPECT_EQ(sys.GetName(), "System");
  EXPECT_EQ(sys.DriverVersion, "2.0");
  for (int32_t i = 0; i < 13; ++i) {
    const Row &r = rows[i];
    const SDeviceProp *p = sys.GetProperty(i);
    ASSERT_NE(p, nullptr);
    SCOPED_TRACE(r.name);
    EXPECT_EQ(p->Name, r.name);
    EXPECT_EQ(p->Unit, r.unit);
    EXPECT_EQ(p->Group, "General");
    EXPECT_EQ(p->Index, i);
    EXPECT_EQ(p->AccessFlags, i == SSystemDevice::spK ? 0x202 : 0x2);
    EXPECT_FALSE(p->IsList());
    EXPECT_DOUBLE_EQ(p->Minimum, 0);
    EXPECT_DOUBLE_EQ(p->Maximum, r.maximum);
    EXPECT_DOUBLE_EQ(p->LimitMaximum, r.maximum);
    EXPECT_DOUBLE_EQ(p->Increment, r.increment);
    EXPECT_DOUBLE_EQ(p->Resolution, r.resolution);
    EXPECT_EQ(p->SignificantDigit, r.digit);
    EXPECT_DOUBLE_EQ(p->Value, r.value);
  }
  EXPECT_FALSE(sys.IsStructureChanged());
}

TEST(SystemDevice, WritesByProperty) {
  struct Case {
    const char *name;
    int32_t index;
    double value;
    double stored; // what the property holds afterwards
    bool structure;
    int32_t flag; // repetition flag set, -1 none
  };
  const Case cases[] = {
      {"Shots", 0, 5, 5, true, 0},
      {"Shots clamped", 0, 2e7, 1e7, true, 0},
      {"XReps", 1, 3, 3, true, 1},
      {"Sum2Reps", 5, 4, 4, true, 5},
      {"i has no effect", 6, 5, 0, false, -1},
      {"k has no effect", 8, 5, 0, false, -1},
      {"ArmDelay", 9, 0.5, 0.5, false, -1},
      {"MTDelay without counter", 10, 2, 2, false, -1},
      {"Time", 12, 3, 3, false, -1},
      {"Wait 0", 11, 0, 0, false, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SSystemDevice sys("System", nullptr, nullptr);
    sys.SetPropertyValue(c.index, c.value, 1, nullptr, 0);
    auto *p = sys.GetProperty(c.index);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->Value, c.stored);
    EXPECT_EQ(sys.IsStructureChanged(), c.structure);
    for (int32_t f = 0; f < 6; ++f)
      EXPECT_EQ(sys.GetRepetitionFlag(f), f == c.flag) << f;
    if (c.index == 12) {
      ASSERT_NE(sys.GetProperty(11), nullptr);
      EXPECT_DOUBLE_EQ(sys.GetProperty(11)->Value, 0.01);
    }
  }
  SSystemDevice sys("System", nullptr, nullptr);
  sys.SetPropertyValue(13, 1, 1, nullptr, 0); // no such property
  EXPECT_TRUE(sys.IsStructureChanged());
  sys.SetPropertyValue(0, 2e7, 1, nullptr, 0);
  auto *shots = sys.GetProperty(0);
  ASSERT_NE(shots, nullptr);
  EXPECT_EQ(shots->GetRoundedValue(), 10000000);
  EXPECT_TRUE(sys.TakeRepetitionFlag(0));
  EXPECT_FALSE(sys.GetRepetitionFlag(0));
  sys.SetPropertyValue(1, 2, 1, nullptr, 0);
  sys.ClearRepetitionFlags();
  EXPECT_FALSE(sys.IsStructureChanged());
  EXPECT_FALSE(sys.GetRepetitionFlag(1));
}

TEST(SystemDevice, PendingRepetitionChangeSurvivesOtherWrites) {
  SSystemDevice sys("System", nullptr, nullptr);
  sys.SetPropertyValue(SSystemDevice::spShots, 5, 1, nullptr, 0);
  sys.SetPropertyValue(SSystemDevice::spI, 1, 1, nullptr, 0);
  sys.SetPropertyValue(SSystemDevice::spArmDelay, 0.2, 1, nullptr, 0);
  sys.SetPropertyValue(SSystemDevice::spWait, 0, 1, nullptr, 0);
  EXPECT_TRUE(sys.IsStructureChanged());
  EXPECT_TRUE(sys.GetRepetitionFlag(SSystemDevice::spShots));
}

TEST(SystemDevice, DeadlinesFollowTheLimitedValue) {
  LogCapture log;
  SSystemDevice sys("System", nullptr, nullptr);
  SCounterEvent counter;
  counter.ExtendDeadline(5);
  const int64_t five = counter.GetDeadline();
  sys.SetPropertyValue(SSystemDevice::spMTDelay, 2, 1, &counter, 0);
  EXPECT_EQ(counter.GetDeadline(), five); // the later deadline stays
  auto *mtDelay = sys.GetProperty(SSystemDevice::spMTDelay);
  ASSERT_NE(mtDelay, nullptr);
  EXPECT_DOUBLE_EQ(mtDelay->Value, 2);
  EXPECT_TRUE(log.lines.empty());

  SCounterEvent big;
  sys.SetPropertyValue(SSystemDevice::spMTDelay, 1e9, 1, &big, 0);
  SCounterEvent limit;
  limit.ExtendDeadline(100.5);
  EXPECT_LT(big.GetDeadline(), limit.GetDeadline());
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_DOUBLE_EQ(mtDelay->Value, 100);

  SCounterEvent nan;
  SCounterEvent soon;
  soon.ExtendDeadline(1);
  sys.SetPropertyValue(SSystemDevice::spMTDelay, std::numeric_limits<double>::quiet_NaN(), 1,
                       &nan, 0);
  EXPECT_LT(nan.GetDeadline(), soon.GetDeadline());

  SCounterEvent run;
  run.StartTimer();
  sys.SetPropertyValue(SSystemDevice::spTime, 1e12, 1, &run, 0);
  SCounterEvent day;
  day.StartTimer();
  day.SetDeadlineFromStart(1e6 + 10);
  EXPECT_LT(run.GetDeadline(), day.GetDeadline());
  auto *time = sys.GetProperty(SSystemDevice::spTime);
  ASSERT_NE(time, nullptr);
  EXPECT_DOUBLE_EQ(time->Value, 1e6);
}

TEST(SystemDevice, WaitSleepsOnlyWithinItsRange) {
  LogCapture log;
  SSystemDevice sys("System", nullptr, nullptr);
  auto t0 = Clock::now();
  sys.SetPropertyValue(SSystemDevice::spWait, 0.03, 1, nullptr, 0);
  EXPECT_GE(ElapsedMs(t0), 30.0);
  t0 = Clock::now();
  sys.SetPropertyValue(SSystemDevice::spWait, 0.0015, 1, nullptr, 0);
  EXPECT_GE(ElapsedMs(t0), 1.0);
  EXPECT_TRUE(log.lines.empty());

  // Out of range below: no sleep at all (an unsigned wrap would block for weeks).
  for (double v : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(v);
    t0 = Clock::now();
    sys.SetPropertyValue(SSystemDevice::spWait, v, 1, nullptr, 0);
    EXPECT_LT(ElapsedMs(t0), 500.0);
  }
  // Above: the range maximum of 10 s, here shortened to 10 ms.
  SDeviceTimeScale fast(0.001);
  t0 = Clock::now();
  sys.SetPropertyValue(SSystemDevice::spWait, 1e9, 1, nullptr, 0);
  const double ms = ElapsedMs(t0);
  EXPECT_GE(ms, 10.0);
  EXPECT_LT(ms, 2000.0);
  EXPECT_EQ(log.lines.size(), 3u);
  auto *wait = sys.GetProperty(SSystemDevice::spWait);
  ASSERT_NE(wait, nullptr);
  EXPECT_DOUBLE_EQ(wait->Value, 10);
}

TEST(SystemDevice, InfoAppendsTheHelpText) {
  SSystemDevice sys("System", nullptr, nullptr);
  const std::string base0 = sys.SDevice::GetInfo(1, 0);
  EXPECT_EQ(sys.GetInfo(1, 0), base0 + "Number of shots in experiment.");
  EXPECT_EQ(sys.GetInfo(1, 9), sys.SDevice::GetInfo(1, 9));
  EXPECT_EQ(sys.GetInfo(1, 11), sys.SDevice::GetInfo(1, 11) + "An asynchroneous delay.");
  EXPECT_EQ(sys.GetInfo(1, 13), "");
  EXPECT_EQ(sys.GetInfo(0, 0).rfind("Corvane  ()\nDriver ver. 2.0. State: disabled,", 0), 0u);
}

TEST(SystemDevice, LoadingReplaysTheStoredValues) {
  TempDir dir;
  TempDir::Write(dir.File("spec.cfg"), "[System]\nShots=7, 32\nXReps=3\n");
  SSystemDevice sys("System", nullptr, nullptr);
  SIniFileEx ini(dir.File("spec.cfg"));
  EXPECT_EQ(sys.LoadParameters(&ini), 13);
  EXPECT_EQ(sys.GetStatus(), 4);
  auto *shots = sys.GetProperty(0);
  ASSERT_NE(shots, nullptr);
  EXPECT_DOUBLE_EQ(shots->Value, 7);
  EXPECT_TRUE(sys.GetRepetitionFlag(0));
  EXPECT_FALSE(sys.GetRepetitionFlag(1)); // no start-up flag: loaded, not set
  auto *xReps = sys.GetProperty(1);
  ASSERT_NE(xReps, nullptr);
  EXPECT_DOUBLE_EQ(xReps->StoredValue, 3);
}

} // namespace
