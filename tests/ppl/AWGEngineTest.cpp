// The arbitrary-waveform engine: blocks and padding, compression, marker bits, the sequence
// slots and the dump files.
#include "ppl/AWGEngine.h"

#include "core/CVException.h"
#include "platform/rtl/Exception.h"
#include "tests/ppl/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long double kDt = 1e-9L;

SPulseEventShape Square(double amplitude) {
  SPulseEventShape s;
  s.Kind = psSquare;
  s.Pars[0] = amplitude;
  return s;
}
SPulseEventShape Idle() { return SPulseEventShape(); }

// Analog channel 0 (idle 0.25), marker channels as asked; 1000 points of memory.
void Configure(SAWGEngine &e, std::vector<int32_t> kinds, int32_t unit = 64,
               int32_t gap = 0x0fffffff) {
  for (std::size_t i = 0; i < kinds.size(); ++i)
    e.SetChannel(int32_t(i), kinds[i], kinds[i] == SAWGChannel::kMarker ? 0.0f : 0.25f);
  ASSERT_TRUE(e.AllocateMemory(1000, 1000));
  e.SetBlockParameters(unit, unit, gap);
  e.SetSampleTime(kDt);
  e.Reset();
}

TEST(AWGEngine, HundredPointSequenceIsOneAlignedBlockPaddedWithIdle) {
  SAWGEngine e;
  Configure(e, {SAWGChannel::kAnalog});
  e.BeginSequence(0);
  e.AddEvent(0, 10 * kDt, Idle());
  e.AddEvent(0, 100 * kDt, Square(1.0));
  e.EndSequence(0);
  const auto *blocks = e.Blocks(0);
  ASSERT_NE(blocks, nullptr);
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_EQ((*blocks)[0].start, 0);
  EXPECT_EQ((*blocks)[0].length, 128);
  EXPECT_EQ((*blocks)[0].repeats, 1);
  EXPECT_EQ(e.memoryMark, 128);
  const float *I = e.GetChannelData(0, false);
  EXPECT_FLOAT_EQ(I[0], 0.25f);
  EXPECT_FLOAT_EQ(I[9], 0.25f);
  EXPECT_FLOAT_EQ(I[10], 1.25f); // idle + amplitude over the pulse
  EXPECT_FLOAT_EQ(I[99], 1.25f);
  for (int i = 100; i < 128; ++i)
    EXPECT_FLOAT_EQ(I[i], 0.25f) << i; // padding takes the idle value
}

TEST(AWGEngine, ShortSequenceGetsAtLeastOneBlockUnit) {
  SAWGEngine e;
  Configure(e, {SAWGChannel::kAnalog}, 64);
  e.BeginSequence(0);
  e.AddEvent(0, 5 * kDt, Square(1.0));
  e.EndSequence(0);
  EXPECT_EQ((*e.Blocks(0))[0].length, 64);
}

TEST(AWGEngine, MarkerBitsFollowTheMarkerChannelsOnly) {
  SAWGEngine e;
  Configure(e, {SAWGChannel::kMarker, SAWGChannel::kAnalog, SAWGChannel::kIQ,
                SAWGChannel::kMarker});
  EXPECT_EQ(e.channels[0].markerBit, 1);
  EXPECT_EQ(e.channels[3].markerBit, 2);
  e.BeginSequence(0);
  e.AddEvent(0, 10 * kDt, Idle());
  e.AddEvent(0, 20 * kDt, Square(1.0));
  e.AddEvent(3, 15 * kDt, Idle());
  e.AddEvent(3, 30 * kDt, Square(0.7));
  e.EndSequence(0);
  const uint8_t *m = e.MarkerData();
  EXPECT_EQ(m[9], 0);
  EXPECT_EQ(m[10], 1);
  EXPECT_EQ(m[14], 1);
  EXPECT_EQ(m[15], 3);
  EXPECT_EQ(m[19], 3);
  EXPECT_EQ(m[20], 2);
  EXPECT_EQ(m[29], 2);
  EXPECT_EQ(m[30], 0);
}

