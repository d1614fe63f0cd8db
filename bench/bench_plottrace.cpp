// links: corvane_core
// Writing and reading a 1e6-point trace as doubles, 16-bit and 8-bit samples, x as start and
// step (the form the engine pushes). Each reports x_memcpy: its time per trace over the time of
// a memcpy of the same stream bytes into a buffer taken with new[] for that copy (no zero
// fill), measured in the same run. BM_Read is the warm case (the trace keeps its arrays),
// BM_ReadFresh the fresh-memory case (new arrays each time, their pages faulted in).
#include "core/PlotTraceStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kPoints = 1000000;

struct Data {
  std::vector<double> x, y;
  Data() : x(kPoints), y(kPoints) {
    for (int64_t i = 0; i < kPoints; ++i) {
      x[i] = 9.5 + i * 1e-4;
      y[i] = std::sin(i * 1e-3) * 100.0;
    }
  }
};

const Data &Trace() {
  static const Data d;
  return d;
}

std::string Stream(uint32_t flags) {
  std::string s;
  WritePlotTrace(s, SCompressionParameters(flags), Trace().x.data(), Trace().y.data(), kPoints,
                 nullptr);
  return s;
}

// Seconds for one memcpy of n bytes into a buffer allocated without zero fill: the best of a
// few tries.
double MemcpySeconds(std::size_t n) {
  std::string src(n, 'a');
  double best = 1e9;
  for (int i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<char[]> dst(new char[n]);
    std::memcpy(dst.get(), src.data(), n);
    benchmark::DoNotOptimize(dst.get());
    dst.reset();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Report(benchmark::State &state, std::size_t bytes, double seconds) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["x_memcpy"] = seconds / double(state.iterations()) / MemcpySeconds(bytes);
}

void BM_Write(benchmark::State &state) {
  const uint32_t flags = uint32_t(state.range(0)) | ptfXStartStep;
  const std::size_t bytes = Stream(flags).size();
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string s;
    WritePlotTrace(s, SCompressionParameters(flags), Trace().x.data(), Trace().y.data(), kPoints,
                   nullptr);
    benchmark::DoNotOptimize(s.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Report(state, bytes, seconds);
}

// A window's steady state: its trace keeps its arrays from one update to the next.
void BM_Read(benchmark::State &state) {
  const uint32_t flags = uint32_t(state.range(0)) | ptfXStartStep;
  const std::string s = Stream(flags);
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string_view in = std::string_view(s).substr(kPlotTraceRecordSize);
    ReadPlotTrace(in, trace, p, false);
    benchmark::DoNotOptimize(trace.y);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Report(state, s.size(), seconds);
}

// The first update of a window: fresh arrays, so the time includes faulting their pages in.
void BM_ReadFresh(benchmark::State &state) {
  const uint32_t flags = uint32_t(state.range(0)) | ptfXStartStep;
  const std::string s = Stream(flags);
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string_view in = std::string_view(s).substr(kPlotTraceRecordSize);
    SPlotTraceWithAllocate trace;
    SCompressionParameters p;
    ReadPlotTrace(in, trace, p, false);
    benchmark::DoNotOptimize(trace.y);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Report(state, s.size(), seconds);
}

} // namespace

// 0: doubles, 4: 16-bit, 2: 8-bit.
BENCHMARK(BM_Write)->Arg(0)->Arg(ptfUInt16)->Arg(ptfUInt8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(0)->Arg(ptfUInt16)->Arg(ptfUInt8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFresh)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
