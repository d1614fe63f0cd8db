// links: corvane_gui corvane_devices
// The spectrometer configuration window. Goals: SetSpecImage with `full` building the tree of
// 30 devices x 100 properties (3000 nodes) under 200 ms; the refresh after 50 changed values
// under 5 ms and under 1/20 of that build (x_build, same run); the window made and filled on
// examples/xband.cfg under 100 ms.
#include "ExampleSpectrometer.h"
#include "NullClient.h"
#include "SecondsPerCall.h"
#include "gui/config/SpectrometerConfigurationForm.h"
#include "model/SpecImage.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "OffscreenMain.h"

namespace {

void Fill(SSpecImage &s) {
  s.ConfigName = "Bench";
  for (int d = 0; d < 30; ++d) {
    auto device = std::make_unique<SDeviceImage>();
    device->Name = "Device_" + std::to_string(d);
    device->Index = d;
    device->State = 3;
    device->SetSpecImage(&s);
    for (int k = 0; k < 100; ++k) {
      auto p = std::make_unique<SPropImage>();
      p->Name = "Prop" + std::to_string(k);
      p->Unit = "V";
      p->Index = k;
      p->AccessFlags = SPropImage::afRead | SPropImage::afWrite;
      p->LimitMinimum = -1000;
      p->LimitMaximum = 1000;
      p->Minimum = -100;
      p->Maximum = 100;
      p->Step = 0.5;
      device->Properties.push_back(std::move(p));
    }
    s.Devices.push_back(std::move(device));
  }
  s.ClearChanged();
}

struct Rig {
  Rig() {
    Fill(image);
    form = std::make_unique<TSpectrometerConfiguration>(nullptr, &client);
    form->Show();
    form->SetSpecImage(&image, 1);
    QApplication::processEvents();
  }
  // A property selected, as the user leaves it, so a refresh also reshows its page.
  void SelectProperty() {
    form->DeviceTreeView->SetSelected(form->DeviceTreeView->Roots().front()->Item(3)->Item(7));
    QApplication::processEvents();
  }
  NullClient client;
  SSpecImage image;
  std::unique_ptr<TSpectrometerConfiguration> form;
};

// Made once and kept: its widgets must not outlive the application at exit.
Rig &TheRig() {
  static Rig *rig = new Rig;
  return *rig;
}

void FullBuild() {
  Rig &r = TheRig();
  r.form->DeviceTreeView->Clear();
  r.form->SetSpecImage(&r.image, 1);
  QApplication::processEvents();
}

void FiftyValues() {
  Rig &r = TheRig();
  static int step = 0;
  ++step;
  for (int k = 0; k < 50; ++k) {
    SPropImage &p = *r.image.Devices[std::size_t(k % 30)]->Properties[std::size_t((k * 7 + step) % 100)];
    p.Value = step + k;
    p.Changed[SPropImage::piValue] = 1;
  }
  r.image.Devices[3]->Properties[7]->Changed[SPropImage::piValue] = 1;
  r.form->SetSpecImage(&r.image, 0);
  r.image.ClearChanged();
  QApplication::processEvents();
}

void BM_FullBuild3000Nodes(benchmark::State &state) {
  for (auto _ : state)
    FullBuild();
  state.counters["ms"] = SecondsPerCall(FullBuild) * 1e3;
}
BENCHMARK(BM_FullBuild3000Nodes)->Unit(benchmark::kMillisecond);

void BM_RefreshAfter50Values(benchmark::State &state) {
  FullBuild();
  TheRig().SelectProperty();
  for (auto _ : state)
    FiftyValues();
  const double own = SecondsPerCall(FiftyValues);
  const double build = SecondsPerCall(FullBuild);
  state.counters["ms"] = own * 1e3;
  state.counters["x_build"] = own / build;
}
BENCHMARK(BM_RefreshAfter50Values)->Unit(benchmark::kMillisecond);

void OpenOnExample() {
  NullClient client;
  TSpectrometerConfiguration form(nullptr, &client);
  form.Show();
  form.SetSpecImage(&ExampleSpectrometer(), 1);
  QApplication::processEvents();
}

void BM_OpenOnExample(benchmark::State &state) {
  ExampleSpectrometer();
  for (auto _ : state)
    OpenOnExample();
  state.counters["ms"] = SecondsPerCall(OpenOnExample) * 1e3;
}
BENCHMARK(BM_OpenOnExample)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
