// Wall-clock seconds per call of a function, for reference timings taken beside a benchmark.
#pragma once
#include <chrono>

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