TEST(AWGEngine, AMarkerChannelGoesOnFromItsEventPointEvenWhenThatLiesEarlier) {
  // The second event lies before the end of the first pulse: the third one writes from there,
  // so the stretch between the two is written again.
  SAWGEngine e;
  Configure(e, {SAWGChannel::kMarker});
  e.BeginSequence(0);
  e.AddEvent(0, 20 * kDt, Square(1.0));
  e.AddEvent(0, 10 * kDt, Idle());
  e.AddEvent(0, 30 * kDt, Idle());
  e.EndSequence(0);
  const uint8_t *m = e.MarkerData();
  EXPECT_EQ(m[9], 1);
  EXPECT_EQ(m[10], 0);
  EXPECT_EQ(m[19], 0);
  EXPECT_EQ(m[29], 0);
}

TEST(AWGEngine, MarkerAmplitudeMustExceedOneHalf) {
  for (double amplitude : {0.5, 0.51}) {
    SCOPED_TRACE(amplitude);
    SAWGEngine e;
    Configure(e, {SAWGChannel::kMarker});
    e.BeginSequence(0);
    e.AddEvent(0, 10 * kDt, Square(1.0));
    e.BeginSequence(0); // the second sequence overwrites the same memory
    e.AddEvent(0, 10 * kDt, Square(amplitude));
    e.EndSequence(0);
    EXPECT_EQ(e.MarkerData()[5], amplitude > 0.5 ? 1 : 0);
  }
}

TEST(AWGEngine, EndSequenceOfASlotNeverBegunThrowsAndWorksAfterBegin) {
  SAWGEngine e;
  Configure(e, {SAWGChannel::kAnalog});
  try {
    e.EndSequence(3);
    FAIL() << "no exception";
  } catch (const CVException &x) {
    EXPECT_STREQ(x.what(), "SAWGEngine::EndSequence access to not available sequence.");
  }
  e.BeginSequence(3);
  EXPECT_NO_THROW(e.EndSequence(3));
}

TEST(AWGEngine, LongIdleStretchIsStoredOnceWithARepeatCount) {
  SAWGEngine e;
  Configure(e, {SAWGChannel::kAnalog}, 16, 100);
  std::vector<int32_t> callbacks;
  e.SetSequenceCallback([&](SAWGEngine &, int32_t, int32_t start, int32_t length) {
    callbacks.push_back(start);
    callbacks.push_back(length);
  });
  e.BeginSequence(0);
  e.AddEvent(0, 10 * kDt, Square(1.0));    // a pulse over points 0..9
  e.AddEvent(0, 10010 * kDt, Idle());      // 10000 idle points
  e.AddEvent(0, 10020 * kDt, Square(1.0)); // a second pulse
  const int32_t C = e.compressedPoints;
  e.EndSequence(0);
  const auto &b = *e.Blocks(0);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].start, 0);
  EXPECT_EQ(b[0].length, 16);
  EXPECT_EQ(b[1].start, 16);
  EXPECT_EQ(b[1].length, 16);
  EXPECT_EQ(b[1].repeats, (10000 - 6) / 16); // the closed block's padding took 6 idle points
  EXPECT_EQ(b[1].offset, 16);
  EXPECT_EQ(b[2].start, 32);
  // The repeated unit holds idle samples at its own place in the arrays.
  const float *I = e.GetChannelData(0, false);
  for (int i = b[1].offset; i < b[1].offset + 16; ++i)
    EXPECT_FLOAT_EQ(I[i], 0.25f) << i;
  // The pulse before it is kept; the second one keeps its time: sequence point 10010 sits at
  // buffer index 10010 + C, after the repeated unit.
  EXPECT_FLOAT_EQ(I[0], 1.25f);
  EXPECT_FLOAT_EQ(I[9], 1.25f);
  EXPECT_FLOAT_EQ(I[10], 0.25f);
  const int second = 10010 + C;
  EXPECT_EQ(second, 42);
  EXPECT_FLOAT_EQ(I[second - 1], 0.25f);
  EXPECT_FLOAT_EQ(I[second], 1.25f);
  EXPECT_FLOAT_EQ(I[second + 9], 1.25f);
  EXPECT_FLOAT_EQ(I[second + 10], 0.25f);
  ASSERT_EQ(callbacks.size(), 2u);
  EXPECT_EQ(callbacks[0], 0);
  EXPECT_EQ(callbacks[1], e.memoryMark);
}

