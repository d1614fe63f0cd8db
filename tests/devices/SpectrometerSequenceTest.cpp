// Pulse commands into channel events, and the check, merge and programming of a sequence into
// the devices' outputs.
#include "core/CVException.h"
#include "core/MessageIds.h"
#include "devices/DeviceTimeBase.h"
#include "tests/devices/PulseFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<long double> Times(const SVirtChannel &c) {
  std::vector<long double> t;
  for (const auto &e : c.Events)
    t.push_back(e.Time);
  return t;
}
std::vector<int32_t> States(const SVirtChannel &c) {
  std::vector<int32_t> s;
  for (const auto &e : c.Events)
    s.push_back(e.StateOf());
  return s;
}

// A spectrometer with the given device in place 1 and its outputs bound to the channels.
struct Bench {
  SDeviceTimeScale scale{0.001};
  ThreadLog log;
  SSpectrometer s;
  OutputDevice *dev = nullptr;
  RecordingPoster poster;

  Bench() {
    auto d = std::make_unique<OutputDevice>("Pulser", 4);
    dev = d.get();
    d->SetSpecImage(&s);
    d->Index = 1;
    s.Devices.push_back(std::move(d));
    s.SetSequencePoster(&poster);
  }
  ~Bench() { s.SetSequencePoster(nullptr); }
  void Bind(SVirtChannel &c, const std::string &output) {
    c.HardChannelText = output + "@Pulser";
  }
  void BindAll() { s.BindPulseOutputs(); }
};

} // namespace

TEST(SpectrometerSequence, AddPulseCommandPlacesEventsByPatternAndChannelKind) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  struct Case {
    const char *what;
    std::vector<SPattern> patterns;
    std::vector<int32_t> states;
    // Expected (channel index of the only pattern, times, states).
    std::vector<std::vector<long double>> times;
    std::vector<std::vector<int32_t>> edges;
  };
  const long double t = 1e-6L, L = 2e-7L;
  // A pattern with its offset and tail, timed relative to the command or not.
  auto relative = [](SPattern p, bool movable, double offset, double tail) {
    p.Movable = movable;
    p.Offset = offset;
    p.Tail = tail;
    return p;
  };
  const std::vector<Case> cases = {
      {"type-1 state 5 switches channels 0 and 2",
       {MakePattern("b", ptBitwise,
                    {MakeChannel(ckExact), MakeChannel(ckExact), MakeChannel(ckExact)})},
       {5},
       {{t, t + L}, {}, {t, t + L}},
       {{sbUp, sbDown}, {}, {sbUp, sbDown}}},
      {"kind 6 with lead 0 ends 1 ns later",
       {MakePattern("f", ptStateTable, {MakeChannel(ckFlexUp)})},
       {0},
       {{t, t + 1e-9L}},
       {{sbUp, sbFlexEnd}}},
      {"kind 6 with a length of its own",
       {MakePattern("f", ptStateTable, {MakeChannel(ckFlexUp, 5e-9L)})},
       {0},
       {{t, t + 5e-9L}},
       {{sbUp, sbFlexEnd}}},
      {"potential: on, then don't care at the end",
       {MakePattern("v", ptStateTable, {MakeChannel(ckPotential)})},
       {0},
       {{t, t + L}},
       {{sbUp, sbDontCare}}},
      {"up with a length: a pulse from the start",
       {MakePattern("u", ptStateTable, {MakeChannel(ckUp, 3e-8L)})},
       {0},
       {{t, t + 3e-8L}},
       {{sbUp, sbDown}}},
      {"down with a length: a pulse up to the start",
       {MakePattern("d", ptStateTable, {MakeChannel(ckDown, 3e-8L)})},
       {0},
       {{t - 3e-8L, t}},
       {{sbUp, sbDown}}},
      {"space: no change at the end, whatever the state",
       {MakePattern("s", ptStateTable, {MakeChannel(ckSpace)})},
       {0},
       {{t + L}},
       {{sbNoChange}}},
      {"relative timing: a pulse moved by the offset and lengthened by the tail",
       {relative(MakePattern("r", ptStateTable, {MakeChannel(ckExact)}), true, 3e-8, 5e-8)},
       {0},
       {{t + 3e-8L, t + 3e-8L + L + 5e-8L}},
       {{sbUp, sbDown}}},
      {"relative timing: a potential set early, its end moved by offset and tail",
       {relative(MakePattern("r", ptStateTable, {MakeChannel(ckPotential)}), true, -2e-8, 4e-8)},
       {0},
       {{t - 2e-8L, t - 2e-8L + L + 4e-8L}},
       {{sbUp, sbDontCare}}},
      {"relative timing: a space at the moved end",
       {relative(MakePattern("r", ptStateTable, {MakeChannel(ckSpace)}), true, 1e-8, 2e-8)},
       {0},
       {{t + 1e-8L + L + 2e-8L}},
       {{sbNoChange}}},
      {"without the relative-timing flag offset and tail are not used",
       {relative(MakePattern("r", ptStateTable, {MakeChannel(ckExact)}), false, 3e-8, 5e-8)},
       {0},
       {{t, t + L}},
       {{sbUp, sbDown}}},
      {"disabled pattern adds nothing",
       {MakePattern("x", ptDisabled, {MakeChannel(ckExact)})},
       {0},
       {{}},
       {{}}},
  };
  for (const auto &c : cases) {
    SSpectrometer s;
    const int cmd = AddCommand(s, "c", c.patterns);
    ASSERT_TRUE(s.AddPulseCommand(0, cmd, t, L, c.states.data(),
                                  static_cast<int32_t>(c.states.size())))
        << c.what;
    for (std::size_t k = 0; k < c.times.size(); ++k) {
      const SVirtChannel &ch = ChannelOf(s, cmd, 0, static_cast<int>(k));
      ASSERT_EQ(ch.Events.size(), c.times[k].size()) << c.what << " channel " << k;
      for (std::size_t i = 0; i < ch.Events.size(); ++i)
        EXPECT_NEAR(static_cast<double>(ch.Events[i].Time), static_cast<double>(c.times[k][i]),
                    1e-18)
            << c.what;
      EXPECT_EQ(States(ch), c.edges[k]) << c.what;
    }
  }
}

