// The tuning window: the dip, its depth, frequency and Q from the sweeps the plug-in sends, the
// layouts, and every message the window sends, as item trees.
#include "engine/SweepPlugin.h"
#include "gui/views/DipForm.h"
#include "gui/views/InstrumentControls.h"
#include "options/OptionsStore.h"
#include "tests/gui/views/InstrumentFixture.h"
#include "tests/gui/views/LiveFeeder.h"
#include "tests/support/MatchesReference.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace instrtest;

namespace {

// Members are destroyed in reverse order, so spec and plugin, whose addresses the window is given,
// outlive it. The recorder sent would go before the window, which is why the window is not left to
// its own destructor.
class Dip : public ::testing::Test {
protected:
  void SetUp() override {
    FillBridge(spec);
    plugin.sweepDevice = "Frequency@RF";
    plugin.digitizerDevice1 = "In1@DP";
    plugin.centerSweep = 9.5e9;
    plugin.sweepWidth = 20e6;
    plugin.zoom = 1;
    plugin.traceLength = 512;
    // 100 is the first of three consecutive block ids, one per channel (100, 101, 102), and "dip"
    // is the name that the expected frames carry as text.
    window = std::make_unique<TFormDip>(nullptr, &options, 100, "Tuning", "dip");
    window->Sender = [this](STCPIPSerialBlock *m) { sent(m); };
    window->SetSpecImage(&spec, 1);
    window->SetPlugin(&plugin, true);
    window->Show();
    QApplication::processEvents();
  }
  // The window can still send while it is being destroyed, and its Sender writes to sent, so it
  // has to go while the recorder is alive.
  void TearDown() override { window.reset(); }
  // A sweep of channel k: y over the plug-in's window, as the engine sends it.
  bool Sweep(int k, const std::vector<double> &y) {
    // Each zoom step halves the window: a 20 MHz sweep is 20 MHz wide at zoom 1 and 5 MHz at zoom
    // 3. Tests must therefore set plugin.zoom before they call Sweep.
    const double wz = plugin.sweepWidth / std::pow(2.0, plugin.zoom - 1);
    // The width is divided by the number of points, not by one less, so the last point lies one
    // step short of the right edge. 20 MHz over 512 points gives 39062.5 Hz.
    const double step = y.empty() ? 0 : wz / double(y.size());
    // The result tells whether the window accepted the block, which is not the same as drawing it.
    return livefeed::Feed(*window, livefeed::Update(100 + k, 0, 256,
                                                    livefeed::Ramp(y.size(), plugin.centerSweep - 0.5 * wz, step), y));
  }
  // Items must be indented by four spaces, because they are compared as children of item 2. The
  // text has to match exactly, order included.
  std::string Settings(const std::string &items) const {
    return "frame 31 err 0 handle 0 tag 0\n  0 text 'dip'\n  1 text 'sweep_plugin'\n  2\n" + items;
  }