TEST(AWGEngine, GlobalSequencesPrecedeAndReserveMemory) {
  SAWGEngine e;
  e.SetReservedSequences(2);
  Configure(e, {SAWGChannel::kAnalog}, 32);
  e.AddGlobalSequence(0);
  e.AddGlobalSequence(1);
  e.ComputeUsedMemory();
  EXPECT_EQ(e.memoryMark, 64);
  e.BeginSequence(0);
  e.AddEvent(0, 40 * kDt, Square(1.0));
  e.EndSequence(0);
  const auto &b = *e.Blocks(0);
  EXPECT_EQ(b[0].start, 64);
  EXPECT_EQ(b[0].global, 0);
  EXPECT_EQ((*e.Blocks(-2))[0].global, 1);
  EXPECT_EQ(e.memoryMark, 64 + 64);
}

TEST(AWGEngine, ExceedingMemoryFailsWithStateTwo) {
  SAWGEngine e;
  Configure(e, {SAWGChannel::kAnalog});
  e.BeginSequence(0);
  try {
    e.AddEvent(0, 5000 * kDt, Square(1.0));
    FAIL() << "no exception";
  } catch (const CVException &) {
    FAIL() << "the memory overflow is the platform exception, not CVException";
  } catch (const Exception &x) {
    EXPECT_NE(std::string(x.what()).find("AWGEngine::AWG memory is exceeded."), std::string::npos);
    EXPECT_NE(std::string(x.what()).find("Memory available 1000"), std::string::npos);
  }
  EXPECT_EQ(e.errorState, 2);
}

TEST(AWGEngine, IQChannelFillsBothArrays) {
  SAWGEngine e;
  Configure(e, {SAWGChannel::kIQ});
  e.BeginSequence(0);
  e.AddEvent(0, 10 * kDt, Square(1.0));
  e.EndSequence(0);
  EXPECT_FLOAT_EQ(e.GetChannelData(0, false)[5], 1.25f); // idle + A cos 0
  EXPECT_FLOAT_EQ(e.GetChannelData(0, true)[5], 0.25f);  // idle + A sin 0
  EXPECT_FLOAT_EQ(e.GetChannelData(0, true)[20], 0.25f);
}

TEST(AWGEngine, DumpReadsBackWithNumpyInAPrivateFolder) {
  TempFolder dir;
  SAWGEngine e;
  Configure(e, {SAWGChannel::kAnalog, SAWGChannel::kMarker});
  e.dump = true;
  e.dumpDirectory = dir.Path();
  e.BeginSequence(0);
  e.AddEvent(0, 4 * kDt, Idle());
  e.AddEvent(0, 8 * kDt, Square(0.5));
  e.AddEvent(1, 6 * kDt, Square(1.0));
  e.EndSequence(0);
  const std::string file = dir.File("awgengine0-0.dat");
  std::string first = dir.Read("awgengine0-0.dat").substr(0, 30);
  EXPECT_EQ(first.substr(0, first.find('\n')), "0.00000 0.122 1.49");
  const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                          "/tests/interop/awg_dump.py " + file + " > " + dir.File("out") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.Read("out");
  std::istringstream out(dir.Read("out"));
  std::string word;
  int rows = 0, cols = 0;
  out >> word >> rows >> cols;
  EXPECT_EQ(rows, 64);
  EXPECT_EQ(cols, 3);
  out >> word >> cols;
  const float *I = e.GetChannelData(0, false);
  for (int i = 0; i < rows; ++i) {
    double v = 0;
    out >> v;
    EXPECT_NEAR(v, I[i], 2e-3) << i;
  }
}

