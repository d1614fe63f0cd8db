// links: corvane_engine
// Trace processing of the daemon's acquisition engine, each beside a reference taken in the
// same run:
//   copy path (a plain 1e6-point trace into a stream) and box-car path (straight-line baseline,
//   mean, stream write): "GB_per_s" of trace data and "x_memcpy", the time over a memcpy of the
//   same bytes (goal: at least 1 GB/s for both);
//   FFT traces of 1024 to 65536 points: "x_fft", the time over the bare core FFT of the same
//   transform length, both fed a fresh copy of the samples (goal: at most 1.5).
#include "bench/SecondsPerCall.h"
#include "core/SignalMath.h"
#include "engine/AcquisitionManager.h"
#include "tests/streams/StreamTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

std::vector<double> Noise(std::size_t n, double slope) {
  std::mt19937 rng(7);
  std::normal_distribution<double> g(0, 1);
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = g(rng) + slope * static_cast<double>(i);
  return v;
}

double MemcpySeconds(std::size_t bytes) {
  std::vector<char> from(bytes, 1), to(bytes);
  return SecondsPerCall([&] {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  });
}

struct Setup {
  std::vector<std::unique_ptr<SDataStream>> streams;
  SAcquisitionManager manager;
  explicit Setup(uint32_t points) {
    streams.push_back(streamtest::MakeStream(SDataStream::kDouble, points, 1, false, points));
    manager.streams = &streams;
  }
};

void Report(benchmark::State &state, double seconds, std::size_t bytes) {
  state.counters["GB_per_s"] = static_cast<double>(bytes) / seconds / 1e9;
  state.counters["x_memcpy"] = seconds / MemcpySeconds(bytes);
}

constexpr int32_t kLong = 1000000;

void BM_CopyPath(benchmark::State &state) {
  Setup s(kLong);
  SDataIndex index;
  index.traceKind = SAcquisitionManager::kKindTrace;
  index.traceWeightCount = kLong;
  index.AddDestination(0, 1.0);
  std::vector<double> v = Noise(kLong, 0);
  SSingleAcquisition acq;
  auto run = [&] { s.manager.ProcessDoubleTrace(index, v.data(), kLong, acq); };
  for (auto _ : state)
    run();
  Report(state, SecondsPerCall(run), sizeof(double) * kLong);
}

void BM_BoxcarPath(benchmark::State &state) {
  Setup s(kLong);
  SScopeIntegration &w = s.manager.scopeIntegration;
  w.value[sidIFirstPoint] = 0;
  w.value[sidIWidth] = kLong;
  w.value[sidBFirstPoint] = 0;
  w.value[sidBWidth] = 1000;
  w.value[sidBFirstPoint1] = kLong - 1000;
  w.value[sidBWidth1] = 1000;
  w.value[sidBOption] = 1;
  SDataIndex index;
  index.traceKind = SAcquisitionManager::kKindMean;
  index.traceWeightCount = 1;
  index.AddDestination(0, 1.0);
  // After the first pass the baseline is gone and later passes see noise around 0.
  std::vector<double> v = Noise(kLong, 1e-3);
  SSingleAcquisition acq;
  auto run = [&] {
    s.manager.ProcessDoubleTrace(index, v.data(), kLong, acq);
    benchmark::DoNotOptimize(v[0]);
  };
  for (auto _ : state)
    run();
  Report(state, SecondsPerCall(run), sizeof(double) * kLong);
}

void BM_FFTPath(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int m = 2 * LargestPowerOfTwo(n);
  Setup s(static_cast<uint32_t>(n));
  SDataIndex index;
  index.traceKind = SAcquisitionManager::kKindFFT;
  index.traceWeightCount = n;
  index.AddDestination(0, 1.0);
  const std::vector<double> input = Noise(static_cast<std::size_t>(n), 0);
  std::vector<double> v(input);
  // Each trace, and each bare transform, starts with a copy of the same samples.
  auto run = [&] {
    std::memcpy(v.data(), input.data(), sizeof(double) * input.size());
    SSingleAcquisition acq;
    acq.xStep = 1e-9;
    s.manager.ProcessDoubleTrace(index, v.data(), n, acq);
    benchmark::DoNotOptimize(v[0]);
  };
  std::vector<double> in(static_cast<std::size_t>(m), 0.0), re(in.size()), im(in.size());
  std::memcpy(in.data(), input.data(), sizeof(double) * input.size());
  auto transform = [&] {
    std::memcpy(in.data(), input.data(), sizeof(double) * input.size());
    FFT(in.data(), nullptr, re.data(), im.data(), m, false);
    benchmark::DoNotOptimize(re[0]);
  };
  for (auto _ : state)
    run();
  // Both timed five times, alternating, and the fastest of each kept: the machine may be shared.
  double bare = 1e30, ours = 1e30;
  for (int k = 0; k < 5; ++k) {
    bare = std::min(bare, SecondsPerCall(transform, 0.1));
    ours = std::min(ours, SecondsPerCall(run, 0.1));
  }
  state.counters["x_fft"] = ours / bare;
  state.counters["M"] = m;
}

} // namespace

BENCHMARK(BM_CopyPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxcarPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTPath)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
