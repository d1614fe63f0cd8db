// The arbitrary-waveform engine taking up the last sequence's rendering: over many sequences
// whose events move at random, an engine that resumes wherever the new steps begin like the
// old ones ends with the same samples, blocks and memory mark as one that renders every step.
#include "ppl/AWGEngine.h"

#include "platform/rtl/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr long double kDt = 1e-9L;

// One call of a sequence: an event, a new time offset (kind 1) or a new time origin (kind 2).
struct SStepCall {
  int kind = 0;
  int32_t channel = 0;
  long double time = 0;
  SPulseEventShape shape;
  bool operator==(const SStepCall &o) const {
    return kind == o.kind && channel == o.channel && time == o.time && shape == o.shape;
  }
};

struct SCase {
  const char *name;
  std::vector<int32_t> kinds;
  int32_t memory;
  int32_t gap;        // compression above this many idle points
  bool offsets;       // a trigger moves the time zero in some sequences
};

void Configure(SAWGEngine &e, const SCase &c) {
  for (std::size_t i = 0; i < c.kinds.size(); ++i)
    e.SetChannel(int32_t(i), c.kinds[i], c.kinds[i] == SAWGChannel::kMarker ? 0.0f : 0.125f);
  ASSERT_TRUE(e.AllocateMemory(c.memory, c.memory));
  e.SetBlockParameters(64, 64, c.gap);
  e.SetSampleTime(kDt);
  e.SetReservedSequences(3);
}

// Pulses on every channel, merged in time order; shapes square or none between.
std::vector<SStepCall> Pulses(std::mt19937 &random, const SCase &c, std::vector<long double> &starts) {
  std::vector<SStepCall> calls;
  for (std::size_t ch = 0; ch < c.kinds.size(); ++ch) {
    long double t = 0;
    for (std::size_t p = 0; p < starts.size() / c.kinds.size(); ++p) {
      const long double at = starts[ch * (starts.size() / c.kinds.size()) + p];
      t = std::max(t, at);
      SStepCall on, off;
      on.channel = off.channel = int32_t(ch);
      on.time = t;
      off.time = t + 7 * kDt + (p % 3) * kDt;
      off.shape.Kind = psSquare;
      off.shape.Pars[0] = 1.0 + 0.25 * double(ch);
      calls.push_back(on);
      calls.push_back(off);
      t = off.time + kDt;
    }
  }
  std::stable_sort(calls.begin(), calls.end(),
                   [](const SStepCall &a, const SStepCall &b) { return a.time < b.time; });
  (void)random;
  return calls;
}

void Give(SAWGEngine &e, const std::vector<SStepCall> &calls, std::size_t from) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    const SStepCall &s = calls[i];
    if (s.kind == 1)
      e.SetTimeOffset(s.time);
    else if (s.kind == 2)
      e.SetTimeOrigin(s.time);
    else
      e.AddEvent(s.channel, s.time, s.shape);
  }
}

void ExpectSameRendering(const SAWGEngine &a, const SAWGEngine &b, int point) {
  SCOPED_TRACE("point " + std::to_string(point));
  ASSERT_EQ(a.channels.size(), b.channels.size());
  for (std::size_t c = 0; c < a.channels.size(); ++c) {
    const SAWGChannel &x = a.channels[c], &y = b.channels[c];
    ASSERT_EQ(x.bufferSize, y.bufferSize);
    for (auto [p, q] : {std::pair{x.I.get(), y.I.get()}, std::pair{x.Q.get(), y.Q.get()}}) {
      ASSERT_EQ(p == nullptr, q == nullptr);
      if (p) {
        EXPECT_EQ(std::memcmp(p, q, sizeof(float) * std::size_t(x.bufferSize)), 0)
            << "channel " << c;
      }
    }
    EXPECT_EQ(x.position, y.position) << "channel " << c;
  }
  EXPECT_EQ(std::memcmp(a.MarkerData(), b.MarkerData(), std::size_t(a.markerArraySize)), 0);
  EXPECT_EQ(a.memoryMark, b.memoryMark);
  for (int32_t slot = 0; slot < 3; ++slot) {
    const auto *p = a.Blocks(slot), *q = b.Blocks(slot);
    ASSERT_EQ(p == nullptr, q == nullptr);
    if (!p)
      continue;
    ASSERT_EQ(p->size(), q->size()) << "slot " << slot;
    for (std::size_t k = 0; k < p->size(); ++k) {
      EXPECT_EQ((*p)[k].start, (*q)[k].start);
      EXPECT_EQ((*p)[k].length, (*q)[k].length);
      EXPECT_EQ((*p)[k].repeats, (*q)[k].repeats);
      EXPECT_EQ((*p)[k].offset, (*q)[k].offset);
    }
  }
}

class AWGEngineResume : public ::testing::TestWithParam<SCase> {};

