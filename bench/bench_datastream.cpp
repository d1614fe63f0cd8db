// links: corvane_streams
// Filling a 1e7-point stream, file-backed and in memory, next to a plain sequential write()
// of the same values to a file in the same run. "vs_write" is the fill time over the plain
// write time of the 1e7 doubles (80 MB); "vs_write_floats" over the write of the 40 MB of
// floats that a file-backed stream holds; "ns_per_point" is the time of one point.
// Reference (BM_PlainWrite*): open a new file (O_CREAT | O_TRUNC), write() the bytes in 1 MB
// pieces, close; the creation is inside its timer, the unlink is not.
// BM_Fill times the fill of a stream prepared once outside its timer; BM_PrepareAndFill times
// creating, reserving and filling a new stream each time, the figure to hold against its
// reference, the same bytes written into a new file within the same iteration
// ("vs_write_same_bytes"). As the reference's unlink, the stream's deletion is outside the
// timer; "delete_ms" gives it.
#include "streams/DataStream.h"
#include "platform/win/Windows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kTrace = 1000;
constexpr uint32_t kLines = 10000; // 1e7 points
double g_writeDoubles = 0, g_writeFloats = 0; // seconds per plain write, measured first

double PlainWrite(std::size_t bytes) {
  static std::vector<char> data(80u << 20, 1);
  const std::string path = GetPrivateTempFolder() + "/bench_plain_write.bin";
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  for (std::size_t done = 0; done < bytes;) {
    const ssize_t w = write(fd, data.data() + done, std::min<std::size_t>(1u << 20, bytes - done));
    if (w <= 0)
      break;
    done += std::size_t(w);
  }
  close(fd);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  unlink(path.c_str());
  return s;
}

void BM_PlainWriteDoubles(benchmark::State &state) {
  double best = 1e9;
  for (auto _ : state) {
    const double s = PlainWrite(std::size_t(kTrace) * kLines * 8);
    state.SetIterationTime(s);
    best = std::min(best, s);
  }
  g_writeDoubles = best;
  state.SetBytesProcessed(int64_t(state.iterations()) * kTrace * kLines * 8);
}

void BM_PlainWriteFloats(benchmark::State &state) {
  double best = 1e9;
  for (auto _ : state) {
    const double s = PlainWrite(std::size_t(kTrace) * kLines * 4);
    state.SetIterationTime(s);
    best = std::min(best, s);
  }
  g_writeFloats = best;
  state.SetBytesProcessed(int64_t(state.iterations()) * kTrace * kLines * 4);
}

std::unique_ptr<SDataStream> MakeStream(int32_t type) {
  SDataHeader h;
  h.rank = 2;
  h.dims = {kTrace, kLines, 1, 1};
  h.dimAxis = {0, 1, 0, 0};
  h.strides = {1, kTrace, 0, 0};
  h.total = kTrace * kLines;
  h.traceLength = kTrace;
  auto s = std::make_unique<SDataStream>();
  s->AssignHeader(h);
  s->SetLayout(h.total, type);
  s->AllocateMemory(false);
  s->AllocateBuffers(kTrace, false);
  s->Clear();
  return s;
}

void Fill(SDataStream &s, const std::vector<double> &trace, uint32_t perWrite) {
  SStreamDest d;
  for (uint32_t p = 0; p < kTrace * kLines; p += perWrite) {
    d.offset = int32_t(p);
    d.traceOffset = int32_t(p % kTrace);
    s.SetDoubleData(d, trace.data(), perWrite, true);
  }
}

void Report(benchmark::State &state, double best) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kTrace * kLines * 8);
  if (g_writeDoubles > 0)
    state.counters["vs_write"] = best / g_writeDoubles;
  if (g_writeFloats > 0)
    state.counters["vs_write_floats"] = best / g_writeFloats;
  state.counters["ns_per_point"] = best * 1e9 / (double(kTrace) * kLines);
}

// Fill of a prepared stream (the run's preparation zeroes it beforehand), per trace or point.
void BM_Fill(benchmark::State &state) {
  const int32_t type = int32_t(state.range(0));
  const auto perWrite = uint32_t(state.range(1));
  auto s = MakeStream(type);
  std::vector<double> trace(kTrace, 0.25);
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Fill(*s, trace, perWrite);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    best = std::min(best, t);
  }
  Report(state, best);
}

// A new stream each time: the temporary file is created, reserved and filled. Its reference
// runs in the same iteration, in turns before and after it: the plain write of the bytes the
// stream holds (4 a point for a file-backed float stream, 8 for doubles) into a new file, so
// both find the page cache in the same state. "vs_write_same_bytes" is the median stream time
// over the median reference time of the run; "write_ms" the reference's median.
void BM_PrepareAndFill(benchmark::State &state) {
  const int32_t type = int32_t(state.range(0));
  const std::size_t bytes = std::size_t(kTrace) * kLines * (type == SDataStream::kDouble ? 8 : 4);
  std::vector<double> trace(kTrace, 0.25);
  std::vector<double> times, refs;
  double deletion = 0;
  auto stream = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    auto s = MakeStream(type);
    Fill(*s, trace, kTrace);
    const auto t1 = std::chrono::steady_clock::now();
    s.reset();
    deletion += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    return std::chrono::duration<double>(t1 - t0).count();
  };
  for (auto _ : state) {
    double t;
    if (times.size() % 2 == 0) {
      refs.push_back(PlainWrite(bytes));
      t = stream();
    } else {
      t = stream();
      refs.push_back(PlainWrite(bytes));
    }
    times.push_back(t);
    state.SetIterationTime(t);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  Report(state, median(times));
  state.counters["vs_write_same_bytes"] = median(times) / median(refs);
  state.counters["write_ms"] = median(refs) * 1e3;
  state.counters["delete_ms"] = deletion * 1e3 / double(state.iterations());
}

BENCHMARK(BM_PlainWriteDoubles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainWriteFloats)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fill)
    ->ArgNames({"type", "per_write"})
    ->Args({SDataStream::kFileFloat, kTrace})
    ->Args({SDataStream::kFloat, kTrace})
    ->Args({SDataStream::kDouble, kTrace})
    ->Args({SDataStream::kFileFloat, 1})
    ->Args({SDataStream::kDouble, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_PrepareAndFill)
    ->ArgName("type")
    ->Arg(SDataStream::kFileFloat)
    ->Arg(SDataStream::kDouble)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
