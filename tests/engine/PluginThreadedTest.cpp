// The two plug-in daemons running on a small simulated instrument: the sweep in its three
// acquisition modes, refused trace lengths, a stop that sets the source back and tells the
// console, the null bridge's mode rule and counter channel, and plug-ins destroyed while their
// workers run.
#include "PluginTestSupport.h"

#include "core/CompressionParameters.h"
#include "core/PlotTrace.h"
#include "core/PlotTraceStream.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"
#include "streams/DataTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace plugintest;

namespace {

struct SReadTrace {
  bool ok = false;
  std::vector<double> x, y;
  SCompressionParameters params;
};

// What a client reads from a plug-in's answer to a trace request.
SReadTrace ReadAnswer(const std::string &bytes) {
  SReadTrace r;
  if (bytes.size() < kPlotTraceRecordSize)
    return r;
  std::string_view rest(bytes);
  rest.remove_prefix(kPlotTraceRecordSize);
  SPlotTraceWithAllocate trace;
  r.ok = ReadPlotTrace(rest, trace, r.params, false) && rest.empty();
  for (uint32_t i = 0; i < trace.count; ++i) {
    r.x.push_back(trace.x ? trace.x[i] : double(i));
    r.y.push_back(trace.y[i]);
  }
  return r;
}

std::string Answer(SDaemon &plugin, int32_t index) {
  SDataTransfer request;
  request.Kind = SDataTransferRequest::kindPlugin;
  request.Index = index;
  std::ostringstream out;
  plugin.WriteTransferData(request, out);
  return out.str();
}

// A sweep over the rig: source "Frequency@Source", digitizers X and Y, monitor Mon.
std::unique_ptr<SSweepPlugin> MakeSweep(Rig &rig, RecordingConsole &console, int32_t mode) {
  auto p = std::make_unique<SSweepPlugin>(&rig.spectrometer, nullptr, "dip");
  p->SetConsole(&console);
  p->sweepDevice = "Frequency@Source";
  p->digitizerDevice1 = "X@Det";
  p->digitizerDevice2 = "Y@Det";
  p->monitorDevice = "Mon@Det";
  p->centerSweep = 9.4e9;
  p->sweepWidth = 1e8;
  p->traceLength = 8;
  p->transientTraceLength = 16;
  p->acqMode = mode;
  p->sweepDwellTime = 0.001;
  p->scriptStart = "started = 1";
  p->scriptStop = "stopped = 1";
  rig.Property("Det", "X").Value = 0.3;
  rig.Property("Det", "Y").Value = 0.4;
  rig.Property("Det", "Mon").Value = 0.5;
  return p;
}

// Whether `wanted` appear in `lines` in this order (the console's outputs come between them).
bool InOrder(const std::vector<std::string> &lines, const std::vector<std::string> &wanted) {
  std::size_t at = 0;
  for (const auto &l : lines)
    if (at < wanted.size() && l == wanted[at])
      ++at;
  return at == wanted.size();
}

bool AllSteps(SSweepAcqEngine &engine, int32_t row, int32_t n, double want) {
  std::vector<double> v;
  if (!engine.CopyRow(row, v) || static_cast<int32_t>(v.size()) != n)
    return false;
  for (double x : v)
    if (std::fabs(x - want) > 1e-9)
      return false;
  return true;
}

} // namespace

TEST(SweepPluginThreaded, EachAcquisitionModeFillsRowsOfItsLength) {
  // Mode 0 stores one value per step, mode 1 the sum of n values, mode 2 a whole transient.
  struct Case {
    int32_t mode;
    int32_t n;
    double magnitude; // row 0: |(X, Y)|
    double monitor;   // row 3
  } cases[] = {{0, 8, 0.5, 0.5}, {1, 8, 8 * 0.5, 8 * 0.5}, {2, 16, 0.5, 0.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    Rig rig;
    RecordingConsole console;
    auto p = MakeSweep(rig, console, c.mode);
    EXPECT_FALSE(p->SetState(SDaemon::dsRun)); // a start answers false, as a stop does
    EXPECT_EQ(p->GetState(), SDaemon::dsRun);
    ASSERT_TRUE(WaitUntil([&] { return AllSteps(p->engine, 0, c.n, c.magnitude); })) << rig.log.All();
    EXPECT_TRUE(AllSteps(p->engine, 1, c.n, c.magnitude / 0.5 * 0.4));
    EXPECT_TRUE(AllSteps(p->engine, 3, c.n, c.monitor));
    EXPECT_EQ(p->SweepList().size(), 8u);
    EXPECT_EQ(p->AxisList().size(), static_cast<std::size_t>(c.n));

    // Row 0 against frequency: start and step of the axis, units "Hz" and "V".
    const SReadTrace t = ReadAnswer(Answer(*p, 0));
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.y.size(), static_cast<std::size_t>(c.n));
    const std::vector<double> axis = p->AxisList();
    EXPECT_DOUBLE_EQ(t.x.front(), axis.front());
    EXPECT_NEAR(t.x.back(), axis.back(), 1e-3);
    EXPECT_EQ(t.params.FirstText, "Hz");
    EXPECT_EQ(t.params.SecondText, "V");

    EXPECT_FALSE(p->SetState(SDaemon::dsIdle));
    ASSERT_TRUE(WaitEnded(*p)) << rig.log.All();
    EXPECT_EQ(p->GetState(), SDaemon::dsIdle);
    // Back at the centre; the console got the scripts and the centre.
    EXPECT_DOUBLE_EQ(rig.Property("Source", "Frequency").DisplayValue, 9.4e9);
    EXPECT_TRUE(InOrder(console.Inputs(), {"started = 1", "Frequency = 9.4e+09", "stopped = 1"}));
    EXPECT_EQ(console.Number("Frequency"), 9.4e9);
    // The devices hand nothing to the ended sweep.
    EXPECT_EQ(rig.Device("Det").GetDataSink(), nullptr);
  }
}

TEST(SweepPluginThreaded, TheSweepListSpansTheWindowAndZoomNarrowsIt) {
  Rig rig;
  RecordingConsole console;
  auto p = MakeSweep(rig, console, SSweepPlugin::amSingle);
  p->SetState(SDaemon::dsRun);
  ASSERT_TRUE(WaitUntil([&] { return p->SweepList().size() == 8u; }));
  const std::vector<double> wide = p->SweepList();
  EXPECT_DOUBLE_EQ(wide.front(), 9.35e9);
  EXPECT_DOUBLE_EQ(wide.back(), 9.45e9);
  EXPECT_NEAR(wide[1] - wide[0], 1e8 / 7, 1e-3);
  // A client's zoom 2 (item 18) halves the window at the next step.
  SSerialBlock edit;
  edit.Pack({SSerialBlock(18, int32_t(2))});
  EXPECT_EQ(p->Deserialize(edit), SDaemon::dfChanged);
  ASSERT_TRUE(WaitUntil([&] { return p->SweepList().front() > 9.37e9; }));
  EXPECT_DOUBLE_EQ(p->SweepList().front(), 9.375e9);
  EXPECT_DOUBLE_EQ(p->engine.XMinimum(), 9.375e9);
  EXPECT_DOUBLE_EQ(p->engine.XMaximum(), 9.425e9);
  p->SetState(SDaemon::dsIdle);
  ASSERT_TRUE(WaitEnded(*p));
}

TEST(SweepPluginThreaded, ATakenBaselineIsSubtracted) {
  // Asked for before the start, the baseline is taken after the first step: point 0 holds the
  // reading, the rest nothing yet. From then on row 0 is the reading less that baseline.
  Rig rig;
  RecordingConsole console;
  auto p = MakeSweep(rig, console, SSweepPlugin::amSingle);
  p->digitizerDevice2.clear(); // row 0 is digitizer 1 alone
  SSerialBlock edit;
  edit.Pack({SSerialBlock(30, int32_t(1))});
  p->Deserialize(edit);
  p->SetState(SDaemon::dsRun);
  auto subtracted = [&] {
    std::vector<double> v;
    if (!p->engine.CopyRow(0, v) || v.size() != 8u)
      return false;
    for (std::size_t a = 0; a < v.size(); ++a)
      if (std::fabs(v[a] - (a == 0 ? 0.0 : 0.3)) > 1e-9)
        return false;
    return true;
  };
  ASSERT_TRUE(WaitUntil(subtracted)) << rig.log.All();
  EXPECT_EQ(p->engine.baselineSubtraction.load(), 1);
  EXPECT_EQ(p->ItemStatus(29), SDaemon::isChanged);
  p->SetState(SDaemon::dsIdle);
  ASSERT_TRUE(WaitEnded(*p));
  EXPECT_EQ(p->baselineSubtraction, 1);
  EXPECT_EQ(p->takeBaseline, 0);
}

