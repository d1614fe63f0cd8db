// links: corvane_gui
// The calibrations window. Goals: the window made and filled on an image of 20 classes x 50
// tables x 100 rows (4 columns) under 100 ms and within 3x of the model's own read of the same
// tables' item list (x_read, same run); a row-count change of the shown table redrawn under
// 16 ms.
#include "NullClient.h"
#include "SecondsPerCall.h"
#include "components/SpinEdit.h"
#include "gui/config/CalibrationForm.h"
#include "model/SpecImage.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "OffscreenMain.h"

namespace {

constexpr int kClasses = 20, kTablesPerClass = 50, kRows = 100, kFields = 4;

void Fill(SSpecImage &s) {
  for (int c = 0; c < kClasses; ++c) {
    SCalibrationClass cls("Class_" + std::to_string(c), "bench");
    for (int k = 0; k < kFields; ++k) {
      SCalibrationEntry f;
      f.Name = "F" + std::to_string(k);
      f.Target = "P" + std::to_string(k) + "@Device_" + std::to_string(c);
      cls.Fields.push_back(f);
    }
    for (int t = 0; t < kTablesPerClass; ++t) {
      SCalibrationTable table("Table_" + std::to_string(c) + "_" + std::to_string(t), cls.Name, "bench");
      table.SetClass(cls);
      for (int r = 0; r < kRows; ++r)
        table.SetRowText(std::to_string(r) + ".25," + std::to_string(r * 3) + ",1e-3," + std::to_string(t),
                         static_cast<uint32_t>(r));
      table.ActiveRow = t == 0 ? 3 : -1;
      std::string name = table.Name;
      s.CalibrationTables.emplace(std::move(name), std::move(table));
    }
    cls.ActiveTable = "Table_" + std::to_string(c) + "_0";
    std::string name = cls.Name;
    s.CalibrationClasses.emplace(std::move(name), std::move(cls));
  }
}

SSpecImage &Image() {
  static SSpecImage *image = [] {
    auto *s = new SSpecImage;
    Fill(*s);
    return s;
  }();
  return *image;
}

// The tables as item 18 carries them: one full write per table.
std::vector<SSerialBlock> &TableItems() {
  static std::vector<SSerialBlock> *items = [] {
    auto *list = new std::vector<SSerialBlock>;
    for (const auto &[name, table] : Image().CalibrationTables) {
      SSerialBlock item(0);
      table.Write(item, false);
      list->push_back(std::move(item));
    }
    return list;
  }();
  return *items;
}

// The model's own read of that list, as the image applies a received item 18.
void ReadTables() {
  SCalibrationTableMap tables;
  for (SSerialBlock &item : TableItems()) {
    SCalibrationTable t;
    t.Read(item);
    std::string name = t.Name;
    tables.insert_or_assign(std::move(name), std::move(t));
  }
  benchmark::DoNotOptimize(tables);
}

void OpenAndFill() {
  NullClient client;
  TFormCalibrations window(nullptr, &client);
  window.SetSpecImage(&Image(), true);
  window.Show();
  QApplication::processEvents();
  window.Widget()->repaint();
}

void BM_OpenOn20x50x100(benchmark::State &state) {
  Image();
  TableItems();
  for (auto _ : state)
    OpenAndFill();
  const double own = SecondsPerCall(OpenAndFill);
  const double read = SecondsPerCall(ReadTables);
  state.counters["ms"] = own * 1e3;
  state.counters["x_read"] = own / read;
}
BENCHMARK(BM_OpenOn20x50x100)->Unit(benchmark::kMillisecond);

struct Rig {
  Rig() {
    window = std::make_unique<TFormCalibrations>(nullptr, &client);
    window->SetSpecImage(&Image(), true);
    window->Show();
    window->ActionEditTable->Execute();
    QApplication::processEvents();
  }
  NullClient client;
  std::unique_ptr<TFormCalibrations> window;
};

// Made once and kept: its widgets must not outlive the application at exit.
Rig &TheRig() {
  static Rig *rig = new Rig;
  return *rig;
}

// One row more or one fewer, as the arrow of the count does, and the window drawn.
void RowCountChange() {
  Rig &r = TheRig();
  static bool grow = true;
  r.window->EntryEdit->SetValue(grow ? kRows + 1 : kRows);
  grow = !grow;
  r.window->EntryEditValueModified(r.window->EntryEdit);
  r.window->Widget()->repaint();
}

void BM_RowCountChange(benchmark::State &state) {
  TheRig();
  for (auto _ : state)
    RowCountChange();
  state.counters["ms"] = SecondsPerCall(RowCountChange) * 1e3;
}
BENCHMARK(BM_RowCountChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