TEST(AWGEngine, DumpReplacesAnEarlierFileAndRefusesALink) {
  TempFolder dir;
  dir.Write("awgengine0-0.dat", std::string(100000, 'x'));
  SAWGEngine e;
  Configure(e, {SAWGChannel::kAnalog});
  e.dump = true;
  e.dumpDirectory = dir.Path();
  e.BeginSequence(0);
  e.AddEvent(0, 4 * kDt, Square(1.0));
  e.EndSequence(0);
  EXPECT_EQ(dir.Read("awgengine0-0.dat").find('x'), std::string::npos);
  // A planted link under a dump name is never written through.
  dir.Write("target", "keep");
  std::remove(dir.File("awgengine0-0.dat").c_str());
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("awgengine0-0.dat").c_str()), 0);
  e.BeginSequence(0);
  e.AddEvent(0, 4 * kDt, Square(1.0));
  e.EndSequence(0);
  EXPECT_EQ(dir.Read("target"), "keep");
}

} // namespace

namespace {

TEST(AWGEngine, TimeOffsetCountsLaterEventsFromTheNewZero) {
  // First in the sequence: events after it are placed from the offset on.
  SAWGEngine e;
  Configure(e, {SAWGChannel::kAnalog});
  e.BeginSequence(0);
  e.SetTimeOffset(50 * kDt);
  e.AddEvent(0, 60 * kDt, Idle());
  e.AddEvent(0, 80 * kDt, Square(1.0));
  e.EndSequence(0);
  const float *I = e.GetChannelData(0, false);
  EXPECT_FLOAT_EQ(I[9], 0.25f);
  EXPECT_FLOAT_EQ(I[10], 1.25f);
  EXPECT_FLOAT_EQ(I[29], 1.25f);
  EXPECT_FLOAT_EQ(I[30], 0.25f);
  EXPECT_EQ(e.Blocks(0)->front().length, 64);

  // After events: the channels move back, a pulse running over the new zero starts there.
  SAWGEngine f;
  Configure(f, {SAWGChannel::kAnalog, SAWGChannel::kAnalog});
  f.BeginSequence(0);
  f.AddEvent(0, 20 * kDt, Idle());
  f.AddEvent(1, 30 * kDt, Idle());
  f.SetTimeOffset(50 * kDt);
  f.AddEvent(0, 90 * kDt, Square(1.0));
  f.AddEvent(1, 100 * kDt, Idle());
  f.AddEvent(1, 120 * kDt, Square(1.0));
  f.EndSequence(0);
  const float *A = f.GetChannelData(0, false), *B = f.GetChannelData(1, false);
  EXPECT_FLOAT_EQ(A[0], 1.25f);
  EXPECT_FLOAT_EQ(A[39], 1.25f);
  EXPECT_FLOAT_EQ(A[40], 0.25f);
  EXPECT_FLOAT_EQ(B[49], 0.25f);
  EXPECT_FLOAT_EQ(B[50], 1.25f);
  EXPECT_FLOAT_EQ(B[69], 1.25f);
  EXPECT_FLOAT_EQ(B[70], 0.25f);
  EXPECT_EQ(f.Blocks(0)->front().length, 128);
}

TEST(AWGEngine, SamplePeriodMustBePositive) {
  SAWGEngine e;
  e.SetSampleTime(2e-9L);
  for (long double bad : {0.0L, -1e-9L, std::numeric_limits<long double>::quiet_NaN()})
    e.SetSampleTime(bad);
  EXPECT_EQ(e.samplePeriod, 2e-9L);
}

} // namespace

// A stretch is compressed exactly when its length in sample periods is above the minimum gap,
// also for lengths a few units in the last place either side of it.
TEST(AWGEngine, CompressionStartsJustAboveTheMinimumGap) {
  const long double start = 10 * kDt;
  std::vector<long double> stretches = {50 * kDt, 99 * kDt, 101 * kDt, 1000 * kDt};
  long double below = 100 * kDt, above = 100 * kDt;
  stretches.push_back(below);
  for (int i = 0; i < 4; ++i) {
    below = std::nextafter(below, 0.0L);
    above = std::nextafter(above, 1.0L);
    stretches.push_back(below);
    stretches.push_back(above);
  }
  for (long double stretch : stretches) {
    SAWGEngine e;
    Configure(e, {SAWGChannel::kAnalog}, 16, 100);
    e.BeginSequence(0);
    e.AddEvent(0, start, Square(1.0));
    const long double end = start + stretch;
    e.AddEvent(0, end, Idle());
    e.EndSequence(0);
    const bool compressed = (end - start) / kDt > 100.0L;
    EXPECT_EQ(e.Blocks(0)->size() > 1, compressed)
        << static_cast<double>(stretch / kDt) << " periods";
  }
}

