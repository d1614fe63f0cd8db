// links: corvane_storage corvane_model corvane_streams corvane_core
// Saving a 2 x 1024 x 1000 experiment in each format, as MB/s of the file written and as a
// multiple of a plain sequential write of the same number of bytes timed in the same run
// (x_plain). Both go through the same temporary name, sync and rename. Goals: ".d01" and TDMS
// at most 1.25, MAT at most 2; ASCII is reported.
#include "bench/TwoStreamExperiment.h"
#include "platform/win/Windows.h"
#include "storage/SafeFile.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::unique_ptr<SExperiment> MakeExperiment() {
  auto e = MakeTwoStreamExperiment();
  // Values with many digits, as measured data have.
  for (auto &s : e->streams) {
    std::string bytes;
    bytes.reserve(std::size_t(s->total) * 8);
    for (uint32_t i = 0; i < s->total; ++i) {
      const double v = std::sin(i * 0.001) * 123.456;
      char b[8];
      std::memcpy(b, &v, 8);
      bytes.append(b, 8);
    }
    std::istringstream in(bytes);
    if (!s->ReadData(in, false))
      std::abort();
  }
  e->SetDataState(1); // a finished run
  return e;
}

std::string Base() { return GetPrivateTempFolder() + "/bench-save"; }

// Times `save` (which writes `file`) and, beside each call, a plain write of as many bytes
// through the same temporary name, sync and rename, so both see the same disk and load.
template <class F> void Measure(benchmark::State &state, const std::string &file, F save) {
  save();
  // The reference writes the very bytes the save wrote.
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t bytes = data.size();
  const std::string plainPath = Base() + ".plain";
  double saveSeconds = 0, plainSeconds = 0;
  using Clock = std::chrono::steady_clock;
  auto plain = [&] {
    SSafeFile f(plainPath);
    f.Stream().write(data.data(), std::streamsize(data.size()));
    if (!f.Commit())
      std::abort();
  };
  auto seconds = [](auto fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  bool saveFirst = true;
  for (auto _ : state) {
    // Alternating, so neither pays for what the other left the disk to do.
    if (saveFirst) {
      saveSeconds += seconds(save);
      plainSeconds += seconds(plain);
    } else {
      plainSeconds += seconds(plain);
      saveSeconds += seconds(save);
    }
    saveFirst = !saveFirst;
  }
  state.counters["MB_per_s"] = double(bytes) * double(state.iterations()) / saveSeconds / 1e6;
  state.counters["plain_MB_per_s"] = double(bytes) * double(state.iterations()) / plainSeconds / 1e6;
  state.counters["x_plain"] = saveSeconds / plainSeconds;
  std::filesystem::remove(file);
  std::filesystem::remove(plainPath);
}

void SaveBench(benchmark::State &state, uint32_t flags, const char *extension) {
  auto e = MakeExperiment();
  SSaveFormat f;
  f.flags = flags;
  f.asciiOptions = 3;
  Measure(state, Base() + "." + extension, [&] {
    if (!e->SaveAll2File(Base(), f, false))
      std::abort();
  });
}

void BM_SaveD01(benchmark::State &state) { SaveBench(state, sfBinary, "d01"); }
void BM_SaveD01Doubles(benchmark::State &state) { SaveBench(state, sfBinary | sfDoubles, "d01"); }
void BM_SaveMat(benchmark::State &state) { SaveBench(state, sfMat, "mat"); }
void BM_SaveAscii(benchmark::State &state) { SaveBench(state, sfAscii, "dat"); }

void BM_SaveTdms(benchmark::State &state) {
  auto e = MakeExperiment();
  SSaveFormat f;
  const std::string path = Base() + ".tdms";
  Measure(state, path, [&] {
    SSafeFile file(path);
    if (!e->SaveFormatToStream(8, file.Stream(), f) || !file.Commit())
      std::abort();
  });
}

} // namespace

BENCHMARK(BM_SaveD01)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveD01Doubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTdms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveMat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