TEST_P(AWGEngineResume, MatchesRenderingEveryStepOverRandomMoves) {
  const SCase &c = GetParam();
  SAWGEngine resumed, full;
  Configure(resumed, c);
  Configure(full, c);
  std::mt19937 random(11);
  const std::size_t pulsesPerChannel = 12;
  std::vector<long double> starts(pulsesPerChannel * c.kinds.size());
  for (std::size_t i = 0; i < starts.size(); ++i)
    starts[i] = (i % pulsesPerChannel) * 40 * kDt + (i / pulsesPerChannel) * 3 * kDt;
  std::vector<SStepCall> last;
  int took = 0, points = 120;
  for (int point = 0; point < points; ++point) {
    // A delay before one pulse of one channel moves the rest of that channel (at times far
    // beyond the compression gap); sometimes a trigger moves the zero.
    const std::size_t ch = random() % c.kinds.size();
    const std::size_t p = random() % pulsesPerChannel;
    const long double move = (long double)(int(random() % 41) - 20) * kDt * (random() % 5 == 0 ? 40 : 1);
    for (std::size_t q = p; q < pulsesPerChannel; ++q)
      starts[ch * pulsesPerChannel + q] = std::max(0.0L, starts[ch * pulsesPerChannel + q] + move);
    std::vector<SStepCall> calls = Pulses(random, c, starts);
    if (c.offsets && random() % 3 == 0) {
      SStepCall offset;
      offset.kind = 1;
      offset.time = calls[calls.size() / 2].time - 5 * kDt;
      calls.insert(calls.begin() + std::ptrdiff_t(calls.size() / 2), offset);
    }
    if (random() % 4 == 0) {
      SStepCall origin;
      origin.kind = 2;
      origin.time = 3 * kDt;
      calls.insert(calls.begin() + std::ptrdiff_t(random() % calls.size()), origin);
    }
    const int32_t slot = point % 3;
    for (SAWGEngine *e : {&resumed, &full}) {
      if (slot == 0) {
        e->Reset();
        for (int32_t g = 0; g < 3; ++g)
          e->AddGlobalSequence(g);
        e->ComputeUsedMemory();
      }
      e->BeginSequence(slot);
    }
    std::size_t kept = 0;
    while (kept < std::min(calls.size(), last.size()) && calls[kept] == last[kept])
      ++kept;
    if (resumed.Resume(kept))
      took += kept > 0;
    else
      kept = 0;
    std::string a, b;
    try {
      Give(resumed, calls, kept);
      resumed.EndSequence(slot);
    } catch (const Exception &x) {
      a = x.what();
    }
    try {
      Give(full, calls, 0);
      full.EndSequence(slot);
    } catch (const Exception &x) {
      b = x.what();
    }
    EXPECT_EQ(a, b) << "point " << point;
    ExpectSameRendering(resumed, full, point);
    if (HasFailure())
      return;
    last = calls;
  }
  // The comparison means something only when sequences were taken up.
  if (c.kinds.back() != SAWGChannel::kMarker) {
    EXPECT_GT(took, points / 5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AWGEngine, AWGEngineResume,
    ::testing::Values(
        SCase{"Analog", {SAWGChannel::kAnalog, SAWGChannel::kAnalog, SAWGChannel::kAnalog}, 6000,
              0x0fffffff, false},
        SCase{"IQAndTimeOffsets", {SAWGChannel::kAnalog, SAWGChannel::kIQ}, 6000, 0x0fffffff,
              true},
        SCase{"CompressedStretches", {SAWGChannel::kAnalog, SAWGChannel::kAnalog}, 6000, 150,
              false},
        SCase{"MemoryNearlyFull", {SAWGChannel::kAnalog, SAWGChannel::kAnalog}, 1900, 0x0fffffff,
              false},
        SCase{"MarkerChannel", {SAWGChannel::kAnalog, SAWGChannel::kMarker}, 6000, 0x0fffffff,
              false}),
    [](const ::testing::TestParamInfo<SCase> &info) { return std::string(info.param.name); });

TEST(AWGEngine, ResumeIsRefusedAfterTheEngineChanged) {
  SCase c{"", {SAWGChannel::kAnalog}, 2000, 0x0fffffff, false};
  SAWGEngine e;
  Configure(e, c);
  SPulseEventShape on;
  on.Kind = psSquare;
  on.Pars[0] = 1;
  auto sequence = [&] {
    e.BeginSequence(0);
  };
  auto steps = [&] {
    e.AddEvent(0, 10 * kDt, SPulseEventShape());
    e.AddEvent(0, 30 * kDt, on);
    e.EndSequence(0);
  };
  sequence();
  EXPECT_FALSE(e.Resume(1)); // nothing recorded yet
  steps();
  sequence();
  EXPECT_FALSE(e.Resume(3)); // more steps than were recorded
  EXPECT_TRUE(e.CanResume(2));
  e.SetSampleTime(2e-9L);
  EXPECT_FALSE(e.Resume(1));
  e.SetSampleTime(kDt);
  e.FillIdle(e.channels[0], 0, 5); // samples written outside a sequence
  EXPECT_FALSE(e.Resume(1));
  steps();
  sequence();
  ASSERT_TRUE(e.Resume(2));
  EXPECT_FALSE(e.Resume(2)); // once, and before any step
  e.EndSequence(0);
  EXPECT_FLOAT_EQ(e.GetChannelData(0, false)[20], 1.125f);
}

} // namespace
