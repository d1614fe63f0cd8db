// links: corvane_experiment corvane_engine corvane_ppl corvane_model corvane_core
// A whole experiment through its transfer items (write in full, read into a copy) with two
// streams of 1024 x 1000 doubles, next to memcpy of the streams' 16 MB. The samples travel in
// data transfers, not in the experiment's items, so a full write stays a few kilobytes and
// must cost far less than copying the data once.
#include "engine/DataStream.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

std::unique_ptr<SExperiment> MakeExperiment() {
  auto e = std::make_unique<SExperiment>();
  SAxis *signal = e->sweepAxes.FindAxis(0x10001, true);
  signal->SetSize(1024);
  signal->CreateVariable("re", 0);
  signal->CreateVariable("im", 0);
  SAxis *x = e->sweepAxes.FindAxis(0x800, true);
  x->SetSize(1000);
  e->BuildStreams();
  e->PrepareStreams(2, 0, true);
  return e;
}

std::size_t DataBytes(const SExperiment &e) {
  std::size_t n = 0;
  for (const auto &s : e.streams)
    n += std::size_t(s->total) * sizeof(double);
  return n;
}

void BM_MemcpyOfStreamData(benchmark::State &state) {
  auto e = MakeExperiment();
  const std::size_t bytes = DataBytes(*e);
  std::string src(bytes, '\1'), dst;
  for (auto _ : state) {
    dst.resize(bytes);
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    dst = std::string();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ExperimentWriteRead(benchmark::State &state) {
  auto e = MakeExperiment();
  SExperiment copy;
  std::size_t payload = 0;
  for (auto _ : state) {
    SSerialBlock block;
    e->Write(block, 0);
    payload = block.Data.size();
    copy.ClearChanged();
    benchmark::DoNotOptimize(copy.Read(block));
  }
  state.counters["payload_bytes"] = double(payload);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DataBytes(*e)));
}

void BM_ExperimentChangesOnly(benchmark::State &state) {
  auto e = MakeExperiment();
  e->ClearChanged();
  SExperiment copy;
  for (auto _ : state) {
    e->SetDataState(1);
    SSerialBlock block;
    e->Write(block, 1);
    copy.ClearChanged();
    benchmark::DoNotOptimize(copy.Read(block));
  }
}

BENCHMARK(BM_MemcpyOfStreamData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExperimentWriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExperimentChangesOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
