// links: corvane_model corvane_streams corvane_core
// Compiling the value text of a 1e5-point swept parameter (a list with units, and a linear
// range), next to a plain from_chars/to_chars pass over the same numbers in the same run.
// "vs_plain" is the compile time over that plain pass; the cut display text must not grow
// with the number of points.
#include "experiment/Parameter.h"
#include "model/PropImage.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <string>

namespace {

constexpr int kPoints = 100000;
double g_plain = 0; // seconds of the plain pass, measured first

const std::string &ListText() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < kPoints; ++i) {
      if (i)
        t += ", ";
      t += std::to_string(i + 1);
      t += " us";
    }
    return t;
  }();
  return text;
}

void Bound(SParameter &p) {
  p.deviceIndex = 1;
  p.propertyIndex = 1;
  p.SetUnits("s");
  p.digits = -9;
  p.SetSize(kPoints);
}

void BM_PlainNumbers(benchmark::State &state) {
  const std::string &text = ListText();
  double best = 1e9;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string echo;
    char buf[32];
    const char *p = text.data(), *end = p + text.size();
    double sum = 0;
    while (p < end) {
      double v;
      auto r = std::from_chars(p, end, v);
      sum += v;
      auto w = std::to_chars(buf, buf + sizeof buf, v * 1e-6);
      echo.append(buf, w.ptr);
      echo += " s, ";
      p = r.ptr;
      while (p < end && (*p < '0' || *p > '9'))
        ++p;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(echo);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    best = std::min(best, s);
  }
  g_plain = best;
}

void BM_CompileList(benchmark::State &state) {
  SParameter p("tau");
  Bound(p);
  double best = 1e9;
  for (auto _ : state) {
    p.SetValueText(ListText());
    auto t0 = std::chrono::steady_clock::now();
    p.Compile();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    best = std::min(best, s);
  }
  if (!p.compiled)
    state.SkipWithError("the list did not compile");
  state.counters["vs_plain"] = g_plain > 0 ? best / g_plain : 0;
}

void BM_CompileRange(benchmark::State &state) {
  SParameter p("tau");
  Bound(p);
  for (auto _ : state) {
    p.SetValueText("1 us to 100 ms");
    p.Compile();
  }
  if (!p.compiled)
    state.SkipWithError("the range did not compile");
}

void BM_CutValuesText(benchmark::State &state) {
  SParameter p("tau");
  Bound(p);
  p.SetValueText("1 us to 100 ms");
  p.Compile();
  SPropImage image;
  image.Unit = "s";
  image.SignificantDigit = -9;
  for (auto _ : state)
    benchmark::DoNotOptimize(p.GetValuesText(&image, 80));
}

} // namespace

BENCHMARK(BM_PlainNumbers)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileList)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutValuesText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
