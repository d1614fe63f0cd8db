// links: corvane_gui corvane_engine
// The tuning window at sweep rates. Goal: a tick of three 1024-point sweeps (one per plot, each
// read, searched for its dip and drawn) under 16 ms, and x_reference (its time over reading the
// same three traces into three bare plots of the same size and drawing them, same run) within 2.
#include "LiveUpdate.h"
#include "SecondsPerCall.h"
#include "core/DataBlock.h"
#include "engine/SweepPlugin.h"
#include "gui/views/DipForm.h"
#include "options/OptionsStore.h"
#include "streams/DataTransfer.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "OffscreenMain.h"

namespace {

constexpr int kPoints = 1024;

std::string Sweep(int k, int step) {
  std::vector<double> x(kPoints), y(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    x[std::size_t(i)] = 9.49e9 + 20e6 * i / kPoints;
    const double d = (i - kPoints / 2 - (step % 17) * 3) / 40.0;
    y[std::size_t(i)] = 1.0 - 0.8 / (1 + d * d) + 0.01 * k;
  }
  SDataTransferRequest r(100 + k, 256, 0);
  std::string out;
  WritePlotTrace(out, SCompressionParameters(), x.data(), y.data(), kPoints, r);
  return out;
}

struct Rig {
  Rig() {
    plugin.sweepDevice = "Frequency@RF";
    plugin.centerSweep = 9.5e9;
    plugin.sweepWidth = 20e6;
    plugin.traceLength = kPoints;
    window = std::make_unique<TFormDip>(nullptr, &options, 100, "Tuning", "dip");
    window->Sender = [](STCPIPSerialBlock *m) { delete m; };
    window->SetPlugin(&plugin, true);
    window->SetBounds(0, 0, 800, 600);
    window->Show();
    window->btnQuadratureClick(window->btnIndependent3);
    QApplication::processEvents();
    for (int s = 0; s < 17; ++s)
      for (int k = 0; k < 3; ++k)
        sweeps.push_back(Sweep(k, s));
  }
  SOptionsStore options;
  SSweepPlugin plugin{nullptr, nullptr, "dip"};
  std::unique_ptr<TFormDip> window;
  std::vector<std::string> sweeps;
  std::size_t next = 0;
};

// Made once and kept: its widgets must not outlive the application at exit.
Rig &TheRig() {
  static Rig *rig = new Rig;
  return *rig;
}

void Tick() {
  Rig &r = TheRig();
  for (int k = 0; k < 3; ++k) {
    const std::string &p = r.sweeps[r.next++ % r.sweeps.size()];
    SDataTransferRequest header;
    header.ReadRecord(p.data(), p.size());
    r.window->ProcessDataBlock(header, p, SDataTransferRequest::kRecordSize);
  }
  QApplication::processEvents();
}

void TickTuning(benchmark::State &state) {
  Rig &r = TheRig();
  Tick();
  for (int k = 0; k < 3; ++k)
    if (r.window->Trace(k).count != kPoints || r.window->Plot(k)->Width() <= 0) {
      state.SkipWithError("the window did not take and show its three sweeps");
      return;
    }
  for (auto _ : state)
    Tick();
  std::vector<std::unique_ptr<SBarePlot>> bare;
  for (int k = 0; k < 3; ++k)
    bare.push_back(std::make_unique<SBarePlot>(r.window->Plot(k)->Width(), r.window->Plot(k)->Height()));
  std::vector<SPlotTraceWithAllocate> traces(3);
  std::size_t next = 0;
  auto reference = [&] {
    for (int k = 0; k < 3; ++k) {
      ReadUpdateTrace(r.sweeps[next++ % r.sweeps.size()], traces[std::size_t(k)]);
      traces[std::size_t(k)].visible = true;
      bare[std::size_t(k)]->plot->SetData(traces[std::size_t(k)], 0);
      bare[std::size_t(k)]->plot->DrawAll(true);
    }
    QApplication::processEvents();
  };
  const double a = SecondsPerCall(Tick), b = SecondsPerCall(reference);
  state.counters["ms"] = a * 1e3;
  state.counters["reference_ms"] = b * 1e3;
  state.counters["x_reference"] = a / b;
  state.counters["plot_width"] = r.window->Plot(0)->Width();
}
BENCHMARK(TickTuning)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