TEST(SpectrometerSequence, BaseCommandsArePlacedInnermostFirstAndCyclesRefused) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  const int a = AddPlainCommand(s, "a");
  const int b = AddCommand(s, "b", {MakePattern("p", ptStateTable, {MakeChannel(ckExact)})}, "a");
  const int c = AddCommand(s, "c", {MakePattern("p", ptStateTable, {MakeChannel(ckExact)})}, "b");
  ASSERT_TRUE(s.AddPulseCommand(0, c, 0, 1e-7L, nullptr, 0));
  for (int k : {a, b, c})
    EXPECT_EQ(ChannelOf(s, k).Events.size(), 2u) << k;
  // The order of placing shows in the echo lines: innermost base first.
  std::vector<std::string> echoes;
  for (const auto &line : log.Lines())
    if (line.find(", (0) 100ns, at 0ns") != std::string::npos)
      echoes.push_back(line);
  EXPECT_EQ(echoes, (std::vector<std::string>{"Spectrometer: a, (0) 100ns, at 0ns",
                                              "Spectrometer: b, (0) 100ns, at 0ns",
                                              "Spectrometer: c, (0) 100ns, at 0ns"}));
  s.Commands.clear();
  AddCommand(s, "x", {MakePattern("p", ptStateTable, {MakeChannel(ckExact)})}, "y");
  AddCommand(s, "y", {MakePattern("p", ptStateTable, {MakeChannel(ckExact)})}, "x");
  EXPECT_FALSE(s.AddPulseCommand(0, 0, 0, 1e-7L, nullptr, 0));
  EXPECT_TRUE(log.Has("Spectrometer: Pulse command 'x': its base commands lead back to "
                      "themselves."));
  EXPECT_TRUE(ChannelOf(s, 0).Events.empty());
}

TEST(SpectrometerSequence, AddPulseCommandRefusals) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  const int cmd = AddCommand(
      s, "c", {MakePattern("p", ptStateTable, {MakeChannel(ckExact, 0, 0, 2)}, 2)});
  EXPECT_FALSE(s.AddPulseCommand(0, 7, 0, 1e-7L, nullptr, 0));
  EXPECT_TRUE(log.Has("Spectrometer: Incorrect pulse command 7."));
  // A negative state (a pattern the program no longer finds) is a state beyond the count.
  const int32_t negative = -1;
  EXPECT_FALSE(s.AddPulseCommand(0, cmd, 0, 1e-7L, &negative, 1));
  EXPECT_TRUE(log.Has("Spectrometer: state -1 does not exist in command 'c', pattern 'p'"));
  // Beyond the count of a pattern with state bits: refused; without any: simply off.
  const int32_t beyond = 2;
  EXPECT_FALSE(s.AddPulseCommand(0, cmd, 0, 1e-7L, &beyond, 1));
  ChannelOf(s, cmd).States.assign(2, false);
  EXPECT_TRUE(s.AddPulseCommand(0, cmd, 0, 1e-7L, &beyond, 1));
  EXPECT_TRUE(ChannelOf(s, cmd).Events.empty());
}

