// A run seen from the main window: the in-process engine on examples/xband.cfg runs
// examples/fieldsweep.exp, started with the window's Run action through its own client; view
// port 0 is switched to the run, its trace changes from tick to tick while points arrive, and
// the last update is what the plot draws.
#include "tests/gui/shell/SaveFixture.h"

#include "engine/Daemon.h"

#include <gtest/gtest.h>

#include <string>

using savetest::Look;
using savetest::STraceLook;

TEST(MainWindowRunThreaded, AFieldSweepDrawsInViewPortZeroUntilTheRunEnds) {
  SMainWindowHarness h;
  ASSERT_TRUE(savetest::LoadFieldSweep(h));
  TFormCorvane &w = *h.Window;
  ASSERT_EQ(w.ViewPorts.size(), 1u);
  auto *view = dynamic_cast<TFrameView *>(w.ViewPorts[0].get());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(h.PumpUntil([&] { return w.ActionRun->Enabled() && w.ActionRun->Visible(); }, 10000))
      << "the example is not ready to run";
  w.ActionRun->Execute();
  ASSERT_TRUE(h.PumpUntil([&] { return w.DaemonImage.GetState() == SDaemon::dsRun; }, 20000));
  EXPECT_EQ(view->ViewMode(), TFrameView::vmRun);
  EXPECT_GT(view->TraceCount(), 0) << "the run's stream is shown in view port 0";

  // Every tick while the run lasts: how often the drawn trace changed.
  int changes = 0;
  STraceLook last;
  const bool ended = h.PumpUntil(
      [&] {
        const STraceLook now = Look(*view);
        if (!(now == last)) {
          ++changes;
          last = now;
        }
        return w.DaemonImage.GetState() <= SDaemon::dsIdle;
      },
      180000);
  ASSERT_TRUE(ended) << "the run did not end";
  EXPECT_GE(changes, 2) << "the trace changed on successive ticks";
  // The updates the engine sends after the end arrive on the next ticks.
  h.PumpUntil([] { return false; }, 1000);
  ASSERT_GT(view->TraceCount(), 0);
  const SPlotTrace &trace = view->Trace(0);
  EXPECT_TRUE(view->Trace(0).HasData);
  EXPECT_GE(trace.count, 256u) << "every point of the sweep";
  ASSERT_GT(view->Plot()->TraceCount(), 0);
  const SPlotTrace &drawn = view->Plot()->GetData(0);
  EXPECT_EQ(drawn.count, trace.count);
  EXPECT_EQ(drawn.y, trace.y) << "the plot draws the last update's arrays";
}
