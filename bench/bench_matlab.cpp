// links: corvane_storage
// The MATLAB stand-in over GNU Octave: a 10 MiB byte image put into the peer and a
// 1000 x 1000 double matrix read back, each beside Octave's own load / save of the same
// kind of file timed with tic / toc inside the same child; and the round trip of a short
// command. Goals: the stand-in adds at most 50% to Octave's own time (vs_octave <= 1.5), and
// a command round trip stays under 5 ms.
#include "platform/win/Windows.h"
#include "storage/MatlabAutomation.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

SMatlabAutomation *Peer() {
  static std::unique_ptr<SMatlabAutomation> peer = CreateMatlabAutomation();
  return peer.get();
}

std::string Quoted(const std::string &s) { return "'" + s + "'"; }

// Seconds Octave itself reports for a statement, timed inside the child.
double OctaveSeconds(const std::string &statement) {
  const std::string out = Peer()->Execute("tic; " + statement + " t__ = toc; printf('%.9f', t__);");
  return std::atof(out.c_str());
}

void BM_PutTenMiBImage(benchmark::State &state) {
  if (!Peer()) {
    state.SkipWithError("octave-cli did not start: the stand-in is not measured");
    return;
  }
  std::string bytes(10u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 2654435761u >> 24);
  const std::string file = GetPrivateTempFolder() + "/bench-matlab-put.mat";
  Peer()->Execute("R = uint8(mod((0:10485759) * 7, 256)); save('-v6', " + Quoted(file) + ", 'R'); clear R;");
  double own = 0;
  int rounds = 0;
  for (auto _ : state) {
    Peer()->PutWorkspaceData("X", "base", bytes);
    state.PauseTiming();
    own += OctaveSeconds("load(" + Quoted(file) + ");");
    ++rounds;
    state.ResumeTiming();
  }
  std::remove(file.c_str());
  state.counters["octave_load_s"] = own / rounds;
  state.counters["vs_octave"] = benchmark::Counter(own / rounds, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// The put's share on Octave's side: loading the same kind of file through a command.
void BM_LoadTenMiBThroughExecute(benchmark::State &state) {
  if (!Peer()) {
    state.SkipWithError("octave-cli did not start: the stand-in is not measured");
    return;
  }
  const std::string file = GetPrivateTempFolder() + "/bench-matlab-load.mat";
  Peer()->Execute("R = uint8(mod((0:10485759) * 7, 256)); save('-v6', " + Quoted(file) + ", 'R'); clear R;");
  for (auto _ : state)
    Peer()->Execute("load(" + Quoted(file) + ");");
  std::remove(file.c_str());
}

void BM_GetMillionDoubles(benchmark::State &state) {
  if (!Peer()) {
    state.SkipWithError("octave-cli did not start: the stand-in is not measured");
    return;
  }
  const std::string file = GetPrivateTempFolder() + "/bench-matlab-get.mat";
  Peer()->Execute("M = reshape(1:1e6, 1000, 1000) / 7;");
  double own = 0;
  int rounds = 0;
  SWorkspaceValue v;
  for (auto _ : state) {
    Peer()->GetWorkspaceData("M", "base", v);
    state.PauseTiming();
    own += OctaveSeconds("save('-v6', " + Quoted(file) + ", 'M');");
    ++rounds;
    state.ResumeTiming();
  }
  std::remove(file.c_str());
  if (v.values.size() != 1000000)
    state.SkipWithError("the matrix did not come back whole");
  state.counters["octave_save_s"] = own / rounds;
  state.counters["vs_octave"] = benchmark::Counter(own / rounds, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}

void BM_ExecuteRoundTrip(benchmark::State &state) {
  if (!Peer()) {
    state.SkipWithError("octave-cli did not start: the stand-in is not measured");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(Peer()->Execute("a = 2 + 2;"));
}

} // namespace

BENCHMARK(BM_PutTenMiBImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadTenMiBThroughExecute)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetMillionDoubles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExecuteRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_MAIN();
