// links: corvane_model corvane_streams corvane_core
// Loading an experiment: a header with two streams of 1024 x 1000 doubles and their ".d01" file
// (16 MB), into a fresh experiment (BM_LoadExperiment), and the data alone into fresh streams
// (BM_LoadD01). x_read is the time per load over the time of reading the same ".d01" with one
// read() into a fresh buffer, measured beside every load in the same run (goal: within 1.5).
// BM_Alloc shows the share of allocating and zeroing the streams' arrays.
#include "core/ByteCoding.h"
#include "streams/DataStream.h"
#include "experiment/Experiment.h"
#include "experiment/ExperimentLoad.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTrace = 1024, kPoints = 1000, kStreams = 2;

struct Fixture {
  std::string dir, path, header;
  std::size_t bytes = 0;
  Fixture() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/corvane-bench-XXXXXX";
    if (!mkdtemp(tmpl.data()))
      std::abort();
    dir = tmpl;
    path = dir + "/bench.d01";
    header = dir + "/bench.exp";
    std::ofstream(header, std::ios::binary)
        << "[general]\nversion = 1.1\nname = bench\nnormalized = false\n\n[sweep]\n"
        << "transient = T," << kTrace << ",1,a,b\nsweep0 = X," << kPoints << ",1,B0\nsweep1 = P,1,1\n\n"
        << "[aquisition]\na = ;a;Unknown device\nb = ;a;Unknown device\n\n"
        << "[params]\nB0 = 3400 G;p;Unknown device\n\n[streams]\nnames = Re, Im\nunits = V, V\n"
        << "dwelltime = 1 ns, 1 ns\ntriggers = 1\nscans = 1, 1\n\n[program]\ndetect a\n";
    std::string b;
    corvane::AppendI32(b, kStreams);
    corvane::AppendI32(b, 0);
    for (uint32_t s = 0; s < kStreams; ++s)
      for (uint32_t v : {2u, kTrace, kPoints, 1u, 1u, kTrace * kPoints})
        corvane::AppendI32(b, int32_t(v));
    for (uint32_t s = 0; s < kStreams; ++s)
      for (uint32_t i = 0; i < kTrace * kPoints; ++i)
        corvane::AppendDouble(b, i * 0.5 + s);
    std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
    bytes = b.size();
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Fixture &File() {
  static const Fixture f;
  return f;
}

// One read() of the whole file into a fresh buffer; seconds.
double OneRead() {
  const Fixture &f = File();
  auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<char[]> buf(new char[f.bytes]);
  const int fd = ::open(f.path.c_str(), O_RDONLY);
  const ssize_t got = ::read(fd, buf.get(), f.bytes);
  ::close(fd);
  benchmark::DoNotOptimize(buf.get());
  if (got != ssize_t(f.bytes))
    std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<std::unique_ptr<SDataStream>> FreshStreams() {
  std::vector<std::unique_ptr<SDataStream>> v;
  for (uint32_t s = 0; s < kStreams; ++s) {
    SDataHeader h;
    h.rank = 2;
    h.dims = {kTrace, kPoints, 1, 1};
    h.total = kTrace * kPoints;
    v.push_back(std::make_unique<SDataStream>());
    v.back()->AssignHeader(h);
    v.back()->SetLayout(h.total, SDataStream::kDouble);
    v.back()->AllocateMemory(false);
  }
  return v;
}

void BM_LoadD01(benchmark::State &state) {
  const Fixture &f = File();
  double seconds = 0, reference = 0;
  for (auto _ : state) {
    // The reference runs beside every load, so both see the same cache and allocator state.
    state.PauseTiming();
    reference += OneRead();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    auto streams = FreshStreams();
    std::vector<SDataStream *> ptrs;
    for (auto &s : streams)
      ptrs.push_back(s.get());
    if (expload::LoadD01File(f.path, ptrs) != expload::SD01Status::Loaded)
      std::abort();
    benchmark::DoNotOptimize(ptrs.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
  state.counters["x_read"] = seconds / reference;
}

void BM_LoadExperiment(benchmark::State &state) {
  const Fixture &f = File();
  double seconds = 0, reference = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reference += OneRead();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    SExperiment e;
    if (!e.Load(f.header, true))
      std::abort();
    benchmark::DoNotOptimize(e.streams.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
  state.counters["x_read"] = seconds / reference;
}

void BM_OneRead(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(OneRead());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File().bytes));
}

} // namespace

BENCHMARK(BM_OneRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadD01)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadExperiment)->Unit(benchmark::kMillisecond);


// The fresh streams alone: the share of a load that goes to allocating and zeroing the arrays.
void BM_Alloc(benchmark::State &state) {
  for (auto _ : state) {
    auto s = FreshStreams();
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_Alloc)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
