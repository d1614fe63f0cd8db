// links: corvane_gui
// The reference data window: opening it (the table drawn, the tree built, every edit made),
// goal under 100 ms; "Show All" sorted by Larmor frequency (154 rows sorted and written), goal
// under 16 ms and x_bare (its time over 154 bare FormatValueWithUnit calls in the same run)
// within 3; selecting a formula item, which loads its records and recomputes, goal under 16 ms.
// Release build, 8 cores under load: open 29 ms, "Show All" 0.065 ms at x_bare 1.8, selecting
// 0.2 ms.
#include "SecondsPerCall.h"
#include "core/ValueWithUnit.h"
#include "gui/views/FormInfo.h"
#include "gui/views/RefDataTables.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include "OffscreenMain.h"

namespace {

double BareLarmorTexts() {
  size_t n = 0;
  for (const SIsotopeData &iso : IsotopeTable())
    n += FormatValueWithUnit(std::fabs(iso.Gn) * 0.32 * refdata::kMuNOverH, "Hz", fvAutoPrefix, 3, true).size();
  return static_cast<double>(n);
}

void BM_OpenWindow(benchmark::State &state) {
  for (auto _ : state) {
    TFormRefData w(nullptr);
    benchmark::DoNotOptimize(w.RefItems.data());
  }
  state.counters["open_ms"] = SecondsPerCall([] { TFormRefData w(nullptr); }) * 1e3;
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

void BM_ShowAllLarmor(benchmark::State &state) {
  TFormRefData w(nullptr);
  w.RadioSortNMR->SetItemIndex(1);
  for (auto _ : state)
    w.ButtonShowAllNMRClick(&w);
  const double own = SecondsPerCall([&] { w.ButtonShowAllNMRClick(&w); });
  const double bare = SecondsPerCall([] { benchmark::DoNotOptimize(BareLarmorTexts()); });
  ReportAgainst(state, "showall", own, "bare", bare);
}
BENCHMARK(BM_ShowAllLarmor)->Unit(benchmark::kMillisecond);

void BM_SelectFormula(benchmark::State &state) {
  TFormRefData w(nullptr);
  TTreeNode *a = w.TreeView->Node(11), *b = w.TreeView->Node(1);
  bool flip = false;
  auto select = [&] {
    w.TreeView->SetSelected(flip ? a : b);
    flip = !flip;
  };
  for (auto _ : state)
    select();
  state.counters["select_ms"] = SecondsPerCall(select) * 1e3;
}
BENCHMARK(BM_SelectFormula)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
