// links: corvane_core
// Packing and unpacking an experiment-sized (16 MB) nested item list, next to memcpy of the
// same bytes: the ratio shows whether the item layer copies more than once per level.
// Each benchmark first runs its operation a few times, so that the heap holds the 16 MB
// buffers: otherwise the first touches of fresh pages (costly on virtual machines) swamp the
// few timed iterations of a 16 MB pack, while the many memcpy iterations hide them.
#include "core/SerialBlock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// 16 streams of 1 MB data each, every stream a nested list with a few small fields.
std::vector<SSerialBlock> MakeExperiment() {
  std::vector<SSerialBlock> top;
  for (int s = 0; s < 16; ++s) {
    SSerialBlock stream(s);
    std::vector<SSerialBlock> fields;
    fields.emplace_back(0, "stream name");
    fields.emplace_back(1, int32_t(1024));
    fields.emplace_back(2, 1.5);
    fields.emplace_back(3, std::string(1 << 20, static_cast<char>(s)));
    stream.Pack(fields);
    top.push_back(std::move(stream));
  }
  return top;
}

template <class F> void WarmUp(F f) {
  for (int i = 0; i < 8; ++i)
    f();
}

void BM_Pack(benchmark::State &state) {
  auto items = MakeExperiment();
  SSerialBlock msg(0);
  WarmUp([&] { msg.Pack(items); });
  for (auto _ : state) {
    msg.Pack(items);
    benchmark::DoNotOptimize(msg.Data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.Data.size()));
}

void BM_Unpack(benchmark::State &state) {
  auto items = MakeExperiment();
  SSerialBlock msg(0);
  msg.Pack(items);
  std::vector<SSerialBlock> out;
  WarmUp([&] { msg.Unpack(out); });
  for (auto _ : state) {
    msg.Unpack(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.Data.size()));
}

void BM_MemcpyReference(benchmark::State &state) {
  auto items = MakeExperiment();
  SSerialBlock msg(0);
  msg.Pack(items);
  std::string dst;
  WarmUp([&] {
    dst.resize(msg.Data.size());
    std::memcpy(dst.data(), msg.Data.data(), msg.Data.size());
    dst = std::string();
  });
  for (auto _ : state) {
    dst.resize(msg.Data.size());
    std::memcpy(dst.data(), msg.Data.data(), msg.Data.size());
    benchmark::DoNotOptimize(dst.data());
    dst = std::string(); // fresh allocation each time, as Pack and Unpack make
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.Data.size()));
}

BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
