// links: corvane_model corvane_core corvane_platform
// Pulse-program compile speed in lines per second, beside `luac -p` on a Lua program of the
// same number of lines measured in the same run (counter vs_luac > 1: we are faster). luac's
// process start-up is measured on an empty file and taken off its time. Reference: `luac -p`
// (parse and compile, no run) of a Lua program with the same statements, one per line.
#include "ppl/PPLContext.h"
#include "ppl/PPLDriver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> PulseProgram(int lines) {
  std::vector<std::string> text = {"TIME t, tau", "INT n", "SIGNAL s"};
  const char *body[] = {"p 10us, 1", "WAIT t + 2 * tau", "n = n + 1",
                        "IF n > 3 WAIT 1us ELSE p t, 2 END", "DETECT s", "x = (n - 1) * 2.5"};
  for (int i = static_cast<int>(text.size()); i < lines; ++i) text.push_back(body[i % 6]);
  return text;
}

std::string LuaProgram(int lines) {
  std::string text;
  const char *body[] = {"p(10e-6, 1)", "wait(t + 2 * tau)", "n = n + 1",
                        "if n > 3 then wait(1e-6) else p(t, 2) end", "detect(s)", "x = (n - 1) * 2.5"};
  for (int i = 0; i < lines; ++i) text += std::string(body[i % 6]) + "\n";
  return text;
}

double SecondsPerRun(const std::string &command, int runs) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    if (std::system(command.c_str()) != 0) return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Seconds `luac -p` spends on the program, or 0 when luac is not installed. The start-up of
// the process (timed on an empty file) is taken off, so only its parsing is compared.
double LuacSeconds(int lines) {
  if (std::system("command -v luac >/dev/null 2>&1") != 0) return 0.0;
  char folder[] = "/tmp/pplbenchXXXXXX";
  if (!mkdtemp(folder)) return 0.0;
  const std::string file = std::string(folder) + "/prog.lua";
  const std::string empty = std::string(folder) + "/empty.lua";
  std::ofstream(file) << LuaProgram(lines);
  std::ofstream(empty) << "";
  const int runs = 20;
  const double startup = SecondsPerRun("luac -p " + empty, runs);
  const double whole = SecondsPerRun("luac -p " + file, runs);
  std::remove(file.c_str());
  std::remove(empty.c_str());
  rmdir(folder);
  if (startup < 0 || whole < 0) return 0.0;
  // Keep a floor where the parse drowns in the start-up's noise.
  return std::max(whole - startup, whole * 0.05);
}

void BM_CompilePulseProgram(benchmark::State &state) {
  const int lines = static_cast<int>(state.range(0));
  const bool fresh = state.range(1) != 0;
  const auto program = PulseProgram(lines);
  const double luac = LuacSeconds(lines);
  auto owned = std::make_unique<pplparserspc::SPPLContext>();
  owned->AddPulseCommand("p", 3);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (fresh) {
      owned = std::make_unique<pplparserspc::SPPLContext>();
      owned->AddPulseCommand("p", 3);
    }
    auto &context = *owned;
    context.Clear();
    context.AddNamedVariable("triggers", 0x4002);
    pplparserspc::SPPLDriver driver(context);
    bool ok = driver.parse_string(program, "stream input");
    if (!ok || driver.ErrorCount() != 0) state.SkipWithError("the benchmark program does not compile");
    benchmark::DoNotOptimize(context.Code.data());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  state.counters["lines_per_s"] = lines / seconds;
  if (luac > 0) {
    state.counters["luac_lines_per_s"] = lines / luac;
    state.counters["vs_luac"] = luac / seconds;
  }
}

} // namespace

// fresh 0: one context reused, its tables warm (the editor's repeated compiles); fresh 1: a new
// context each time, its tables in fresh memory (the first compile of a run).
BENCHMARK(BM_CompilePulseProgram)
    ->ArgNames({"lines", "fresh"})
    ->ArgsProduct({{100, 1000, 10000, 100000, 300000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
