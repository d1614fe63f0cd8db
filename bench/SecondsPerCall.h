// Wall-clock seconds per call of a function, for reference timings taken beside a benchmark.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

// Calls `fn` once to warm up, then repeatedly for at least `minSeconds`.
template <class F> double SecondsPerCall(F fn, double minSeconds = 0.2) {
  using clock = std::chrono::steady_clock;
  fn();
  long calls = 0;
  auto t0 = clock::now();
  double elapsed = 0;
  do {
    fn();
    ++calls;
    elapsed = std::chrono::duration<double>(clock::now() - t0).count();
  } while (elapsed < minSeconds);
  return elapsed / static_cast<double>(calls);
}

// Reports a benchmark's own seconds per call and its reference's, as "<own>_ms" and
// "<reference>_ms", and their ratio "x_<reference>", the figure a goal is read from.
inline void ReportAgainst(benchmark::State &state, const std::string &own, double ownSeconds,
                          const std::string &reference, double referenceSeconds) {
  state.counters[own + "_ms"] = ownSeconds * 1e3;
  state.counters[reference + "_ms"] = referenceSeconds * 1e3;
  state.counters["x_" + reference] = ownSeconds / referenceSeconds;
}
