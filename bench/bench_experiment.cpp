// links: corvane_model corvane_streams corvane_core
// A whole experiment with two streams of 1024 x 1000 doubles (16 MB) packed into its items and
// unpacked into a copy, as a multiple of memcpy of the streams' bytes timed in the same run
// (x_memcpy; the goal is at most 3). The items carry the streams' layout, not their samples
// (those travel as data transfers), so a second case adds every stream's samples in their
// ".d01" binary form read back into the copy's streams: the cost of moving the data as well.
#include "bench/SecondsPerCall.h"
#include "streams/DataStream.h"
#include "bench/TwoStreamExperiment.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace {

std::size_t DataBytes(const SExperiment &e) {
  std::size_t n = 0;
  for (const auto &s : e.streams)
    n += std::size_t(s->total) * sizeof(double);
  return n;
}

// A stream buffer over memory reserved once, so that neither side pays for growing a string.
class MemoryBuffer : public std::streambuf {
public:
  explicit MemoryBuffer(std::size_t bytes) : bytes_(bytes) {}
  void StartWrite() { setp(bytes_.data(), bytes_.data() + bytes_.size()); }
  void StartRead() { setg(bytes_.data(), bytes_.data(), pptr()); }

private:
  std::vector<char> bytes_;
};

// memcpy of the streams' bytes into a fresh buffer: the reference of every case.
void CopyOnce(const std::vector<char> &src) {
  std::unique_ptr<char[]> dst(new char[src.size()]);
  std::memcpy(dst.get(), src.data(), src.size());
  benchmark::DoNotOptimize(dst.get());
}
double MemcpySeconds(std::size_t bytes) {
  static const std::vector<char> src(bytes, '\1');
  return SecondsPerCall([&] { CopyOnce(src); });
}

using Clock = std::chrono::steady_clock;

void BM_MemcpyOfStreamData(benchmark::State &state) {
  auto e = MakeTwoStreamExperiment();
  const std::size_t bytes = DataBytes(*e);
  const std::vector<char> src(bytes, '\1');
  for (auto _ : state)
    CopyOnce(src);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ExperimentItems(benchmark::State &state) {
  auto e = MakeTwoStreamExperiment();
  const std::size_t bytes = DataBytes(*e);
  SExperiment copy;
  std::size_t payload = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    SSerialBlock block;
    e->Write(block, 0);
    payload = block.Data.size();
    copy.ClearChanged();
    benchmark::DoNotOptimize(copy.Read(block));
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["payload_bytes"] = double(payload);
  state.counters["x_memcpy"] = seconds / double(state.iterations()) / MemcpySeconds(bytes);
}

void BM_ExperimentItemsWithSamples(benchmark::State &state) {
  auto e = MakeTwoStreamExperiment();
  const std::size_t bytes = DataBytes(*e);
  SExperiment copy;
  MemoryBuffer wire(bytes + (1u << 20));
  std::ostream out(&wire);
  std::istream in(&wire);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    SSerialBlock block;
    e->Write(block, 0);
    wire.StartWrite();
    out.clear();
    for (const auto &s : e->streams)
      if (!s->WriteData(out, SDataStream::kSaveDoubles, false))
        std::abort();
    copy.ClearChanged();
    copy.Read(block);
    wire.StartRead();
    in.clear();
    for (auto &s : copy.streams) {
      if (!s->IsAllocated())
        s->AllocateMemory(false);
      if (!s->ReadData(in, false))
        std::abort();
    }
    benchmark::DoNotOptimize(copy.streams.data());
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["x_memcpy"] = seconds / double(state.iterations()) / MemcpySeconds(bytes);
}

void BM_ExperimentChangesOnly(benchmark::State &state) {
  auto e = MakeTwoStreamExperiment();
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
BENCHMARK(BM_ExperimentItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExperimentItemsWithSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExperimentChangesOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
