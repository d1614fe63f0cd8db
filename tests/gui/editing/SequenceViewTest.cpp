// The sequence display's model without painting: receiving blocks, the delay check as a table,
// the zoom rule, the views and their mappings, and the inputs that leave nothing to divide by.
#include "gui/editing/SequenceView.h"

#include "SequenceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace seqview;
using seqtest::SequenceBuilder;

namespace {

constexpr long double ns = 1e-9L;

SSequenceModel Received(const SequenceBuilder &b, long double dwell, long double minDelay,
                        const std::string &text = "") {
  SSequenceModel m(dwell);
  m.MinDelay = minDelay;
  SSerialBlock block = b.Block(text);
  std::string error, failure;
  EXPECT_TRUE(m.Receive(block, error, failure)) << failure;
  m.CheckDelays();
  return m;
}

} // namespace

TEST(Sequence, DelayCheckTable) {
  struct Case {
    const char *what;
    long double minDelay;
    std::vector<std::pair<int, long double>> ups; // channel, start of a 100 ns pulse
    std::vector<long double> marked;
  } cases[] = {
      {"half a dwell marks nothing", 0.5 * ns, {{0, 0}, {1, 1 * ns}}, {}},
      {"no check at all", 0, {{0, 0}, {1, 1 * ns}}, {}},
      {"same time is not marked", 2 * ns, {{0, 0}, {1, 0}}, {}},
      {"one dwell apart, min two dwells", 2 * ns, {{0, 0}, {1, 1 * ns}}, {0, 1 * ns}},
      {"farther than the minimum", 2 * ns, {{0, 0}, {1, 5 * ns}}, {}},
      {"a chain of three marks each once", 3 * ns, {{0, 0}, {1, 1 * ns}, {2, 2 * ns}},
       {0, 1 * ns, 2 * ns}},
  };
  for (const Case &c : cases) {
    SequenceBuilder b;
    for (int i = 0; i < 3; ++i)
      b.Channel(std::to_string(i + 1) + "@p@mw", "ch" + std::to_string(i + 1) + "@DUMMY");
    for (const auto &[ch, t] : c.ups)
      b.Pulse(ch, t, t + 100 * ns);
    const SSequenceModel m = Received(b, 1 * ns, c.minDelay);
    std::vector<long double> marked(m.Marked.begin(), m.Marked.end());
    // The falling edges lie just as close; keep the rising ones for the table.
    std::erase_if(marked, [](long double t) { return t > 50e-9L; });
    ASSERT_EQ(marked.size(), c.marked.size()) << c.what;
    for (std::size_t i = 0; i < marked.size(); ++i)
      EXPECT_NEAR(static_cast<double>(marked[i]), static_cast<double>(c.marked[i]), 1e-15) << c.what;
    EXPECT_TRUE(std::is_sorted(m.Marked.begin(), m.Marked.end())) << c.what;
  }
}

TEST(Sequence, ClashesAreFoundByChannel) {
  SequenceBuilder b;
  b.Channel("1@p@mw", "ch1@DUMMY");
  b.Channel("2@p@mw", "ch2@DUMMY");
  b.Channel("3@p@mw", "ch3@DUMMY");
  b.Pulse(0, 0, 100 * ns);
  b.Pulse(1, 1 * ns, 50 * ns);
  b.Pulse(2, 300 * ns, 400 * ns);
  const SSequenceModel m = Received(b, 1 * ns, 2 * ns);
  EXPECT_TRUE(m.Traces[0].Clash);
  EXPECT_TRUE(m.Traces[1].Clash);
  EXPECT_FALSE(m.Traces[2].Clash);
  EXPECT_TRUE(m.Clashes(0.5 * ns));
  EXPECT_FALSE(m.Clashes(200 * ns));
  EXPECT_NEAR(static_cast<double>(m.EndTime), 400e-9, 1e-18);
}

