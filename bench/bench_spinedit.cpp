// links: corvane_components
// 10000 SetValue/GetValue pairs on a floating-point spin edit with unit and prefix (layout 3, so
// the text carries the number only and the prefix sits in the unit area), beside 10000 bare
// FormatValueWithUnitW plus ParseValueWithUnitPrefixW pairs in the same run. Goal: under 50 ms for
// the 10000 pairs, and x_bare (their time over the bare pairs') within 3. lineedit_settext_ms is
// 10000 plain QLineEdit::setText calls, for scale: the edit hands its text to the line edit once
// per turn of the event loop, not per SetValue.
#include "SecondsPerCall.h"
#include "components/SpinEdit.h"
#include "core/ValueWithUnit.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>
#include "OffscreenMain.h"

namespace {

constexpr int kPairs = 10000;

double Value(int i) { return 1000.0 + i * 0.37; }

double BarePairs() {
  double sum = 0;
  for (int i = 0; i < kPairs; ++i) {
    const std::wstring text = FormatValueWithUnitW(Value(i), L"Hz", fvAutoPrefix, -3, true);
    int prefix = -1;
    sum += static_cast<double>(ParseValueWithUnitPrefixW(text, L"Hz", prefix));
  }
  return sum;
}

void BM_SpinEditPairs(benchmark::State &state) {
  TWinControl host(nullptr);
  host.SetBounds(0, 0, 200, 40);
  auto *e = new SSpinEdit(&host);
  e->SetParent(&host);
  e->SetBounds(0, 0, 150, 20);
  e->SetValueType(vtFloat);
  e->SetUnit(L"Hz");
  e->SetLastSignificantDigit(-3);
  auto pairs = [&] {
    double sum = 0;
    for (int i = 0; i < kPairs; ++i) {
      e->SetValue(Value(i));
      sum += e->GetValue();
    }
    return sum;
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(pairs());
  const double own = SecondsPerCall([&] { benchmark::DoNotOptimize(pairs()); });
  const double bare = SecondsPerCall([] { benchmark::DoNotOptimize(BarePairs()); });
  ReportAgainst(state, "pairs", own, "bare", bare);
  QLineEdit line;
  int k = 0;
  const double setText = SecondsPerCall([&] {
    for (int i = 0; i < kPairs; ++i)
      line.setText(QString::number(Value(k++), 'g', 7));
  });
  state.counters["lineedit_settext_ms"] = setText * 1e3;
}
BENCHMARK(BM_SpinEditPairs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