TEST(SpectrometerSequence, UpDownAlternatesAndBeginSequenceResetsTheLevel) {
  SDeviceTimeScale scale(0.001);
  SSpectrometer s;
  const int cmd = AddPlainCommand(s, "t", ckUpDown);
  ASSERT_TRUE(s.AddPulseCommand(0, cmd, 1e-6L, 0, nullptr, 0));
  ASSERT_TRUE(s.AddPulseCommand(0, cmd, 2e-6L, 0, nullptr, 0));
  EXPECT_EQ(States(ChannelOf(s, cmd)), (std::vector<int32_t>{sbUp, sbDown}));
  ASSERT_TRUE(s.AddPulseCommand(0, cmd, 3e-6L, 0, nullptr, 0));
  s.AddSequenceEvent(-2003, 0, 0);
  // A run's start keeps everything; a changed program starts the next sequence afresh.
  s.BeginSequence(-1000, 0, true);
  EXPECT_EQ(ChannelOf(s, cmd).Events.size(), 3u);
  EXPECT_EQ(s.ChannelEvents.size(), 1u);
  s.BeginSequence(0, 0, true);
  EXPECT_TRUE(ChannelOf(s, cmd).Events.empty());
  EXPECT_TRUE(s.ChannelEvents.empty());
  ASSERT_TRUE(s.AddPulseCommand(0, cmd, 1e-6L, 0, nullptr, 0));
  EXPECT_EQ(States(ChannelOf(s, cmd)), (std::vector<int32_t>{sbUp}));
}

TEST(SpectrometerSequence, SpanShiftsTheSequenceToZeroWithItsSpecialEvents) {
  SDeviceTimeScale scale(0.001);
  SSpectrometer s;
  const int a = AddPlainCommand(s, "a");
  const int b = AddPlainCommand(s, "b");
  EXPECT_EQ(s.SequenceSpan(), 0); // no events: nothing moves
  ASSERT_TRUE(s.AddPulseCommand(0, a, 2e-6L, 1e-6L, nullptr, 0));
  ASSERT_TRUE(s.AddPulseCommand(0, b, 5e-6L, 1e-6L, nullptr, 0));
  s.AddSequenceEvent(-2003, 3e-6L, 0);
  EXPECT_NEAR(static_cast<double>(s.SequenceSpan()), 4e-6, 1e-18);
  EXPECT_NEAR(static_cast<double>(Times(ChannelOf(s, a))[0]), 0, 1e-18);
  EXPECT_NEAR(static_cast<double>(Times(ChannelOf(s, b))[1]), 4e-6, 1e-18);
  ASSERT_EQ(s.ChannelEvents.size(), 1u);
  EXPECT_NEAR(static_cast<double>(s.ChannelEvents[0].Time), 1e-6, 1e-18);
  EXPECT_EQ(static_cast<uint32_t>(s.ChannelEvents[0].State), ceSpecial);
  EXPECT_EQ(s.ChannelEvents[0].Tag, -2003);
}

TEST(SpectrometerSequence, CheckSequencesProgramsMergedEventsInTimeOrder) {
  Bench b;
  const int a = AddPlainCommand(b.s, "a");
  const int c = AddPlainCommand(b.s, "c");
  b.Bind(ChannelOf(b.s, a), "o0");
  b.Bind(ChannelOf(b.s, c), "o1");
  ChannelOf(b.s, c).Flags = 1; // inverted output
  b.BindAll();
  b.s.SetDeviceValue(-2, -7, 1e-3, 0, nullptr);
  b.s.SetSequenceReportMode(2);
  b.s.BeginSequence(0, 0, true);
  ASSERT_TRUE(b.s.AddPulseCommand(0, c, 1e-6L, 1e-6L, nullptr, 0));
  ASSERT_TRUE(b.s.AddPulseCommand(0, a, 0, 5e-7L, nullptr, 0));
  b.s.AddSequenceEvent(-2003, 2.5e-7L, 0);
  b.s.CheckSequences(0, 0, true, true, nullptr);
  ASSERT_EQ(b.dev->edges.size(), 5u);
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, SDevice::etOn}, {-1, -1}, {0, SDevice::etOff}, {1, SDevice::etOff}, {1, SDevice::etOn}};
  EXPECT_EQ(b.dev->edges[1].code, -2003); // carried by the first collected channel
  EXPECT_EQ(b.dev->edges[1].output, 0);
  for (std::size_t i : {0u, 2u, 3u, 4u}) {
    EXPECT_EQ(b.dev->edges[i].output, expected[i].first) << i;
    EXPECT_EQ(b.dev->edges[i].edge, expected[i].second) << i;
  }
  EXPECT_EQ(b.dev->sendPrograms, 1);
  const auto posted = b.poster.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, tcpSequenceInfo);
  EXPECT_EQ(posted[0].mask, 0x10000);
  // With the program unchanged only the send-program step runs.
  b.dev->edges.clear();
  b.s.CheckSequences(0, 1, false, true, nullptr);
  EXPECT_TRUE(b.dev->edges.empty());
  EXPECT_EQ(b.dev->sendPrograms, 2);
  EXPECT_EQ(b.poster.Posted().size(), 1u);
}

