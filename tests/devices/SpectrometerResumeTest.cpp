// A sequence programmed again point after point with delays moving at random: a spectrometer
// whose simulated digitizer takes up the last program where the new one begins alike ends every
// point like one that is made to program everything (merged events, check results, edge
// records, rendered samples and blocks).
#include "core/CVException.h"
#include "devices/DeviceTimeBase.h"
#include "devices/DummyDeviceSc.h"
#include "tests/devices/PulseFixtures.h"
#include "tests/devices/SimulatedFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The digitizer, counting the calls it is given.
class CountingScope : public SDummyDeviceSc {
public:
  CountingScope(const std::string &name, SParameterFileLoader *file)
      : SDummyDeviceSc(name, file, nullptr) {}
  int32_t ProgramOutputs(int32_t code, int32_t output, long double time, int32_t edge,
                         const SPulseEventShape *shape) override {
    ++calls;
    return SDummyDeviceSc::ProgramOutputs(code, output, time, edge, shape);
  }
  long calls = 0;
};

constexpr int kOutputs = 6;

// A spectrometer with the digitizer in place 1: command "p" switches two patterns of two
// channels (outputs o0..o3), "q" one channel of the given kind on o4, "detect" the trace start;
// a repetition time of 2 us, one channel with a duty-cycle limit and one with a longest pulse
// that the program's pulses come close to.
struct SResumeBench {
  SDeviceTimeScale scale{0.001};
  ThreadLog log;
  MemoryConfig file;
  SSpectrometer s;
  CountingScope *scope = nullptr;

  explicit SResumeBench(int32_t kindOfQ) {
    log.SetPriority(mlWarning); // an echoed placement is always placed again
    for (int i = 0; i < kOutputs; ++i)
      file.Set("Scope", "ch" + std::to_string(i), "o" + std::to_string(i) + ", 100");
    auto d = std::make_unique<CountingScope>("Scope", &file);
    d->LoadParameters(&file);
    scope = d.get();
    d->SetSpecImage(&s);
    d->Index = 1;
    s.Devices.push_back(std::move(d));
    auto bind = [](SVirtChannel c, const std::string &output) {
      c.HardChannelText = output + "@Scope";
      return c;
    };
    AddCommand(s, "p",
               {MakePattern("a", ptStateTable,
                            {bind(MakeChannel(ckExact), "o0"), bind(MakeChannel(ckExact), "o1")}),
                MakePattern("b", ptStateTable,
                            {bind(MakeChannel(ckExact), "o2"), bind(MakeChannel(ckExact), "o3")})});
    AddCommand(s, "q", {MakePattern("a", ptStateTable, {bind(MakeChannel(kindOfQ, kindOfQ == ckUp ? 5e-9L : 0), "o4")})});
    AddCommand(s, "detect",
               {MakePattern("t", ptStateTable,
                            {bind(MakeChannel(ckExact, 10e-9L), "ScopeTrigger")})});
    ChannelOf(s, 0, 0, 1).DutyCycleLimit = 12;
    ChannelOf(s, 0, 1, 0).MaxLength = 13.5e-9L;
    s.SetDeviceValue(-2, -7, 2e-6, 0, nullptr);
    s.BindPulseOutputs();
  }
};

// One pulse of the program: command, delay before it, length.
struct SPlaced {
  int command;
  long double delay;
  long double length;
};

struct SOutcome {
  std::string error;
  std::vector<std::string> merged;
  std::vector<std::string> channels; // events and check results of every channel
};

SOutcome Point(SResumeBench &b, const std::vector<SPlaced> &program, int32_t slot, bool forget) {
  if (slot == 0) {
    b.s.BeginSequence(-1000, 0, true);
    b.s.BeginSequence(-1001, 0, true);
  }
  b.s.BeginSequence(0, slot, true);
  long double t = 0;
  for (const SPlaced &p : program) {
    t += p.delay;
    b.s.AddPulseCommand(0, p.command, t, p.length, nullptr, 0);
    t += p.length;
  }
  if (forget)
    b.s.BindPulseOutputs(); // new routing: everything is programmed again
  SOutcome o;
  try {
    b.s.CheckSequences(0, slot, true, false, nullptr);
  } catch (const CVException &e) {
    o.error = e.what();
  }
  char text[128];
  for (const SChannelEvent &e : b.s.GetMergedEvents()) {
    std::snprintf(text, sizeof text, "%.21Lg %d %d ", e.Time, e.State, e.Tag);
    o.merged.push_back(text + (e.Channel ? e.Channel->Name : std::string("-")));
  }
  for (const SPulseCommand &command : b.s.Commands)
    for (const SPattern &pattern : command.Patterns)
      for (const SVirtChannel &c : pattern.Channels) {
        std::snprintf(text, sizeof text, " duty %.17g longest %.21Lg ok %d flags %d:",
                      c.MeasuredDutyCycle, c.MeasuredLongest, int(c.Ok), c.CheckFlags);
        std::string line = c.Name + text;
        for (const SChannelEvent &e : c.Events) {
          std::snprintf(text, sizeof text, " %.21Lg/%d/%d", e.Time, e.State, e.Tag);
          line += text;
        }
        o.channels.push_back(line);
      }
  return o;
}

