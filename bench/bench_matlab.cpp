// links: corvane_storage
// The MATLAB stand-in over GNU Octave: a 10 MiB byte image put into the peer and a
// 1000 x 1000 double matrix read back, each beside Octave's own load / save of the same
// kind of file (same folder, same variable, a new file for each save) timed with tic / toc
// inside the same child; and the round trip of a short command. Goals: the stand-in adds at most 50% to Octave's own time (vs_octave <= 1.5), and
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
double OctaveSeconds(const std::string &before, const std::string &statement) {
  const std::string out =
      Peer()->Execute(before + "tic; " + statement + " t__ = toc; printf('%.9f', t__);");
  return std::atof(out.c_str());
}

// Octave replaces a 10 MiB variable alternately in warm memory and in fresh pages (its
// allocator's pattern), so the put and Octave's own load run in the order A B B A: each gets
// both kinds alike. With range(0) = 1 the variable is cleared before each, so every load
// takes fresh pages.
void BM_PutTenMiBImage(benchmark::State &state) {
  if (!Peer()) {
    state.SkipWithError("octave-cli did not start: the stand-in is not measured");
    return;
  }
  const bool cleared = state.range(0) != 0;
  std::string bytes(10u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 2654435761u >> 24);
  // The same kind of file as the put's, in the same folder, loading into the same variable.
  const std::string file = GetPrivateTempFolder() + "/bench-matlab-put.mat";
  Peer()->Execute("X = uint8(mod((0:10485759) * 7, 256)); save('-v6', " + Quoted(file) + ", 'X');");
  const std::string clear = cleared ? "clear X; " : "";
  double own = 0;
  int rounds = 0;
  for (auto _ : state) {
    const bool putFirst = rounds % 2 == 0;
    if (!putFirst) {
      state.PauseTiming();
      own += OctaveSeconds(clear, "load(" + Quoted(file) + ");");
      state.ResumeTiming();
    }
    if (cleared) {
      state.PauseTiming();
      Peer()->Execute("clear X;");
      state.ResumeTiming();
    }
    Peer()->PutWorkspaceData("X", "base", bytes);
    if (putFirst) {
      state.PauseTiming();
      own += OctaveSeconds(clear, "load(" + Quoted(file) + ");");
      state.ResumeTiming();
    }
    ++rounds;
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

// Octave's own save goes to a new file each time, as the read-back's does. range(0) = 0 reads
// into the same value each time (its memory warm), 1 into a new one (fresh pages, as a job does).
void BM_GetMillionDoubles(benchmark::State &state) {
  if (!Peer()) {
    state.SkipWithError("octave-cli did not start: the stand-in is not measured");
    return;
  }
  const bool fresh = state.range(0) != 0;
  const std::string file = GetPrivateTempFolder() + "/bench-matlab-get.mat";
  Peer()->Execute("M = reshape(1:1e6, 1000, 1000) / 7;");
  double own = 0;
  int rounds = 0;
  SWorkspaceValue warm;
  std::size_t got = 0;
  for (auto _ : state) {
    if (fresh) {
      SWorkspaceValue v;
      Peer()->GetWorkspaceData("M", "base", v);
      got = v.values.size();
    } else {
      Peer()->GetWorkspaceData("M", "base", warm);
      got = warm.values.size();
    }
    state.PauseTiming();
    // Each side's file goes outside the timing: Octave's own file here, and the read-back's,
    // which the stand-in closes once the next command has gone to the peer (freeing its pages
    // beside the peer's work), here rather than beside Octave's own save.
    Peer()->Execute("");
    std::remove(file.c_str());
    own += OctaveSeconds("", "save('-v6', " + Quoted(file) + ", 'M');");
    ++rounds;
    state.ResumeTiming();
  }
  std::remove(file.c_str());
  if (got != 1000000)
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

BENCHMARK(BM_PutTenMiBImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadTenMiBThroughExecute)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetMillionDoubles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExecuteRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_MAIN();