TEST(SweepPluginThreaded, TraceLengthsBelowOneAreRefusedWithoutTouchingADevice) {
  struct Case {
    const char *what;
    int32_t mode, traceLength, transient;
    const char *line;
  } cases[] = {
      {"no steps", 0, 0, 250, "Trace length 0 is refused"},
      {"negative steps", 1, -3, 250, "Trace length -3 is refused"},
      {"no transient points", 2, 8, 0, "Transient trace length 0 is refused"},
      // Billions of steps would take the engine's memory before the first one.
      {"too many steps", 0, SPluginDaemon::kMaxTracePoints + 1, 250, "Trace length 4194305 is refused"},
      {"too many transient points", 2, 8, 2147483647, "Transient trace length 2147483647 is refused"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    RecordingConsole console;
    auto p = MakeSweep(rig, console, c.mode);
    p->traceLength = c.traceLength;
    p->transientTraceLength = c.transient;
    const double before = rig.Property("Source", "Frequency").DisplayValue;
    p->SetState(SDaemon::dsRun);
    ASSERT_TRUE(WaitEnded(*p)) << rig.log.All();
    EXPECT_EQ(p->GetState(), SDaemon::dsOff);
    EXPECT_EQ(rig.log.Count(std::string("SSweepPlugin|2|") + c.line), 1) << rig.log.All();
    // No device started, no script, the thread arrangement kept.
    EXPECT_EQ(rig.Device("Source").GetStatus(), 4);
    EXPECT_EQ(rig.Property("Source", "Frequency").DisplayValue, before);
    EXPECT_EQ(rig.spectrometer.GetThreadMode(), 1);
    EXPECT_TRUE(console.Inputs().empty());
  }
}

TEST(SweepPluginThreaded, MissingDevicesLeaveItOff) {
  Rig rig;
  RecordingConsole console;
  auto p = MakeSweep(rig, console, SSweepPlugin::amSingle);
  p->digitizerDevice1 = "Nothing@Det";
  p->SetState(SDaemon::dsRun);
  ASSERT_TRUE(WaitEnded(*p));
  EXPECT_EQ(p->GetState(), SDaemon::dsOff);
  EXPECT_EQ(rig.Device("Det").GetStatus(), 4);
  // Off takes only idle; from idle it starts again (an alias names the source as well).
  EXPECT_FALSE(p->SetState(SDaemon::dsRun));
  EXPECT_TRUE(p->SetState(SDaemon::dsIdle));
  p->digitizerDevice1 = "X@Det";
  p->sweepDevice = "MWFreq";
  p->SetState(SDaemon::dsTune);
  ASSERT_TRUE(WaitUntil([&] { return AllSteps(p->engine, 0, 8, 0.5); })) << rig.log.All();
  p->SetState(SDaemon::dsIdle);
  ASSERT_TRUE(WaitEnded(*p));
  EXPECT_EQ(p->GetState(), SDaemon::dsIdle);
}

TEST(SweepPluginThreaded, ADeviceThatIsNotReadyKeepsItIdle) {
  Rig rig;
  RecordingConsole console;
  auto p = MakeSweep(rig, console, SSweepPlugin::amSingle);
  rig.Device("Det").State.store(1); // communication error
  EXPECT_FALSE(p->SetState(SDaemon::dsRun));
  rig.Device("Det").State.store(4);
  EXPECT_EQ(p->GetState(), SDaemon::dsIdle);
  EXPECT_EQ(p->GetWorker(), nullptr);
  EXPECT_EQ(rig.log.Count("SSweepPlugin|2|Spectrometer is not ready to run."), 1) << rig.log.All();
}

TEST(SweepPluginThreaded, ARunningPluginIsDestroyedCleanly) {
  // Destroyed while its worker steps (and sleeps a long dwell): the worker is stopped and
  // joined before the engine and the lists go, and it still puts the instrument back.
  for (double dwell : {0.001, 5.0}) {
    SCOPED_TRACE(dwell);
    Rig rig;
    RecordingConsole console;
    auto p = MakeSweep(rig, console, SSweepPlugin::amAveraged);
    p->sweepDwellTime = dwell;
    p->SetState(SDaemon::dsRun);
    ASSERT_TRUE(WaitUntil([&] { return p->engine.Points() == 8; }));
    const auto before = std::chrono::steady_clock::now();
    p.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    EXPECT_EQ(rig.Device("Det").GetDataSink(), nullptr);
    EXPECT_EQ(rig.Device("Det").GetStatus(), 4);
    EXPECT_TRUE(InOrder(console.Inputs(), {"Frequency = 9.4e+09", "stopped = 1"}));
  }
}

// ---- null bridge ----

namespace {

std::unique_ptr<SVaroNullPlugin> MakeNull(Rig &rig, RecordingConsole &console) {
  auto p = std::make_unique<SVaroNullPlugin>(&rig.spectrometer, nullptr, "null");
  p->SetConsole(&console);
  p->sweepDevice = "Frequency@Bridge";
  p->counterDevice = "Count@Counter";
  p->traceLength = 6;
  p->counterReading = 1;
  rig.Property("Counter", "Count").Value = 9.41e9;
  rig.Property("Bridge", "Frequency").SetDisplayValue(9.5e9);
  rig.Property("Bridge", "Frequency").Value = 9.5e9;
  return p;
}

} // namespace

TEST(VaroNullPluginThreaded, TheBridgeModeBecomesTwoUnlessItIsThree) {
  struct Case {
    double mode, after;
  } cases[] = {{3, 3}, {2, 2}, {0, 2}, {1, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    Rig rig;
    RecordingConsole console;
    auto p = MakeNull(rig, console);
    SDeviceProp &mode = rig.Property("Bridge", "Mode");
    mode.SetDisplayValue(c.mode);
    mode.Value = c.mode;
    p->SetState(SDaemon::dsRun);
    ASSERT_TRUE(WaitUntil([&] { return p->engine.Points() == 6; })) << rig.log.All();
    p->SetState(SDaemon::dsIdle);
    ASSERT_TRUE(WaitEnded(*p));
    EXPECT_EQ(mode.DisplayValue, c.after);
  }
}

TEST(VaroNullPluginThreaded, TheCounterFillsChannelOneAndTheStopTellsTheConsole) {
  Rig rig;
  RecordingConsole console;
  auto p = MakeNull(rig, console);
  p->SetState(SDaemon::dsRun);
  auto filled = [&] {
    std::vector<double> v;
    int32_t last = 0;
    if (!p->engine.CopyTrace(1, v, last) || v.size() != 6u)
      return false;
    for (double x : v)
      if (x != 9.41e9)
        return false;
    return true;
  };
  ASSERT_TRUE(WaitUntil(filled)) << rig.log.All();
  const SReadTrace t = ReadAnswer(Answer(*p, 1));
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.y, std::vector<double>(6, 9.41e9));
  EXPECT_EQ(t.x, (std::vector<double>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(t.params.Format & 0x1FF, 0x110u);
  EXPECT_GE(t.params.ExtraValue, 0);
  EXPECT_LT(t.params.ExtraValue, 6);
  // Channel 0 and the rest are never read by the worker.
  const SReadTrace other = ReadAnswer(Answer(*p, 5));
  ASSERT_TRUE(other.ok);
  EXPECT_EQ(other.y, std::vector<double>(6, 0.0));

  // Counter reading off: the worker keeps pacing, nothing more is read (the read of the step
  // under way when the switch went off may still land).
  SSerialBlock edit;
  edit.Pack({SSerialBlock(15, int32_t(0))});
  p->Deserialize(edit);
  auto lastRead = [&] {
    std::vector<double> v;
    int32_t last = -1;
    p->engine.CopyTrace(1, v, last);
    return last;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int32_t settled = lastRead();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(lastRead(), settled);
  EXPECT_EQ(p->GetState(), SDaemon::dsRun);

  p->SetState(SDaemon::dsIdle);
  ASSERT_TRUE(WaitEnded(*p));
  EXPECT_EQ(p->GetState(), SDaemon::dsIdle);
  EXPECT_TRUE(InOrder(console.Inputs(), {"NULLFrequency = 9.5e+09"}));
  EXPECT_EQ(console.Number("NULLFrequency"), 9.5e9);
}

TEST(VaroNullPluginThreaded, RefusalsAndADestroyedWorker) {
  {
    Rig rig;
    RecordingConsole console;
    auto p = MakeNull(rig, console);
    p->traceLength = 0;
    p->SetState(SDaemon::dsRun);
    ASSERT_TRUE(WaitEnded(*p));
    EXPECT_EQ(p->GetState(), SDaemon::dsOff);
    EXPECT_EQ(rig.log.Count("SVaroNullPlugin|2|Trace length 0 is refused"), 1) << rig.log.All();
    EXPECT_EQ(rig.Device("Bridge").GetStatus(), 4);
    EXPECT_EQ(rig.spectrometer.GetThreadMode(), 1);
  }
  {
    // A bridge without a "Frequency" property: off at once.
    Rig rig;
    RecordingConsole console;
    auto p = MakeNull(rig, console);
    p->sweepDevice = "Count@Counter";
    p->SetState(SDaemon::dsRun);
    ASSERT_TRUE(WaitEnded(*p));
    EXPECT_EQ(p->GetState(), SDaemon::dsOff);
    EXPECT_TRUE(console.Inputs().empty());
  }
  {
    Rig rig;
    RecordingConsole console;
    auto p = MakeNull(rig, console);
    p->sweepDwellTime = 5.0;
    p->SetState(SDaemon::dsRun);
    ASSERT_TRUE(WaitUntil([&] { return p->engine.Points() == 6; }));
    p.reset();
    EXPECT_EQ(rig.Device("Counter").GetDataSink(), nullptr);
  }
}