TEST(Sequence, EachEventKnowsItsClash) {
  // Channels of uneven lengths with edges crowding each other: each event's flag is what the
  // search over the marked times says, and a channel's flag is any of its edges' flags.
  SequenceBuilder b;
  for (int i = 0; i < 5; ++i)
    b.Channel(std::to_string(i + 1) + "@p@mw", "ch" + std::to_string(i + 1) + "@DUMMY");
  for (int p = 0; p < 200; ++p) {
    const int ch = (p * 7) % 5 == 4 && p % 3 ? 0 : (p * 7) % 5;
    const long double t = p * 13 * ns - (p % 9 == 0 ? 12 * ns : 0);
    b.Pulse(ch, t, t + (p % 4 + 1) * ns);
  }
  b.Event(3, 500 * ns, static_cast<int32_t>(ceSpecial | 2)); // a marker among them
  const SSequenceModel m = Received(b, 1 * ns, 3 * ns);
  ASSERT_FALSE(m.Marked.empty());
  EXPECT_TRUE(std::is_sorted(m.Marked.begin(), m.Marked.end()));
  int flagged = 0;
  for (std::size_t i = 0; i < m.Channels.size(); ++i) {
    bool any = false;
    ASSERT_EQ(m.Traces[i].ClashAt.size(), m.Channels[i].Events.size());
    for (std::size_t k = 0; k < m.Channels[i].Events.size(); ++k) {
      const SChannelEvent &e = m.Channels[i].Events[k];
      EXPECT_EQ(m.Traces[i].ClashAt[k] != 0, m.Clashes(e.Time)) << i << " " << k;
      flagged += m.Traces[i].ClashAt[k];
      any = any || (m.Traces[i].ClashAt[k] && !(static_cast<uint32_t>(e.State) & ceSpecial));
    }
    EXPECT_EQ(m.Traces[i].Clash, any) << i;
  }
  EXPECT_GT(flagged, 0);
  // Without a check no event is flagged.
  const SSequenceModel off = Received(b, 1 * ns, 0.5 * ns);
  for (const SChannelTrace &t : off.Traces)
    EXPECT_EQ(std::count(t.ClashAt.begin(), t.ClashAt.end(), 1), 0);
}

