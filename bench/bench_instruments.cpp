// links: corvane_gui corvane_engine
// The instrument windows. TickTuning/1024: a tick of three 1024-point sweeps (one per plot, each
// read, searched for its dip and drawn) under 16 ms, and x_reference (its time over reading the
// same three traces into three bare plots of the same size and drawing them, same run) within 2;
// TickTuning/4086, the same at the sweep's largest step count: under 16 ms, x_reference within
// 1.5. WindowOpen/0..2: the tuning window, the null bridge and the field window made, shown and
// filled on examples/xband.cfg (the plug-in's settings in full, the image forced), each under
// 100 ms. NullBridgeRefresh: the null bridge's refresh from the image after 50 changed
// properties (as many as the example has, counter "changed"), reported.
#include "ExampleSpectrometer.h"
#include "LiveUpdate.h"
#include "SecondsPerCall.h"
#include "core/DataBlock.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"
#include "gui/views/DipForm.h"
#include "gui/views/FieldForm.h"
#include "gui/views/VaroForm.h"
#include "options/OptionsStore.h"
#include "streams/DataTransfer.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OffscreenMain.h"

namespace {

std::string Sweep(int k, int step, int points) {
  std::vector<double> x(static_cast<std::size_t>(points)), y(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) {
    x[std::size_t(i)] = 9.49e9 + 20e6 * i / points;
    const double d = (i - points / 2 - (step % 17) * 3) / 40.0;
    y[std::size_t(i)] = 1.0 - 0.8 / (1 + d * d) + 0.01 * k;
  }
  SDataTransferRequest r(100 + k, 256, 0);
  std::string out;
  WritePlotTrace(out, SCompressionParameters(), x.data(), y.data(), uint32_t(points), r);
  return out;
}

struct Rig {
  explicit Rig(int n) : points(n) {
    plugin.sweepDevice = "Frequency@RF";
    plugin.centerSweep = 9.5e9;
    plugin.sweepWidth = 20e6;
    plugin.traceLength = points;
    window = std::make_unique<TFormDip>(nullptr, &options, 100, "Tuning", "dip");
    window->Sender = [](STCPIPSerialBlock *m) { delete m; };
    window->SetPlugin(&plugin, true);
    window->SetBounds(0, 0, 800, 600);
    window->Show();
    window->btnQuadratureClick(window->btnIndependent3);
    QApplication::processEvents();
    for (int s = 0; s < 17; ++s)
      for (int k = 0; k < 3; ++k)
        sweeps.push_back(Sweep(k, s, points));
  }
  int points;
  SOptionsStore options;
  SSweepPlugin plugin{nullptr, nullptr, "dip"};
  std::unique_ptr<TFormDip> window;
  std::vector<std::string> sweeps;
  std::size_t next = 0;
};

// Made once per sweep length and kept: their widgets must not outlive the application at exit.
Rig &TheRig(int points) {
  static std::map<int, Rig *> rigs;
  Rig *&rig = rigs[points];
  if (!rig)
    rig = new Rig(points);
  return *rig;
}

void Tick(Rig &r) {
  for (int k = 0; k < 3; ++k) {
    const std::string &p = r.sweeps[r.next++ % r.sweeps.size()];
    SDataTransferRequest header;
    header.ReadRecord(p.data(), p.size());
    r.window->ProcessDataBlock(header, p, SDataTransferRequest::kRecordSize);
  }
  QApplication::processEvents();
}

void TickTuning(benchmark::State &state) {
  Rig &r = TheRig(int(state.range(0)));
  Tick(r);
  for (int k = 0; k < 3; ++k)
    if (r.window->Trace(k).count != uint32_t(r.points) || r.window->Plot(k)->Width() <= 0) {
      state.SkipWithError("the window did not take and show its three sweeps");
      return;
    }
  for (auto _ : state)
    Tick(r);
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
  const double a = SecondsPerCall([&] { Tick(r); }), b = SecondsPerCall(reference);
  state.counters["ms"] = a * 1e3;
  state.counters["reference_ms"] = b * 1e3;
  state.counters["x_reference"] = a / b;
  state.counters["plot_width"] = r.window->Plot(0)->Width();
}
BENCHMARK(TickTuning)->Arg(1024)->Arg(4086)->Unit(benchmark::kMillisecond);

void Quiet(STCPIPSerialBlock *m) { delete m; }

SOptionsStore &WindowOptions() {
  static SOptionsStore options;
  return options;
}

// A plug-in window as the main window opens it: given the example's image and its plug-in in
// full, then shown.
void ShowOnExample(TPluginForm &w, SDaemon &plugin) {
  w.Sender = Quiet;
  w.SetSpecImage(&ExampleSpectrometer(), 1);
  w.SetPlugin(&plugin, true);
  w.Show();
  QApplication::processEvents();
}

struct SNullBridge {
  SVaroNullPlugin plugin{nullptr, nullptr, "bridge"};
  TFormVaroNull window{nullptr, &WindowOptions(), 1010, "Null bridge", "bridge"};
  SNullBridge() {
    plugin.sweepDevice = "Frequency@Source";
    ShowOnExample(window, plugin);
  }
};

void OpenWindow(int kind) {
  if (kind == 0) {
    SSweepPlugin sweep(nullptr, nullptr, "tuning");
    sweep.sweepDevice = "Frequency@Source";
    TFormDip w(nullptr, &WindowOptions(), 1000, "Tuning", "tuning");
    ShowOnExample(w, sweep);
  } else if (kind == 1) {
    SNullBridge bridge;
  } else {
    TFormField w(nullptr, 1020, 1, "Field");
    w.Sender = Quiet;
    w.SetSpecImage(&ExampleSpectrometer(), 1);
    w.Show();
    QApplication::processEvents();
  }
}

void WindowOpen(benchmark::State &state) {
  const int kind = int(state.range(0));
  ExampleSpectrometer();
  for (auto _ : state)
    OpenWindow(kind);
  state.counters["ms"] = SecondsPerCall([&] { OpenWindow(kind); }) * 1e3;
}
BENCHMARK(WindowOpen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The null bridge shown on the example; each refresh sees up to 50 properties marked changed.
void NullBridgeRefresh(benchmark::State &state) {
  SSpectrometer &image = ExampleSpectrometer();
  SNullBridge bridge;
  std::vector<SPropImage *> changed;
  for (auto &d : image.Devices)
    for (auto &p : d->Properties)
      if (changed.size() < 50)
        changed.push_back(p.get());
  auto refresh = [&] {
    for (SPropImage *p : changed)
      p->Status = 1;
    bridge.window.SetSpecImage(&image, 0);
    QApplication::processEvents();
  };
  for (auto _ : state)
    refresh();
  state.counters["ms"] = SecondsPerCall(refresh) * 1e3;
  state.counters["changed"] = double(changed.size());
  for (SPropImage *p : changed)
    p->Status = 0;
}
BENCHMARK(NullBridgeRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