void ExpectSameDevice(CountingScope &a, CountingScope &b, int32_t slot) {
  for (int32_t o = 0; o < static_cast<int32_t>(a.Outputs.size()); ++o) {
    EXPECT_EQ(a.GetEdgeCount(o), b.GetEdgeCount(o)) << "output " << o;
    EXPECT_EQ(a.GetLastEdgeType(o), b.GetLastEdgeType(o)) << "output " << o;
  }
  SAWGEngine &x = a.Engine(), &y = b.Engine();
  ASSERT_EQ(x.channels.size(), y.channels.size());
  for (std::size_t c = 0; c < x.channels.size(); ++c) {
    ASSERT_EQ(x.channels[c].bufferSize, y.channels[c].bufferSize);
    if (x.channels[c].I) {
      EXPECT_EQ(std::memcmp(x.channels[c].I.get(), y.channels[c].I.get(),
                            sizeof(float) * std::size_t(x.channels[c].bufferSize)),
                0)
          << "engine channel " << c;
    }
  }
  EXPECT_EQ(x.memoryMark, y.memoryMark);
  const auto *p = x.Blocks(slot), *q = y.Blocks(slot);
  ASSERT_EQ(p == nullptr, q == nullptr);
  if (p) {
    ASSERT_EQ(p->size(), q->size());
    for (std::size_t k = 0; k < p->size(); ++k) {
      EXPECT_EQ((*p)[k].start, (*q)[k].start);
      EXPECT_EQ((*p)[k].length, (*q)[k].length);
      EXPECT_EQ((*p)[k].offset, (*q)[k].offset);
    }
  }
}

struct SResumeCase {
  const char *name;
  bool detect;   // a trace start after the first pulses
  bool overlaps; // some points place two pulses over each other
  int32_t kindOfQ = ckExact;
};

class SpectrometerSequenceResume : public ::testing::TestWithParam<SResumeCase> {};

TEST_P(SpectrometerSequenceResume, MatchesProgrammingEverythingOverRandomMoves) {
  const SResumeCase &c = GetParam();
  SResumeBench resumed(c.kindOfQ), full(c.kindOfQ);
  std::mt19937 random(3);
  std::vector<SPlaced> program;
  for (int i = 0; i < 24; ++i)
    program.push_back({i % 3 == 2 ? 1 : 0, 20e-9L, 10e-9L + (i % 4) * 1e-9L});
  if (c.detect)
    program.insert(program.begin() + 6, SPlaced{2, 5e-9L, 0});
  const int points = 90;
  int invalid = 0;
  for (int point = 0; point < points; ++point) {
    SCOPED_TRACE("point " + std::to_string(point));
    std::vector<SPlaced> placed = program;
    // The point repeats the last one, or one delay moves by whole and part nanoseconds (often
    // the last one, as in a sweep); now and then a pulse lands on the one before it.
    const int kind = int(random() % 6);
    if (kind > 0) {
      SPlaced &moved = program[kind < 3 ? program.size() - 1 : random() % program.size()];
      moved.delay = std::max(0.0L, moved.delay + (int(random() % 21) - 10) * 0.5e-9L);
    }
    placed = program;
    if (kind > 0 && random() % 3 == 0) { // and, for this point, a pulse's length near the longest allowed
      SPlaced &longer = placed[random() % placed.size()];
      if (longer.command != 2)
        longer.length = (20 + random() % 9) * 0.5e-9L;
    }
    if (c.overlaps && random() % 6 == 0) {
      SPlaced &p = placed[1 + random() % (placed.size() - 1)];
      if (p.command != 2)
        p.delay = -p.length / 2 - placed[0].length;
    }
    const int32_t slot = point % 3;
    const SOutcome a = Point(resumed, placed, slot, false);
    const SOutcome b = Point(full, placed, slot, true);
    EXPECT_EQ(a.error, b.error);
    invalid += !a.error.empty();
    EXPECT_EQ(a.merged, b.merged);
    EXPECT_EQ(a.channels, b.channels);
    ExpectSameDevice(*resumed.scope, *full.scope, slot);
    if (HasFailure())
      return;
  }
  EXPECT_LT(invalid, points / 4) << "the program should be valid at most points";
  // Without a trace start to move the rendering back, points were taken up (a random move
  // keeps about half of the program).
  if (!c.detect) {
    EXPECT_LT(resumed.scope->calls * 3, full.scope->calls * 2);
  }
}

INSTANTIATE_TEST_SUITE_P(SpectrometerSequence, SpectrometerSequenceResume,
                         ::testing::Values(SResumeCase{"Pulses", false, false},
                                           SResumeCase{"InvalidPoints", false, true},
                                           SResumeCase{"TraceStart", true, false},
                                           SResumeCase{"ConnectChannel", false, false, ckConnect},
                                           SResumeCase{"UpChannel", false, true, ckUp}),
                         [](const ::testing::TestParamInfo<SResumeCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
