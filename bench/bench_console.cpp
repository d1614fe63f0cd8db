// links: corvane_console corvane_core corvane_platform
// Console execution speed in lines per second: a 1000-line text of arithmetic assignments,
// a loop built from iff() over a counter, built-in calls and object-path reads, parsed and
// evaluated, beside lua5.4 running the same script (the built-ins as Lua functions, iff's
// text through load) loaded and run repeatedly inside one lua5.4 process, so its start-up
// does not count (counter vs_lua > 1: we are faster). Each side counts its fastest run.
#include "console/ConsoleServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace consoleparserspc;

constexpr int kLines = 1000;

// Object reads answer a number; log lines are only counted.
class SBenchServer : public SConsoleServer {
public:
  long posted = 0;
  bool failed = false;

protected:
  SRValue SpectrometerCommand(std::string, CNFunctionArguments &, std::ostream &) override {
    return SRValue(2.5);
  }
  SRValue PulseConfigCommand(std::string, CNFunctionArguments &, std::ostream &) override {
    return SRValue(1.0);
  }
  SRValue DaemonCommand(std::string, CNFunctionArguments &, std::ostream &) override {
    return SRValue(vtError);
  }
  void PostConsoleMessage(const char *, int32_t, const std::string &text) override {
    ++posted;
    if (text.find("syntax error") != std::string::npos || text.find("Unknown") != std::string::npos)
      failed = true;
  }
};

// Line kinds, the same in both languages; line 0 defines the loop body.
const char *const kConsoleBody[] = {
    "a = 1.5 * 3 + 2;",
    "b = (a - 1) / 4 ^ 2;",
    "c = a % 2 + b * b - -a;",
    "n = 0; iff(1, loop);",
    "d = .spec.dev.x + a * .puls.rtpos;",
    "tmp = 2; clear('tmp');",
    "e = (a + b) * (c - d) / 3;",
    "sleep(0);",
};
const char *const kLuaBody[] = {
    "a = 1.5 * 3 + 2",
    "b = (a - 1) / 4 ^ 2",
    "c = math.fmod(a, 2) + b * b - -a",
    "n = 0; iff(1, loop)",
    "d = object('.spec.dev.x') + a * object('.puls.rtpos')",
    "tmp = 2; clear('tmp')",
    "e = (a + b) * (c - d) / 3",
    "sleep(0)",
};
constexpr int kKinds = sizeof(kConsoleBody) / sizeof(kConsoleBody[0]);

std::string ConsoleText() {
  std::string text = "loop = 'n = n + 1; iff(n < 10, loop);';\n";
  for (int i = 1; i < kLines; ++i) text += std::string(kConsoleBody[(i - 1) % kKinds]) + "\n";
  return text;
}

std::string LuaText() {
  std::string text = "loop = 'n = n + 1; iff(n < 10, loop)'\n";
  for (int i = 1; i < kLines; ++i) text += std::string(kLuaBody[(i - 1) % kKinds]) + "\n";
  return text;
}

// The built-ins as plain Lua functions; sleep(0) does not wait in either language.
const char *const kLuaRunner = R"(
local function truth(c) return c == true or (type(c) == "number" and c > 0.5) end
function iff(c, s) if truth(c) and type(s) == "string" then assert(load(s))() end end
function clear(name) if name then _G[name] = nil end end
function sleep(ms) end
function object(path) if path == ".spec.dev.x" then return 2.5 end return 1.0 end
local src = assert(io.open(arg[1])):read("a")
local runs = tonumber(arg[2])
assert(load(src))()
local best = math.huge
for i = 1, runs do
  local t0 = os.clock()
  assert(load(src))()
  best = math.min(best, os.clock() - t0)
end
io.write(string.format("%.9f\n", best))
)";

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor seconds of lua5.4's fastest load-and-run of the script, or 0 when it is not
// installed.
double LuaSeconds() {
  if (std::system("command -v lua5.4 >/dev/null 2>&1") != 0) return 0.0;
  char folder[] = "/tmp/consolebenchXXXXXX";
  if (!mkdtemp(folder)) return 0.0;
  const std::string script = std::string(folder) + "/script.lua";
  const std::string runner = std::string(folder) + "/runner.lua";
  std::ofstream(script) << LuaText();
  std::ofstream(runner) << kLuaRunner;
  double seconds = 0.0;
  if (FILE *p = popen(("lua5.4 " + runner + " " + script + " 200").c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0.0;
    if (pclose(p) != 0) seconds = 0.0;
  }
  std::remove(script.c_str());
  std::remove(runner.c_str());
  rmdir(folder);
  return seconds;
}

void BM_ConsoleText(benchmark::State &state) {
  const std::string text = ConsoleText();
  const double lua = LuaSeconds();
  SBenchServer server;
  server.Console.SleepFunction = [](uint32_t) {};
  server.ExecuteConsoleLine(text);
  if (server.failed || server.Console.variables.at("n").DValue != 10.0)
    state.SkipWithError("the benchmark text does not run");
  // The fastest run in processor time on both sides, as lua5.4's os.clock measures it: a busy
  // machine then tilts the ratio neither way.
  double seconds = 1e9;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    server.ExecuteConsoleLine(text);
    benchmark::DoNotOptimize(server.posted);
    seconds = std::min(seconds, ThreadSeconds() - start);
  }
  state.counters["lines_per_s"] = kLines / seconds;
  if (lua > 0) {
    state.counters["lua_lines_per_s"] = kLines / lua;
    state.counters["vs_lua"] = lua / seconds;
  }
}

} // namespace

BENCHMARK(BM_ConsoleText)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