TEST(SpectrometerSequence, FlexibleEndTakesTheNextEdgeOrStays) {
  Bench b;
  const int f = AddPlainCommand(b.s, "f", ckFlexUp, 1e-8L);
  const int a = AddPlainCommand(b.s, "a");
  b.Bind(ChannelOf(b.s, f), "o0");
  b.Bind(ChannelOf(b.s, a), "o1");
  b.BindAll();
  b.s.SetDeviceValue(-2, -7, 1e-3, 0, nullptr);
  ASSERT_TRUE(b.s.AddPulseCommand(0, f, 0, 0, nullptr, 0));
  ASSERT_TRUE(b.s.AddPulseCommand(0, a, 3e-8L, 1e-8L, nullptr, 0));
  b.s.CheckSequences(0, 0, true, false, nullptr);
  const auto &m = b.s.GetMergedEvents();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[1].StateOf(), sbDown);
  EXPECT_NEAR(static_cast<double>(m[1].Time), 3e-8, 1e-18); // moved to the next edge
  // The last one has nothing after it: it falls where it is.
  b.s.BeginSequence(0, 0, true);
  ASSERT_TRUE(b.s.AddPulseCommand(0, f, 0, 0, nullptr, 0));
  b.s.CheckSequences(0, 0, true, false, nullptr);
  ASSERT_EQ(b.s.GetMergedEvents().size(), 2u);
  EXPECT_EQ(b.s.GetMergedEvents()[1].StateOf(), sbDown);
  EXPECT_NEAR(static_cast<double>(b.s.GetMergedEvents()[1].Time), 1e-8, 1e-18);
}

TEST(SpectrometerSequence, InvalidSequencesArePostedBeforeTheyRaise) {
  struct Case {
    const char *what;
    int32_t answer;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"overlapping pulses", 1,
       "Channel 1@p@a: Sequence of events failure. The possible reason is an overlap of "
       "pulses."},
      {"no output takes the edge", -1, "EndOfProgram: 1@p@a: Error during pulse creation."},
      {"every output full", 0, "EndOfProgram: 1@p@a: Error during pulse creation."},
  };
  for (const auto &c : cases) {
    Bench b;
    const int a = AddPlainCommand(b.s, "a");
    b.Bind(ChannelOf(b.s, a), "o0");
    b.BindAll();
    b.s.SetDeviceValue(-2, -7, 1e-3, 0, nullptr);
    b.dev->answer = c.answer;
    ASSERT_TRUE(b.s.AddPulseCommand(0, a, 0, 1e-6L, nullptr, 0));
    if (c.answer == 1) { // a second pulse inside the first
      ASSERT_TRUE(b.s.AddPulseCommand(0, a, 5e-7L, 1e-6L, nullptr, 0));
    }
    try {
      b.s.CheckSequences(0, 0, true, true, nullptr);
      ADD_FAILURE() << c.what;
    } catch (const CVException &e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
    const auto posted = b.poster.Posted();
    ASSERT_EQ(posted.size(), 1u) << c.what;
    EXPECT_EQ(posted[0].type, tcpSequenceErrorInfo) << c.what;
    EXPECT_EQ(posted[0].mask, 0xFFFF) << c.what;
    EXPECT_EQ(posted[0].text, c.message) << c.what;
    EXPECT_EQ(b.dev->sendPrograms, 0) << c.what;
  }
}

