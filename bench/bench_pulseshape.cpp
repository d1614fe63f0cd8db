// links: corvane_model
// Synthesis of 60000-point shaped pulses in the waveform engine's single-precision forms
// (goal: under 1 ms per shape), next to a plain loop of one sinf per point as the reference.
#include "ppl/PulseShape.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int kPoints = 60000;
constexpr double kDt = 1e-9;

SPulseEventShape Make(int kind) {
  SPulseEventShape s;
  s.Kind = kind;
  switch (kind) {
  case psSinc:
    s.Pars[0] = 0.8;
    s.Pars[1] = 5;
    break;
  case psChirp:
    s.Pars[0] = 0.8;
    s.Pars[1] = 2e8;
    s.Pars[2] = 5e7;
    s.Pars[3] = 30;
    break;
  case psSechTanh:
    s.Pars[0] = 0.8;
    s.Pars[1] = 2e8;
    s.Pars[2] = 5e7;
    s.Pars[3] = 2.5;
    s.Pars[4] = 30;
    break;
  }
  return s;
}

void SinfLoop(std::vector<float> &out) {
  for (int i = 0; i < kPoints; ++i)
    out[i] = std::sin(static_cast<float>(i) * 1e-3f);
  benchmark::DoNotOptimize(out.data());
}

void BM_SinfReference(benchmark::State &state) {
  std::vector<float> out(kPoints);
  for (auto _ : state)
    SinfLoop(out);
}

// Seconds of one reference loop, measured next to the shape being timed.
double ReferenceSeconds() {
  std::vector<float> out(kPoints);
  const int reps = 50;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r)
    SinfLoop(out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

// Per-shape time as a multiple of the reference ("x_sinf_loop").
template <class F> void Measure(benchmark::State &state, F once) {
  const double ref = ReferenceSeconds();
  auto t0 = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    once();
    ++n;
  }
  const double each =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(n);
  state.counters["x_sinf_loop"] = each / ref;
}

void BM_Single(benchmark::State &state) {
  const int kind = static_cast<int>(state.range(0));
  SPulseEventShape s = Make(kind);
  std::vector<float> out(kPoints);
  Measure(state, [&] {
    int pos = 0;
    SynthesizePulseShapeFloat(out.data(), kPoints, 0, kind, s, 0, kDt, pos, kPoints * kDt, 0);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_FloatIQ(benchmark::State &state) {
  const int kind = static_cast<int>(state.range(0));
  SPulseEventShape s = Make(kind);
  std::vector<float> I(kPoints), Q(kPoints);
  Measure(state, [&] {
    int pos = 0;
    SynthesizePulseShapeFloatIQ(I.data(), Q.data(), kPoints, 0, kind, s, 0, kDt, pos,
                                kPoints * kDt, 0.f);
    benchmark::DoNotOptimize(I.data());
    benchmark::DoNotOptimize(Q.data());
  });
}

BENCHMARK(BM_SinfReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Single)->Arg(psSinc)->Arg(psChirp)->Arg(psSechTanh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloatIQ)->Arg(psSinc)->Arg(psChirp)->Arg(psSechTanh)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
