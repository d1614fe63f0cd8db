// links: corvane_gui
// The experiment view and the new-variable picker. Goals: SetExperiment and a full paint of
// 10 axes x 200 variables under 10 ms and x_plain (over one QPainter fillRect + drawText per
// visible cell into an image of the same size, same run) within 3; UpdateChangedValues with 50
// changed variables and its repaint under 5 ms; the picker's FillItems and tree for 30 devices x
// 100 properties under 100 ms.
#include "SecondsPerCall.h"
#include "experiment/AxisVector.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"
#include "gui/editing/ExperimentViewFrame.h"
#include "gui/editing/FormNewVariable.h"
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

// Empties the list first, then builds ten axes of 200 variables, 2000 in all. The type number goes
// into each name, so "v" + type + "_" + i stays unique across the axes.
void Fill(SAxisVector &list) {
  list.DeleteAll();
  const int32_t types[10] = {atTransient, atX, atY, atZ, atSum1, atSum2, atParameter, atFFT, atIntegrate, atRMS};
  for (int32_t t : types) {
    SAxis *a = list.CreateAxis(1, nullptr, t);
    a->size = 100;
    for (int i = 0; i < 200; ++i) {
      SVariable *v = a->CreateVariable("v" + std::to_string(t) + "_" + std::to_string(i), i % 3 == 0 ? 0 : 1);
      v->deviceIndex = 0;
      // Cycles through 0 to 3, so every index fits the one device with four properties that Rig
      // builds. Raising the modulus means raising the count given to Spec there.
      v->propertyIndex = i % 4;
      v->target = "P" + std::to_string(i % 4) + "@Dev";
    }
  }
}

void Spec(SSpecImage &s, int devices, int properties) {
  for (int d = 0; d < devices; ++d) {
    auto dev = std::make_unique<SDeviceImage>();
    dev->Name = "Dev" + std::to_string(d);
    dev->Index = d;
    for (int p = 0; p < properties; ++p) {
      auto prop = std::make_unique<SPropImage>();
      prop->Name = "P" + std::to_string(p);
      prop->Unit = "V";
      // Every third property, from p = 0 on, gets flags 3 and the others get 1, so the flags are
      // mixed within each device.
      prop->AccessFlags = 1 + (p % 3 == 0 ? 2 : 0);
      dev->Properties.push_back(std::move(prop));
    }
    s.Devices.push_back(std::move(dev));
  }
}

struct Rig {
  Rig() {
    Fill(list);
    Spec(spec, 1, 4);
    host.SetClientSize(420, 700);
    frame = new TframeExperimentView(&host, nullptr);
    frame->SetParent(&host);
    frame->SetAlign(alClient);
    frame->SetSpecImage(&spec);
    host.Show();
    // Lets Qt handle the pending show and layout events, so the grid has its real size before the
    // first measurement.
    QApplication::processEvents();
  }
  SAxisVector list;
  SSpecImage spec;
  TForm host{nullptr};
  TframeExperimentView *frame = nullptr;
};

// Made once and kept: its widgets must not outlive the application at exit.
Rig &TheRig() {
  static Rig *rig = new Rig;
  return *rig;
}

// grab() paints the widget into a pixmap before it returns, so the paint is part of the measured
// time without a pass of the event loop.
void ShowAndPaint() {
  Rig &r = TheRig();
  r.frame->SetExperiment(&r.list);
  benchmark::DoNotOptimize(r.frame->DrawGrid->Widget()->grab());
}

void PlainCells() {
  Rig &r = TheRig();
  QWidget *w = r.frame->DrawGrid->Widget();
  QImage img(w->size(), QImage::Format_RGB32);
  QPainter p(&img);
  // One row more than the visible count covers a row cut off at the lower edge.
  const int rows = r.frame->DrawGrid->VisibleRowCount() + 1;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < 2; ++col) {
      const QRect cell(col == 0 ? 0 : 90, row * 24, col == 0 ? 90 : w->width() - 90, 24);
      p.fillRect(cell, QColor(230, 230, 247));
      p.drawText(cell.adjusted(5, 2, 0, 0), QStringLiteral("v65537_12  1.25 mV"));
    }
  benchmark::DoNotOptimize(img);
}

void BM_SetExperimentAndPaint(benchmark::State &state) {
  for (auto _ : state)
    ShowAndPaint();
  const double own = SecondsPerCall(ShowAndPaint), plain = SecondsPerCall(PlainCells);
  state.counters["ms"] = own * 1e3;
  state.counters["x_plain"] = own / plain;
}
BENCHMARK(BM_SetExperimentAndPaint)->Unit(benchmark::kMillisecond);

void BM_UpdateChangedValues(benchmark::State &state) {
  Rig &r = TheRig();
  r.frame->SetExperiment(&r.list);
  for (auto _ : state) {
    // Marks 50 different variables, five on each axis: i = 23 takes variable 23 of axis 3. The
    // marks are set anew in every pass.
    for (int i = 0; i < 50; ++i)
      (*r.list[static_cast<size_t>(i % 10)])[static_cast<size_t>(i)]->status = kStatusValueChanged;
    r.frame->UpdateChangedValues();
    // Paint events still queued run here, inside the timed loop; without this call their cost
    // would be missed.
    QApplication::processEvents();
  }
}
BENCHMARK(BM_UpdateChangedValues)->Unit(benchmark::kMillisecond);

// The specification of 3000 properties is built once, outside the timing. The dialog is new in
// every pass, so its construction and destruction count too.
void BM_NewVariableFill(benchmark::State &state) {
  SSpecImage spec;
  Spec(spec, 30, 100);
  for (auto _ : state) {
    TNewVariable dlg(nullptr);
    dlg.FilterMask = 11;
    dlg.FillItems(&spec, nullptr);
    benchmark::DoNotOptimize(dlg.DeviceTreeView->Count());
  }
}
BENCHMARK(BM_NewVariableFill)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
