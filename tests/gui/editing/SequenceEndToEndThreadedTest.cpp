// The sequence viewer end to end: the main window with its in-process engine on
// examples/xband.cfg runs examples/echo.exp; the viewer opened from its action subscribes to the
// engine's sequences, "+" asks the engine to report them, and the sequences the engine builds
// for the run show in the viewer with the configured channels in display order. A minimum
// delay above the closest spacing of two edges marks them.
#include "gui/editing/DisplaySequenceForm.h"

#include "components/MultyPanel.h"
#include "core/MessageIds.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "net/Server.h"
#include "tests/gui/shell/MainWindowHarness.h"
#include "tests/gui/shell/ShellInput.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using shelltest::Click;
using shelltest::TypeInto;

namespace {

class SequenceEndToEndThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(h.WaitConfiguration());
    h.Window->SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "echo.exp")});
    ASSERT_TRUE(h.PumpUntil([&] { return std::string(h.Window->Experiments[0]->GetName()) == "Two-pulse echo"; },
                            10000));
    h.Window->Show();
    QApplication::processEvents();
  }
  // Runs the experiment to its end in the engine.
  bool RunToTheEnd() {
    SServer &engine = *h.Window->Engine;
    h.Window->SendItems(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
    return h.PumpUntil([&] { return engine.Daemon->pointsDone.load() > 0 && engine.Daemon->IsIdle(); }, 120000);
  }
  SMainWindowHarness h;
};

} // namespace

TEST_F(SequenceEndToEndThreaded, TheSequencesOfARunShowInTheViewer) {
  TFormCorvane &w = *h.Window;
  h.ClearSent();
  ASSERT_TRUE(w.SequenceWindow->Enabled());
  w.SequenceWindow->Execute();
  TFormDisplaySequence *d = w.SequenceDisplay;
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(w.SequenceWindow->Checked());
  EXPECT_EQ(d->Parent(), w.MultyPanel);
  EXPECT_EQ(d->Tag(), 1050);
  EXPECT_EQ(d->Model().Dwell(), w.PulseConfig.DwellTime);
  // The subscription: every kind and the sequences, under the viewer's name.
  std::vector<SDecodedFrame> sent = h.Decoded();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Type, tcpPeerThreadConfig);
  EXPECT_EQ(sent[0].Find(0)->Int(), 0x1FFFF);
  EXPECT_EQ(sent[1].Find(2)->Bytes, "Sequence form");

  Click(d->Button1->Widget());
  ASSERT_TRUE(RunToTheEnd()) << "the run did not end";
  ASSERT_TRUE(h.PumpUntil([&] { return !d->Model().Channels.empty(); }, 20000)) << "no sequence reached the viewer";

  // The channels of xband.cfp the program drives (mw: the source and the digitizer's input;
  // echo: the signal), each once, in the display order.
  const auto &channels = d->Model().Channels;
  std::multiset<std::string> hard;
  for (const SVirtChannel &c : channels)
    hard.insert(c.HardChannelText);
  EXPECT_EQ(hard, (std::multiset<std::string>{"Det@Digitizer", "MW@Source", "signal@Digitizer"}));
  EXPECT_TRUE(std::is_sorted(channels.begin(), channels.end(),
                             [](const SVirtChannel &a, const SVirtChannel &b) { return CompareChannelNames(a, b); }));
  EXPECT_TRUE(d->Model().Marked.empty()) << "a minimum delay of one dwell marks nothing here";
  EXPECT_FALSE(d->memErrorMessage->Visible());

  // The closest two edges of different channels that are not simultaneous.
  struct SEdgeAt {
    long double time;
    std::size_t channel;
  };
  std::vector<SEdgeAt> edges;
  for (std::size_t i = 0; i < channels.size(); ++i)
    for (const SChannelEvent &e : channels[i].Events)
      edges.push_back({e.Time, i});
  std::sort(edges.begin(), edges.end(), [](const SEdgeAt &a, const SEdgeAt &b) { return a.time < b.time; });
  const long double dwell = d->Model().Dwell();
  long double gap = 1, first = 0;
  for (std::size_t k = 1; k < edges.size(); ++k) {
    const long double g = edges[k].time - edges[k - 1].time;
    if (g > dwell / 2 && g < gap) {
      gap = g;
      first = edges[k - 1].time;
    }
  }
  ASSERT_LT(gap, 100 * dwell) << "the echo has edges closer than the delay the edit allows";
  TypeInto(d->EditClashValue, QString::number(static_cast<double>((gap + dwell) * 1e9)) + " ns");
  ASSERT_FALSE(d->Model().Marked.empty());
  EXPECT_TRUE(d->Model().Clashes(first));
  EXPECT_TRUE(d->Model().Clashes(first + gap));
  bool anyClash = false;
  for (const auto &t : d->Model().Traces)
    anyClash = anyClash || t.Clash;
  EXPECT_TRUE(anyClash);

  // Unchecking the action closes the viewer and ends its subscription.
  h.ClearSent();
  const TComponentRef<TFormDisplaySequence> alive(d);
  w.SequenceWindow->Execute();
  EXPECT_FALSE(alive);
  EXPECT_EQ(w.SequenceDisplay, nullptr);
  EXPECT_FALSE(w.SequenceWindow->Checked());
  sent = h.Decoded();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Find(0)->Int(), 0xFFFF);
}