namespace {

// What every event worked out in extended precision before the scale was kept per period.
struct SExtendedScale {
  long double period;
  int32_t gap;
  bool ClearlyShorter(long double delta) const {
    constexpr double kBelow = 1.0 - 0x1p-50;
    return gap > 0 && period >= 1e-300 && period <= 1e300 &&
           delta < (long double)gap * period * kBelow;
  }
  double ShapeEnd(long double T) const {
    const long double reach = 1e9L * period;
    return double(std::clamp(T, -reach, reach));
  }
};

bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// The kept scale gives what the extended arithmetic gave, bit for bit: shape ends near sample
// boundaries, near the 10^9-period reach and behind large time offsets, and stretches near the
// minimum gap, over usual, odd and unusable periods.
TEST(AWGEngine, EventScaleMatchesTheExtendedArithmeticOnRandomTimes) {
  std::mt19937_64 random(38);
  std::uniform_real_distribution<long double> unit(0.0L, 1.0L);
  std::uniform_int_distribution<int64_t> points(-2000000, 2000000);
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  std::vector<long double> periods = {1e-9L, 2.5e-10L, 1.6e-8L, 1e-300L, 1e300L, 3e-320L,
                                      0.0L,  -1e-9L,   nan};
  for (int i = 0; i < 6; ++i)
    periods.push_back(std::pow(10.0L, -12.0L + 6.0L * unit(random)));
  for (long double period : periods)
    for (int32_t gap : {0x0fffffff, 100, 1, 0, -5}) {
      const SExtendedScale old{period, gap};
      const SAWGEventScale scale = SAWGEventScale::For(period, gap);
      std::vector<long double> times = {0.0L, -0.0L, nan, inf, -inf};
      const long double reach = 1e9L * period;
      for (long double edge : {reach, -reach}) {
        long double up = edge, down = edge;
        for (int k = 0; k < 4; ++k) {
          times.push_back(up = std::nextafter(up, inf));
          times.push_back(down = std::nextafter(down, -inf));
        }
        times.push_back(edge);
      }
      for (int k = 0; k < 400; ++k) {
        // An edge a few units in the last place from a sample boundary (or half way between
        // two), counted from a large offset that the trace start takes away again.
        const long double offset = k % 2 ? 0.0L : std::ldexp(unit(random), int(k % 40));
        long double t = offset + (points(random) + (k % 3 == 0 ? 0.5L : 0.0L)) * period;
        for (int u = int(k % 7) - 3; u != 0; u += u > 0 ? -1 : 1)
          t = std::nextafter(t, u > 0 ? inf : -inf);
        times.push_back(t - offset);
      }
      for (long double T : times) {
        ASSERT_TRUE(SameDouble(scale.ShapeEnd(T, period), old.ShapeEnd(T)))
            << double(period) << " " << double(T);
        ASSERT_EQ(T < scale.gapBound, old.ClearlyShorter(T)) << double(period) << " " << gap;
      }
      // Stretches right at the gap's bound.
      long double near = (long double)gap * period, below = near, above = near;
      for (int k = 0; k < 64; ++k) {
        below = std::nextafter(below, -inf);
        above = std::nextafter(above, inf);
        for (long double delta : {below, above})
          ASSERT_EQ(delta < scale.gapBound, old.ClearlyShorter(delta))
              << double(period) << " " << gap;
      }
    }
}

// The sample period and the minimum gap are public: set directly between two sequences, the
// next events use the new ones as if they had been set through the setters.
TEST(AWGEngine, APeriodOrGapSetDirectlyTakesEffectAtTheNextEvent) {
  struct SResult {
    std::vector<float> samples;
    std::size_t blocks;
    int32_t repeats;
  };
  auto render = [](bool direct) {
    SAWGEngine e;
    Configure(e, {SAWGChannel::kAnalog}, 16, 0x0fffffff);
    for (int round = 0; round < 2; ++round) {
      if (round == 1 && direct) {
        e.samplePeriod = 2 * kDt;
        e.minimumGap = 100;
      } else if (round == 1) {
        e.SetSampleTime(2 * kDt);
        e.SetBlockParameters(16, 16, 100);
      }
      e.Reset();
      e.BeginSequence(0);
      e.AddEvent(0, 10 * kDt, Idle());
      e.AddEvent(0, 40 * kDt, Square(1.0));
      e.AddEvent(0, 400 * kDt, Idle());
      e.AddEvent(0, 420 * kDt, Square(1.0));
      e.EndSequence(0);
    }
    const float *I = e.GetChannelData(0, false);
    return SResult{std::vector<float>(I, I + 1000), e.Blocks(0)->size(),
                   e.Blocks(0)->size() > 1 ? (*e.Blocks(0))[1].repeats : 0};
  };
  const SResult direct = render(true), set = render(false);
  EXPECT_EQ(direct.samples, set.samples);
  EXPECT_EQ(direct.blocks, set.blocks);
  EXPECT_EQ(direct.repeats, set.repeats);
  EXPECT_GT(direct.blocks, 1u); // the new gap compressed the long stretch
  // The pulse from 10 to 40 ns lies on points 5 to 19 at 2 ns.
  EXPECT_FLOAT_EQ(direct.samples[4], 0.25f);
  EXPECT_FLOAT_EQ(direct.samples[5], 1.25f);
  EXPECT_FLOAT_EQ(direct.samples[19], 1.25f);
  EXPECT_FLOAT_EQ(direct.samples[20], 0.25f);
}

// The double estimate of the stretch since the last event only ever clears a stretch that is
// below the bound in extended precision too: pairs of times behind large offsets, a few units
// in the last place either side of the bound, tiny and huge magnitudes. Stretches well inside
// the bound are cleared, so the extended measure is the exception.
TEST(AWGEngine, DoubleStretchEstimateClearsOnlyWhatTheExtendedOneClears) {
  std::mt19937_64 random(3200);
  std::uniform_real_distribution<long double> unit(0.0L, 1.0L);
  const long double inf = std::numeric_limits<long double>::infinity();
  int cleared = 0, cases = 0;
  for (long double period : {1e-9L, 2.5e-10L, 3.3e-9L})
    for (int32_t gap : {0x0fffffff, 100, 1}) {
      const SAWGEventScale scale = SAWGEventScale::For(period, gap);
      ASSERT_LE((long double)scale.gapBoundBelow, scale.gapBound);
      for (int k = 0; k < 3000; ++k) {
        const int magnitude = int(k % 60) - 40; // offsets from 2^-40 to 2^19 seconds
        const long double a = std::ldexp(unit(random), magnitude) * (k % 5 == 0 ? -1 : 1);
        // A stretch at the bound give or take a few units in the last place, or anywhere below.
        long double stretch = k % 2 ? scale.gapBound : scale.gapBound * unit(random);
        for (int u = int(k % 9) - 4; u != 0; u += u > 0 ? -1 : 1)
          stretch = std::nextafter(stretch, u > 0 ? inf : -inf);
        const long double b = a + stretch;
        const bool surely = SAWGEventScale::SurelyBelow(double(b), double(a), scale.gapBoundBelow);
        if (surely) {
          ASSERT_LT(b - a, scale.gapBound) << double(a) << " " << double(stretch);
        }
        cleared += surely;
        ++cases;
      }
    }
  EXPECT_GT(cleared, cases / 3);
  // Infinities, NaNs and the magnitudes beyond a double are never cleared by the estimate.
  const long double huge = std::ldexp(1.0L, 1100);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto [b, a] : {std::pair{double(huge), 0.0}, std::pair{0.0, -double(huge)},
                      std::pair{nan, 0.0}, std::pair{0.0, nan}})
    EXPECT_FALSE(SAWGEventScale::SurelyBelow(b, a, 1.0)) << b << " " << a;
  // Without a usable gap nothing is below the bound.
  EXPECT_FALSE(SAWGEventScale::SurelyBelow(1.0, 1.0, SAWGEventScale::For(1e-9L, 0).gapBoundBelow));
}
