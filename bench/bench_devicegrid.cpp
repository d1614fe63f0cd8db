// links: corvane_gui
// The device property grid and the device-control panel. Goals: on a grid of 3000 rows, a
// configuration message with 50 changed values and the repaint of the visible rows under 5 ms
// and under 1/5 of a repaint of every row of the same grid (x_full, same run); one scroll step
// with its repaint under 16 ms; UpdateControls of a panel with 40 controls whose properties all
// changed under 2 ms.
#include "SecondsPerCall.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "gui/config/DeviceControlFrame.h"
#include "gui/config/DeviceProperty.h"
#include "gui/editing/ExperimentEditMessage.h"
#include "model/DeviceImage.h"
#include "model/SpecImage.h"
#include "platform/vcl/Form.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "OffscreenMain.h"

namespace {

constexpr int kDevices = 100, kProperties = 29; // 100 device rows and 2900 property rows

void Spec(SSpecImage &s) {
  for (int d = 0; d < kDevices; ++d) {
    auto dev = std::make_unique<SDeviceImage>();
    dev->Name = "Dev" + std::to_string(d);
    dev->Index = d;
    for (int p = 0; p < kProperties; ++p) {
      auto prop = std::make_unique<SPropImage>();
      prop->Name = "P" + std::to_string(p);
      prop->Unit = "V";
      prop->Index = p;
      prop->AccessFlags = 3;
      prop->SetRange(0, 100, true);
      prop->SetValueQuiet(p);
      dev->Properties.push_back(std::move(prop));
    }
    s.Devices.push_back(std::move(dev));
  }
}

// 50 values spread over the devices, each set anew every call.
STCPIPSerialBlock ValueMessage(double base) {
  std::vector<SSerialBlock> items;
  for (int k = 0; k < 50; ++k) {
    items.emplace_back(11, "Dev" + std::to_string(k * 2));
    items.push_back(expedit::Nested(
        13, {SSerialBlock(11, "P" + std::to_string(k % kProperties)), expedit::Nested(12, {SSerialBlock(9, base + k)})}));
  }
  STCPIPSerialBlock m(tcpSetParsCFG);
  m.Pack(items);
  m.Finalize();
  return m;
}

struct Rig {
  Rig() {
    Spec(spec);
    host.SetClientSize(320, 420);
    grid = new SFrameDevProperty(&host);
    grid->SetParent(&host);
    grid->SetBounds(0, 0, 300, 400);
    STCPIPSerialBlock whole(tcpSetParsCFG);
    spec.WriteToBlock(whole, false);
    grid->PropertyChanged(whole);
    host.Show();
    QApplication::processEvents();
    // The same rows all at once: a grid tall enough to show every one.
    tall = new SFrameDevProperty(&host);
    tall->SetBounds(0, 0, 300, (grid->RowCount() + 1) * 20);
    tall->PropertyChanged(whole);
    // A panel with 40 controls of the three kinds.
    SCustomControls list;
    for (int k = 0; k < 40; ++k) {
      SCustomControl c;
      c.Kind = k % 3;
      c.Device = "Dev" + std::to_string(k);
      c.Property = "P" + std::to_string(k % kProperties);
      c.Label = c.Property;
      c.Minimum = 0;
      c.Maximum = 100;
      c.Steps = 50;
      list.Controls.push_back(c);
    }
    panel = new TFrameDeviceControl(&host, &spec);
    panel->SetParent(&host);
    panel->SetBounds(0, 0, 600, 600);
    panel->LoadControls(list);
  }
  SSpecImage spec;
  TForm host{nullptr};
  SFrameDevProperty *grid = nullptr, *tall = nullptr;
  TFrameDeviceControl *panel = nullptr;
  double base = 0;
};

// Made once and kept: its widgets must not outlive the application at exit.
Rig &TheRig() {
  static Rig *rig = new Rig;
  return *rig;
}

void Render(SFrameDevProperty *g) {
  QWidget *w = g->Widget();
  QImage img(w->size(), QImage::Format_RGB32);
  w->render(&img);
  benchmark::DoNotOptimize(img);
}

void ChangeAndRepaint() {
  Rig &r = TheRig();
  STCPIPSerialBlock m = ValueMessage(r.base += 1);
  r.grid->PropertyChanged(m);
  Render(r.grid);
}

void FullRepaint() { Render(TheRig().tall); }

void BM_PropertyChangedAndRepaint(benchmark::State &state) {
  for (auto _ : state)
    ChangeAndRepaint();
  const double own = SecondsPerCall(ChangeAndRepaint), full = SecondsPerCall(FullRepaint);
  state.counters["ms"] = own * 1e3;
  state.counters["x_full"] = own / full;
}
BENCHMARK(BM_PropertyChangedAndRepaint)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State &state) {
  Rig &r = TheRig();
  int step = 1;
  for (auto _ : state) {
    const int top = r.grid->TopRow();
    if (top + step < 1 || top + step > r.grid->RowCount() - r.grid->VisibleRowCount())
      step = -step;
    r.grid->SetTopRow(top + step);
    Render(r.grid);
  }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

void BM_UpdateControls40(benchmark::State &state) {
  Rig &r = TheRig();
  double v = 0;
  for (auto _ : state) {
    state.PauseTiming();
    v = v > 90 ? 0 : v + 1;
    for (const auto &d : r.spec.Devices)
      for (const auto &p : d->Properties)
        p->SetValueQuiet(v); // every bound property changed
    state.ResumeTiming();
    r.panel->UpdateControls();
  }
}
BENCHMARK(BM_UpdateControls40)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