  SOptionsStore options;
  SSpecImage spec;
  SSweepPlugin plugin{nullptr, nullptr, "dip"};
  std::unique_ptr<TFormDip> window;
  SRecorder sent;
};

TEST_F(Dip, TheDipIsTheFirstMinimumAcrossTheZoomedWindow) {
  struct Case {
    const char *what;
    int zoom, n;
    std::vector<int> minima;
    double from, to, dip;
  } cases[] = {
      {"zoom 1: the dip at the middle point sits at the centre", 1, 512, {256}, 9.49e9, 9.51e9, 9.5e9},
      {"zoom 3: a quarter of the width", 3, 512, {0}, 9.4975e9, 9.5025e9, 9.4975e9},
      {"equal minima: the first", 1, 512, {100, 300}, 9.49e9, 9.51e9, 9.49e9 + 100 * 39062.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    plugin.zoom = c.zoom;
    std::vector<double> y(std::size_t(c.n), 1.0);
    // The rest of the trace is flat at 1.0, so the listed points alone are the minimum. With 100
    // and 300 both at -0.25 the readout has to name point 100.
    for (int m : c.minima)
      y[std::size_t(m)] = -0.25;
    ASSERT_TRUE(Sweep(0, y));
    const SPlotTrace &t = window->Trace(0);
    EXPECT_DOUBLE_EQ(t.dataBox.xFrom, c.from);
    EXPECT_DOUBLE_EQ(t.dataBox.xTo, c.to);
    EXPECT_DOUBLE_EQ(window->DipFrequency(), c.dip);
    EXPECT_EQ(window->eShowMin->Text(), "min= -0.250");
  }
  // This reads what the last case left behind: 9.49 GHz + 100 * 39062.5 Hz = 9.49390625 GHz.
  // Reordering the cases would break it.
  EXPECT_EQ(window->eShowMinFreq->Text(), "9.49390625 GHz");
}

TEST_F(Dip, QFromTheWidthAtTheLevel) {
  // A dip of -10 over points 240..271 of 512 over 20 MHz; the level -3 crosses at 239 and 272.
  std::vector<double> y(512, 0.0);
  // The small slope makes point 256 the single lowest one. With a flat bottom the first minimum
  // would be point 240 and the frequency used for Q would shift.
  for (int i = 240; i < 272; ++i)
    y[std::size_t(i)] = -10.0 + 0.01 * std::abs(i - 256);
  window->cbShowQ->SetChecked(true);
  window->eDipLevel->SetValue(-3);
  ASSERT_TRUE(Sweep(0, y));
  const double step = 39062.5, f = 9.49e9 + 256 * step;
  // The crossings are 33 steps apart, 1.2890625 MHz, and the dip is at 9.5 GHz, so the text should
  // show about 7369.7.
  EXPECT_EQ(window->eShowQ->Text(), instrument::Printf("Q= %6.1f", f / ((272 - 239) * step)));
  const double q = std::stod(window->eShowQ->Text().substr(3));
  // The dip itself is 32 points wide, which would give 7600. The tolerance is the gap between that
  // and the 33-step result, about 230, plus 0.1 for the rounding to one decimal.
  EXPECT_NEAR(q, f / (32 * step), f / (32 * step) - f / (33 * step) + 0.1) << "f0 over the crossings' distance";

  // The dip does not reach the level: right = left, no width.
  window->eDipLevel->SetValue(-20);
  ASSERT_TRUE(Sweep(0, y));
  EXPECT_EQ(window->eShowQ->Text(), "Error");
  window->cbShowQ->SetChecked(false);
  ASSERT_TRUE(Sweep(0, y));
  EXPECT_EQ(window->eShowQ->Text(), "------");
}

TEST_F(Dip, AnEmptyOrUnreadableSweepKeepsTheReadouts) {
  // A good sweep comes first so that the readouts hold real values; otherwise "unchanged" would
  // prove nothing.
  ASSERT_TRUE(Sweep(0, std::vector<double>(64, 2.0)));
  const std::string min = window->eShowMin->Text(), freq = window->eShowMinFreq->Text();
  SDataTransferRequest header(100, 256, 0);
  std::string empty;
  const double none = 0;
  // No points are written, but the two data pointers still refer to a real double rather than
  // null.
  ASSERT_TRUE(WritePlotTrace(empty, SCompressionParameters(), &none, &none, 0, header));
  EXPECT_TRUE(livefeed::Feed(*window, empty)) << "a sweep of no points";
  EXPECT_EQ(window->eShowMin->Text(), min);
  EXPECT_EQ(window->eShowMinFreq->Text(), freq);
  // The header is intact and the three bytes after it are no valid trace. The block still counts
  // as handled, since its id belongs to this window.
  EXPECT_TRUE(window->ProcessDataBlock(header, header.Record() + "cut", SDataTransferRequest::kRecordSize));
  EXPECT_EQ(window->eShowMin->Text(), min);
}

TEST_F(Dip, OnlyTheShownPlotsTakeTheirSweeps) {
  Click(window->btnIndependent2);
  EXPECT_EQ(window->PlotsShown(), 2);
  EXPECT_TRUE(window->Plot(1)->Visible());
  EXPECT_FALSE(window->Plot(2)->Visible());
  EXPECT_TRUE(Sweep(1, std::vector<double>(32, 1.0)));
  EXPECT_EQ(window->Trace(1).count, 32u);
  EXPECT_TRUE(Sweep(2, std::vector<double>(32, 1.0))) << "channel 3 is accepted";
  EXPECT_EQ(window->Trace(2).count, 0u) << "and not drawn";
  // Ids 103 here and 99 below lie just outside the window's range on either side, so both are
  // refused.
  EXPECT_FALSE(Sweep(3, std::vector<double>(32, 1.0)));
  EXPECT_FALSE(livefeed::Feed(*window, livefeed::Update(99, 0, 256, {0}, {0})));
}

TEST_F(Dip, LayoutsSplitTheGraphPanel) {
  const int h = window->pnlGraph->Height();
  Click(window->btnIndependent3);
  EXPECT_EQ(window->Plot(1)->Top(), h / 3);
  // The product is taken before the division, which matters for rounding: for a height of 101 this
  // gives 67, while twice h / 3 would give 66.
  EXPECT_EQ(window->Plot(2)->Top(), 2 * h / 3);
  // One pixel less than a third leaves a gap between neighbouring plots.
  EXPECT_EQ(window->Plot(2)->Height(), h / 3 - 1);
  Click(window->btnQuadrature);
  EXPECT_EQ(window->PlotsShown(), 1);
  EXPECT_EQ(window->Plot(0)->Height(), h);
  EXPECT_FALSE(window->Plot(1)->Visible());
  // A layout click is also a setting for the plug-in: item 24 is 1 for the three independent plots
  // and 0 for quadrature.
  EXPECT_EQ(sent.Tree(), Settings("    24 int 1\n") + Settings("    24 int 0\n"));
}

TEST_F(Dip, SweepSettingsFollowTheDipOnlyWhenZoomingIn) {
  struct Case {
    const char *what;
    bool follow;
    const char *zoom;
    std::string tree;
  } cases[] = {
      {"zoom in without Follow dip: the centre edit", false, "2", "    11 double 9500000000.0\n    18 int 2\n"},
      {"zoom in with Follow dip: the dip", true, "3", "    11 double 9490000000.0\n    18 int 3\n"},
      {"zoom out with Follow dip: the centre edit", true, "1", "    11 double 9500000000.0\n    18 int 1\n"},
  };
  // All points are equal, so the first one wins, at 9.5 GHz - 10 MHz = 9.49 GHz. That differs from
  // the centre edit, so each message shows which of the two was used.
  ASSERT_TRUE(Sweep(0, std::vector<double>(512, 0.0))); // dip at point 0
  // The cases share one window and the zoom edit goes 1, 2, 3, 1. The last is a zoom out only
  // because it follows a higher value.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sent.Clear();
    window->cbZoomToCenter->SetChecked(c.follow);
    Commit(window->eZoom, c.zoom);
    EXPECT_EQ(sent.Tree(), Settings(c.tree));
  }
}

TEST_F(Dip, SetToDipAndTheLogToggle) {
  Click(window->btnSetToDip); // before any sweep: the centre edit, not 0
  EXPECT_EQ(sent.Tree(), Settings("    11 double 9500000000.0\n    18 int 1\n"));
  ASSERT_TRUE(Sweep(0, std::vector<double>(512, 0.0)));
  sent.Clear();
  Click(window->btnSetToDip);
  EXPECT_EQ(sent.Tree(), Settings("    11 double 9490000000.0\n    18 int 1\n"));
  // The log button toggles the plug-in's reported flag, whatever the button shows.
  for (uint8_t flag : {uint8_t(0), uint8_t(1), uint8_t(1)}) {
    plugin.dBDisplay = flag;
    sent.Clear();
    Click(window->btnLogScale);
    EXPECT_EQ(sent.Tree(), Settings("    11 double 9500000000.0\n    18 int 1\n    22 int " +
                                    std::to_string(flag ? 0 : 1) + "\n"));
  }
  plugin.dBDisplay = 1;
  ASSERT_TRUE(Sweep(0, std::vector<double>(16, -30.0)));
  // In dB the y axis is fixed instead of fitted to the data: a flat trace at -30 still gets a
  // lower edge of -60.
  EXPECT_EQ(window->Trace(0).autoRange, 0);
  EXPECT_DOUBLE_EQ(window->Trace(0).dataBox.yFrom, -60);
}

TEST_F(Dip, StartStopAndCloseAddressThePluginAndItsThreeIds) {
  // One pair of items 6 and 9 per channel: the id runs from 100 to 102 and field 3 holds the
  // channel index from 0 to 2.
  const std::string subscribe =
      "frame 20 err 0 handle 0 tag 0\n"
      "  6 int 100\n  9\n    0 int 100\n    1 int 0\n    2 int 256\n    3 int 0\n    4 int 0\n"
      "    5 bytes 00000000000000000000000000000000\n    6 bytes 00000000000000000000000000000000\n    7 text 'dip'\n"
      "  6 int 101\n  9\n    0 int 101\n    1 int 0\n    2 int 256\n    3 int 1\n    4 int 0\n"
      "    5 bytes 00000000000000000000000000000000\n    6 bytes 00000000000000000000000000000000\n    7 text 'dip'\n"
      "  6 int 102\n  9\n    0 int 102\n    1 int 0\n    2 int 256\n    3 int 2\n    4 int 0\n"
      "    5 bytes 00000000000000000000000000000000\n    6 bytes 00000000000000000000000000000000\n    7 text 'dip'\n";
  const std::string cancel = "frame 20 err 0 handle 0 tag 0\n  7 int 100\n  7 int 101\n  7 int 102\n";
  const auto state = [](int s) {
    return "frame 25 err 0 handle 0 tag 0\n  0 int " + std::to_string(s) + "\n  1 text 'dip'\n";
  };
  plugin.state = SDaemon::dsIdle;
  Click(window->btnStart);
  EXPECT_EQ(sent.Tree(), state(6) + subscribe);
  // Clicking Start only sends a request, so the test changes the state itself and calls SetPlugin
  // to bring the buttons up to date.
  plugin.state = SDaemon::dsRun;
  window->SetPlugin(&plugin, true);
  EXPECT_TRUE(window->btnStart->Down());
  sent.Clear();
  Click(window->btnStop);
  EXPECT_EQ(sent.Tree(), state(4) + cancel);
  sent.Clear();
  Click(window->ButtonOk);
  // Closing asks the plug-in to stop but keeps the subscriptions. The window is only hidden, and
  // the cancel follows when it is destroyed.
  EXPECT_EQ(sent.Tree(), state(4));
  EXPECT_FALSE(window->Visible());
  sent.Clear();
  window.reset(); // destroyed while the plug-in runs
  EXPECT_EQ(sent.Tree(), state(4) + cancel);
}

TEST_F(Dip, TransferSendsEverySettingInItemOrder) {
  window->mBefore->SetText("a = 1;");
  window->mAfter->SetText("b = 2;");
  window->rbSweepDwellT->SetChecked(true);
  // The order is the one in which the window sends, not a numeric one: 11 follows 15, 21 precedes
  // 19 and 26 precedes 25.
  const std::string common =
      "    5 text 'Frequency@RF'\n    7 text ''\n    8 text 'In1@DP'\n    9 text ''\n    10 text ''\n"
      "    14 text ''\n    15 text ''\n    11 double 9500000000.0\n    12 double 20000000.0\n    16 int 1\n"
      "    17 int 0\n    18 int 1\n    21 int 512\n    19 double 0.001\n    20 double 0.001\n    23 int 0\n"
      "    26 int 250\n    25 int 0\n";
  window->SetAccessLevel(3);
  Click(window->BitBtn1);
  EXPECT_EQ(sent.Tree(), Settings(common + "    27 text 'a = 1;'\n    28 text 'b = 2;'\n"));
  // Below Expert the scripts stay home; an Observer sends nothing.
  sent.Clear();
  window->SetAccessLevel(2);
  window->pbPluginParsSaveClick(window->pbPluginParsSave);
  EXPECT_EQ(sent.Tree(), Settings(common));
  sent.Clear();
  window->SetAccessLevel(0);
  for (TControl *c : std::initializer_list<TControl *>{window->btnStart, window->btnStop, window->eCenterFrequency,
                                                       window->eZoom, window->btnSetToDip, window->btnLogScale,
                                                       window->btnBaseline, window->BitBtn1})
    EXPECT_FALSE(c->Enabled());
  // Calling the handlers directly bypasses the disabled controls, so this checks that the handlers
  // themselves refuse an Observer.
  window->pbPluginParsSaveClick(window->pbPluginParsSave);
  window->btnStartClick(window->btnStart);
  EXPECT_TRUE(sent.Sent.empty());
}

TEST_F(Dip, SetPluginFillsThePages) {
  plugin.monitorDevice = "In0@DP";
  plugin.sweepWidth = 40e6;
  plugin.zoom = 4;
  plugin.traceLength = 1024;
  plugin.acqMode = SSweepPlugin::amAveraged;
  plugin.monitorMode = 7; // no such entry
  plugin.transientTraceLength = 300;
  plugin.scriptStart = "x = 1;";
  plugin.baselineSubtraction = 1;
  // The fields were changed after the fixture's SetPlugin, so a second call is needed to carry
  // them into the controls.
  window->SetPlugin(&plugin, true);
  EXPECT_EQ(window->eCenterFrequency->Unit(), L"Hz");
  EXPECT_DOUBLE_EQ(window->eCenterFrequency->GetValue(), 9.5e9);
  EXPECT_DOUBLE_EQ(window->eSweepWidth->MaxValue(), 12e9);
  EXPECT_DOUBLE_EQ(window->eSweepWidth->MinValue(), -12e9);
  EXPECT_DOUBLE_EQ(window->eSweepWidth->GetValue(), 40e6);
  EXPECT_DOUBLE_EQ(window->eZoom->GetValue(), 4);
  EXPECT_DOUBLE_EQ(window->eNumberOfSteps->GetValue(), 1024);
  EXPECT_EQ(window->cbAcqMode->ItemIndex(), 1);
  // A mode with no matching entry leaves the list without a selection instead of picking a wrong
  // one.
  EXPECT_EQ(window->eMonitorMode->ItemIndex(), -1);
  EXPECT_DOUBLE_EQ(window->eTransientLength->GetValue(), 300);
  EXPECT_EQ(window->eMonitorDevice->Text(), "In0@DP");
  EXPECT_EQ(window->mBefore->Text(), "x = 1;");
  EXPECT_TRUE(window->btnBaseline->Down());
  EXPECT_EQ(window->Trace(0).yUnit, "mV") << "the unit of digitizer 1";
  EXPECT_DOUBLE_EQ(window->Plot(0)->GetMarker(0).x, 9.5e9);
  // Baseline: on switches it off, off asks for a new one.
  Click(window->btnBaseline);
  // The click before sent a request without touching the plug-in, so the flag is cleared by hand
  // to reach the other branch.
  plugin.baselineSubtraction = 0;
  Click(window->btnBaseline);
  EXPECT_EQ(sent.Tree(), Settings("    29 int 0\n") + Settings("    30 int 1\n"));
}

TEST_F(Dip, PictureOfThreeSweeps) {
  plugin.zoom = 2;
  window->SetPlugin(&plugin, true);
  window->cbShowQ->SetChecked(true);
  window->eDipLevel->SetValue(-3);
  // All three plots must be shown before the sweeps arrive, as a hidden plot accepts its sweep
  // without drawing it.
  Click(window->btnIndependent3);
  for (int k = 0; k < 3; ++k) {
    std::vector<double> y(400);
    for (std::size_t i = 0; i < y.size(); ++i) {
      const double d = (double(i) - 190.0 - 10.0 * k) / (12.0 + 4.0 * k);
      // Each trace is a Lorentzian dip 20 deep. From channel to channel it moves 10 points right,
      // its half width grows from 12 to 16 to 20 points and its base drops by 0.5, so the three
      // are easy to tell apart and all cross the level of -3.
      y[i] = -0.5 * k - 20.0 / (1.0 + d * d);
    }
    ASSERT_TRUE(Sweep(k, y));
  }
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(window->Widget()->grab().toImage(), "dip-three-sweeps", "tests/gui/views/data"));
}

} // namespace