TEST(Sequence, ChannelsInDisplayOrderAndLevels) {
  SequenceBuilder b;
  b.Channel("2@p@mw", "ch2@DUMMY", 1); // inverted
  b.Channel("1@p@mw", "ch1@DUMMY");
  b.Pulse(0, 10 * ns, 20 * ns);
  b.Event(1, 5 * ns, sbUp);
  b.Event(1, 8 * ns, sbUp); // rise while high
  b.Event(1, 9 * ns, sbDown);
  const SSequenceModel m = Received(b, 1 * ns, 1 * ns, "the error");
  ASSERT_EQ(m.Channels.size(), 2u);
  EXPECT_EQ(m.Channels[0].Name, "1@p@mw");
  EXPECT_EQ(m.Channels[1].Name, "2@p@mw");
  // The rise on a high channel is a sequence error of the channel.
  EXPECT_TRUE(m.Traces[0].Word & ceSeqError);
  EXPECT_EQ(m.Traces[0].HighBefore, (std::vector<uint8_t>{0, 1, 1, 0}));
  // The inverted channel starts high; its rise is drawn as a fall.
  EXPECT_EQ(m.Traces[1].HighBefore, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_FALSE(m.Traces[1].Word & ceSeqError);
}

TEST(Sequence, ZoomIsTheSameAtCreationAndByScrolling) {
  for (long double dwell : {1 * ns, 2 * ns}) {
    for (int position : {1, 2, 10}) {
      SSequenceModel created(dwell);
      created.SetResolution(position);
      SSequenceModel scrolled(dwell);
      scrolled.SetResolution(position + 5);
      scrolled.SetResolution(position);
      EXPECT_EQ(created.R, position * dwell);
      EXPECT_EQ(scrolled.R, created.R);
      EXPECT_NEAR(static_cast<double>(created.ViewFor(820).Span()),
                  static_cast<double>(80 * position * dwell), 1e-21);
    }
  }
  SSequenceModel zero(0);
  zero.SetResolution(4);
  EXPECT_EQ(zero.R, 4 * 2.5e-9L);
  EXPECT_GT(zero.ViewFor(500).Span(), 0);
}

TEST(Sequence, ViewsAndMappings) {
  SequenceBuilder b;
  b.Channel("1@p@mw", "ch1@DUMMY");
  b.Pulse(0, 100 * ns, 1000 * ns);
  SSequenceModel m = Received(b, 1 * ns, 1 * ns);
  m.SetResolution(1); // 1 ns per tenth of a pixel: 80 ns over 820 pixels
  m.SetOffsetPosition(19999);
  const SView v = m.ViewFor(820);
  EXPECT_NEAR(static_cast<double>(v.End), 1000e-9, 1e-15);
  EXPECT_NEAR(static_cast<double>(v.Start), 920e-9, 1e-15);
  const STimeAxis a = m.DiagramAxis(820, 40);
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ(a.X(v.Start), 50);
  EXPECT_EQ(a.X(v.End), 810);
  EXPECT_NEAR(static_cast<double>(a.TimeAt(50)), 920e-9, 1e-15);
  const STimeAxis line = m.TimeLineAxis(820);
  ASSERT_TRUE(line.Valid);
  EXPECT_EQ(line.X(1000 * ns), 810);
  EXPECT_EQ(line.X(0), 10);
  // Far outside the view the pixels stay clamped.
  m.SetResolution(1);
  EXPECT_EQ(m.DiagramAxis(820, 40).X(1e300L), 16777216);
  EXPECT_EQ(SSequenceModel::FirstAtOrAfter(m.Channels[0], 500 * ns), 1u);
  EXPECT_EQ(SSequenceModel::FirstAtOrAfter(m.Channels[0], 0), 0u);
}

TEST(Sequence, NothingToDivideBy) {
  SSequenceModel empty(1 * ns);
  EXPECT_EQ(empty.EndTime, 0);
  EXPECT_FALSE(empty.TimeLineAxis(500).Valid); // end time 0
  EXPECT_TRUE(empty.DiagramAxis(500, 30).Valid);
  EXPECT_FALSE(empty.DiagramAxis(10, 0).Valid);   // no room between the margins
  EXPECT_FALSE(empty.DiagramAxis(200, 180).Valid); // labels take it all
  SSequenceModel zeroDwell(0);
  zeroDwell.R = 0;
  EXPECT_FALSE(zeroDwell.DiagramAxis(500, 30).Valid); // a view that ends where it starts

  // The end time is the latest event also while the check marks nothing.
  SequenceBuilder b;
  b.Channel("1@p@mw", "ch1@DUMMY");
  b.Pulse(0, 10 * ns, 30 * ns);
  const SSequenceModel m = Received(b, 1 * ns, 0);
  EXPECT_NEAR(static_cast<double>(m.EndTime), 30e-9, 1e-18);
  EXPECT_TRUE(m.Marked.empty());
  // A huge zoom at a long dwell time stays finite.
  SSequenceModel big(1e-3L);
  big.SetResolution(2000);
  EXPECT_TRUE(big.DiagramAxis(1600, 40).Valid);
}

TEST(Sequence, ABlockThatFailsLeavesTheDisplayEmpty) {
  SequenceBuilder b;
  b.Channel("1@p@mw", "ch1@DUMMY");
  b.Pulse(0, 10 * ns, 30 * ns);
  SSequenceModel m = Received(b, 1 * ns, 2 * ns, "first");
  ASSERT_EQ(m.Channels.size(), 1u);
  SSerialBlock bad(0);
  std::vector<SSerialBlock> items;
  items.emplace_back(0, std::string("x")); // no channel count
  bad.Pack(items);
  std::string error = "x", failure;
  EXPECT_FALSE(m.Receive(bad, error, failure));
  EXPECT_FALSE(failure.empty());
  EXPECT_TRUE(m.Channels.empty());
  EXPECT_TRUE(m.Traces.empty());
  EXPECT_EQ(m.EndTime, 0);
  EXPECT_EQ(error, "");
}