TEST(SpectrometerSequence, LimitsAndSpecialEventsWithoutACarrier) {
  Bench b;
  const int a = AddPlainCommand(b.s, "a");
  b.Bind(ChannelOf(b.s, a), "o0");
  b.BindAll();
  ChannelOf(b.s, a).MaxLength = 1e-6L;
  b.s.SetDeviceValue(-2, -7, 1e-3, 0, nullptr);
  ASSERT_TRUE(b.s.AddPulseCommand(0, a, 0, 2e-6L, nullptr, 0));
  try {
    b.s.CheckSequences(0, 0, true, true, nullptr);
    ADD_FAILURE();
  } catch (const CVException &e) {
    EXPECT_EQ(std::string(e.what()).rfind("Sequence validation failed. ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(b.s.GetMergedEvents()[0].State & static_cast<int32_t>(ceTooLong));
  // Special events with no channel to carry them are dropped with a warning.
  b.s.BeginSequence(0, 0, true);
  b.s.AddSequenceEvent(-2003, 0, 0);
  b.s.CheckSequences(0, 0, true, true, nullptr);
  EXPECT_TRUE(b.s.GetMergedEvents().empty());
  EXPECT_EQ(b.log.Count("Spectrometer: 1 sequence event(s) dropped"), 1);
}

// The merged list is the stable time order of the collected channels' events, channel after
// channel, followed by the special events: ties keep that order, whatever the channel count,
// also with a time beyond the range of doubles in the list.
TEST(SpectrometerSequence, MergedEventsAreTheStableTimeOrderOfChannelsThenSpecialEvents) {
  for (int channels : {1, 2, 3, 5, 8})
    for (bool specials : {false, true})
      for (bool beyondDoubles : {false, true}) {
        Bench b;
        std::vector<int> commands;
        for (int k = 0; k < channels; ++k)
          commands.push_back(AddPlainCommand(b.s, "c" + std::to_string(k)));
        b.BindAll();
        b.s.BeginSequence(0, 0, true);
        // Pulses on a 10 ns grid, placed latest first, starting on one of three phases so that
        // channels share edge times; odd channels start earlier by less than a double resolves,
        // so that a later channel's event may come first.
        for (int k = 0; k < channels; ++k)
          for (int j = 5; j >= 0; --j)
            ASSERT_TRUE(b.s.AddPulseCommand(0, commands[std::size_t(k)],
                                            (4 * j + k % 3) * 1e-8L - (k % 2) * k * 1e-26L,
                                            1e-8L, nullptr, 0));
        if (specials)
          for (int j : {3, 0, 3, 7, 5}) // an odd count, so that some merges are of odd length
            b.s.AddSequenceEvent(-2003 + j % 2, j * 1e-8L, j);
        if (beyondDoubles) { // too long a pulse: the sequence fails its check after the merge
          ASSERT_TRUE(b.s.AddPulseCommand(0, commands.back(), 1e400L, 1e390L, nullptr, 0));
        }
        std::vector<SChannelEvent> expected;
        try {
          b.s.CheckSequences(0, 0, true, true, nullptr);
          EXPECT_FALSE(beyondDoubles);
        } catch (const CVException &) {
          EXPECT_TRUE(beyondDoubles);
        }
        for (int k = 0; k < channels; ++k) {
          const auto &events = ChannelOf(b.s, commands[std::size_t(k)]).Events;
          expected.insert(expected.end(), events.begin(), events.end());
        }
        std::vector<SChannelEvent> special = b.s.ChannelEvents;
        for (auto &e : special)
          e.Channel = &ChannelOf(b.s, commands[0]);
        expected.insert(expected.end(), special.begin(), special.end());
        std::stable_sort(expected.begin(), expected.end(),
                         [](const SChannelEvent &x, const SChannelEvent &y) {
                           return x.Time < y.Time;
                         });
        const std::string where = std::to_string(channels) + (specials ? " with" : " without") +
                                  (beyondDoubles ? " beyond doubles" : "");
        const auto &merged = b.s.GetMergedEvents();
        ASSERT_EQ(merged.size(), expected.size()) << where;
        for (std::size_t i = 0; i < merged.size(); ++i) {
          EXPECT_EQ(merged[i].Time, expected[i].Time) << where << " " << i;
          EXPECT_EQ(merged[i].State, expected[i].State) << where << " " << i;
          EXPECT_EQ(merged[i].Tag, expected[i].Tag) << where << " " << i;
          EXPECT_EQ(merged[i].Channel, expected[i].Channel) << where << " " << i;
        }
      }
}
