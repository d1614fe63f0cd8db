// links: corvane_engine corvane_storage corvane_devices corvane_model corvane_streams corvane_core corvane_platform
// Repetition timing of the run loop: triggers on a 10 ms grid, waited for by the loop's wait
// (sleep until shortly before the target, then poll with a yield) beside a pure spin that
// yields between reads, in the same run. Counters: p50_us and p99_us, how late the wait returns
// against the planned grid; cpu_share, the thread's CPU time over the time waited (goal: the
// loop's wait under 0.1, with p99 within 100 us of the spin's).
#include "engine/DemonThread.h"
#include "platform/win/Windows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kTriggers = 50;
constexpr double kPeriodS = 0.01;

int64_t Count() {
  int64_t c = 0;
  QueryPerformanceCounter(&c);
  return c;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SpinUntil(int64_t target) {
  while (Count() < target)
    std::this_thread::yield();
}

template <class Wait> void Grid(benchmark::State &state, Wait wait) {
  int64_t freq = 0;
  QueryPerformanceFrequency(&freq);
  const int64_t period = int64_t(double(freq) * kPeriodS);
  std::vector<double> late;
  double cpu = 0, waited = 0;
  for (auto _ : state) {
    int64_t target = Count() + period;
    const double c0 = ThreadCpuSeconds();
    const int64_t t0 = Count();
    for (int i = 0; i < kTriggers; ++i, target += period) {
      wait(target);
      late.push_back(double(Count() - target) * 1e6 / double(freq));
    }
    waited += double(Count() - t0) / double(freq);
    cpu += ThreadCpuSeconds() - c0;
  }
  std::sort(late.begin(), late.end());
  state.counters["p50_us"] = late[late.size() / 2];
  state.counters["p99_us"] = late[late.size() * 99 / 100];
  state.counters["cpu_share"] = waited > 0 ? cpu / waited : 0;
}

void BM_RunLoopWait(benchmark::State &state) {
  Grid(state, [](int64_t target) { WaitForPerformanceCount(target, nullptr); });
}
void BM_PureSpin(benchmark::State &state) { Grid(state, SpinUntil); }

BENCHMARK(BM_RunLoopWait)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PureSpin)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
