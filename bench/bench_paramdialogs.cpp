// links: corvane_gui
// The variable dialogs at large axes. Goals: the sweep dialog filled from a list of 1e4 values
// and shown under 100 ms; one edit of an array value at 1e4 points (the list re-formatted, the
// memo filled, the message built) under 50 ms and x_format (over 1e4 bare FormatValueWithUnit
// calls, same run) within 3; the table loader's load and ShowValues of 1e5 x 4 under 1 s and
// x_getline (over a plain std::getline and strtod read of the same file, same run) within 3.
#include "OffscreenMain.h"
#include "SecondsPerCall.h"
#include "core/ValueWithUnit.h"
#include "experiment/Axis.h"
#include "experiment/Parameter.h"
#include "gui/editing/DialogEditParList.h"
#include "gui/editing/DialogEditParameter.h"
#include "gui/editing/EditSend.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// An X axis of n points with one parameter, its value text a list of n values.
struct Axis {
  explicit Axis(int n) : axis(atX) {
    axis.SetSize(n);
    auto *p = new SParameter("B");
    std::string text;
    for (int i = 0; i < n; ++i)
      text += (i ? "," : "") + FormatValueWithUnit(0.33 + 1e-6 * i, "T", fvAutoPrefix, -7, true);
    p->valueText = text;
    p->axis = &axis;
    p->deviceIndex = 0;
    axis.push_back(p);
    prop.Name = "B";
    prop.Unit = "T";
    prop.Maximum = prop.LimitMaximum = 2;
    prop.SignificantDigit = -7;
  }
  SAxis axis;
  SPropImage prop;
};

void BM_SweepDialogFillAndShow(benchmark::State &state) {
  Axis a(10000);
  expedit::SetSink([](std::unique_ptr<SDataBlock>) {});
  for (auto _ : state) {
    TEditParameterDialog d(nullptr);
    d.SetParameter(a.axis[0], &a.prop);
    d.Show();
    QApplication::processEvents();
  }
  expedit::SetSink(nullptr);
}
BENCHMARK(BM_SweepDialogFillAndShow)->Unit(benchmark::kMillisecond);

void BM_ArrayValueEdit(benchmark::State &state) {
  Axis a(10000);
  expedit::SetSink([](std::unique_ptr<SDataBlock>) {});
  TEditParameterDialog d(nullptr);
  d.SetParameter(a.axis[0], &a.prop);
  double v = 0.5;
  auto edit = [&] {
    d.EditArrayValue->SetValue(v += 1e-7);
    d.EditArrayValueModified(d.EditArrayValue);
  };
  for (auto _ : state)
    edit();
  const double own = SecondsPerCall(edit);
  std::string sink;
  const double reference = SecondsPerCall([&] {
    sink.clear();
    for (int i = 0; i < 10000; ++i)
      sink += FormatValueWithUnit(0.33 + 1e-6 * i, "T", fvAutoPrefix, -7, true);
  });
  benchmark::DoNotOptimize(sink);
  // The memo's share: the text widget laying out the whole list.
  const std::string memo = d.MemoArray->Text();
  state.counters["memo_ms"] = SecondsPerCall([&] { d.MemoArray->SetText(memo + " "); }) * 1e3;
  state.counters["format_ms"] = reference * 1e3;
  state.counters["x_format"] = own / reference;
  expedit::SetSink(nullptr);
}
BENCHMARK(BM_ArrayValueEdit)->Unit(benchmark::kMillisecond);

void BM_TableLoaderLoadAndShow(benchmark::State &state) {
  const int n = 100000;
  char path[] = "/tmp/corvane-bench-table-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  {
    std::ofstream out(path);
    for (int i = 0; i < n; ++i)
      out << 0.001 * i << ' ' << 0.5 + 1e-6 * i << ' ' << i << ' ' << -0.25 * i << '\n';
  }
  SAxis axis(atX);
  axis.SetSize(n);
  std::vector<SPropImage> props(4);
  for (int k = 0; k < 4; ++k) {
    auto *p = new SParameter("P" + std::to_string(k));
    p->axis = &axis;
    axis.push_back(p);
    props[static_cast<std::size_t>(k)].Unit = "s";
    props[static_cast<std::size_t>(k)].SignificantDigit = -6;
  }
  TEditParListDialog d(nullptr);
  d.SetAxis(&axis, [&](const SVariable &v) { return &props[static_cast<std::size_t>(v.name[1] - '0')]; });
  auto load = [&] { d.LoadFile(path); };
  for (auto _ : state)
    load();
  const double own = SecondsPerCall(load, 1.0);
  const double reference = SecondsPerCall(
      [&] {
        std::ifstream in(path);
        std::vector<double> values;
        values.reserve(4 * n);
        for (std::string line; std::getline(in, line);) {
          const char *s = line.c_str();
          char *end = nullptr;
          for (int k = 0; k < 4; ++k) {
            values.push_back(std::strtod(s, &end));
            s = end;
          }
        }
        benchmark::DoNotOptimize(values);
      },
      1.0);
  state.counters["show_ms"] = SecondsPerCall([&] { d.ShowValues(); }, 1.0) * 1e3;
  state.counters["getline_ms"] = reference * 1e3;
  state.counters["x_getline"] = own / reference;
  std::remove(path);
}
BENCHMARK(BM_TableLoaderLoadAndShow)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }
