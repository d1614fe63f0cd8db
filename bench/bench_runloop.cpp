// links: corvane_engine corvane_storage corvane_devices corvane_model corvane_streams corvane_core corvane_platform
// The run loop's costs.
//
// Engine overhead per point: whole runs of the bundled experiments on the simulated
// spectrometer with every delay at zero, in each device thread mode. The time the devices spend
// on their own commands is taken off the run's time; what is left, divided by the points
// measured, is the engine's cost per point (overhead_us; goal: under 10 us in thread mode 0,
// where the worker runs the commands itself). device_us is the devices' share per point, beside.
// On a loaded machine the wall time also holds the time other programs took the processor
// from the worker: overhead_cpu_us is the same difference taken from the process' CPU time
// (the worker's, the device threads' and the benchmark's own polling).
//
// Repetition timing: triggers on a 10 ms grid, waited for by the loop's wait (sleep until
// shortly before the target, then poll with a yield) beside a pure spin that yields between
// reads, in the same run. Counters: p50_us and p99_us, how late the wait returns against the
// planned grid; cpu_share, the thread's CPU time over the time waited (goal: the loop's wait
// under 0.1, with p99 within 100 us of the spin's).
#include "core/MailBox.h"
#include "devices/DeviceClock.h"
#include "devices/DeviceTimeBase.h"
#include "engine/Demon.h"
#include "engine/DemonThread.h"
#include "experiment/Experiment.h"
#include "platform/win/Windows.h"
#include "tests/engine/RunRig.h"
#include "QuietLog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- engine overhead per point ----

using enginetest::kExamples;

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ReplaceOnce(std::string &text, const std::string &from, const std::string &to) {
  const auto at = text.find(from);
  if (at == std::string::npos) {
    std::fprintf(stderr, "bench_runloop: '%s' not found in the example\n", from.c_str());
    std::abort();
  }
  text.replace(at, from.size(), to);
}

// The field sweep over `points` fields, 2 scans, without its settling wait.
std::string FieldSweep(int points) {
  std::string t = ReadText(kExamples + "/fieldsweep.exp");
  ReplaceOnce(t, "sweep0 = X,256,1,B", "sweep0 = X," + std::to_string(points) + ",1,B");
  ReplaceOnce(t, "Wait = 5 ms;p;Wait@System", "Wait = 0 ms;p;Wait@System");
  return t;
}

// The echo with a 256-point trace over `points` separations, 2 scans: the pulse program is
// interpreted again at every point.
std::string Echo(int points) {
  std::string t = ReadText(kExamples + "/echo.exp");
  ReplaceOnce(t, "transient = T,2000,1,a", "transient = T,256,1,a");
  ReplaceOnce(t, "sweep0 = X,8,1,tau", "sweep0 = X," + std::to_string(points) + ",1,tau");
  return t;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The rig, with its log and an instant device time base around it.
struct QuietRig {
  QuietLog log;
  SDeviceTimeScale scale{0.0};
  enginetest::SRunRig rig;
  explicit QuietRig(int32_t threadMode) : rig(threadMode) {
    rig.demon->waitingTime = 30;
    rig.Seed();
  }
  std::unique_ptr<SExperiment> Load(const std::string &text) {
    auto e = rig.Load(text, "bench.exp");
    if (!e) {
      std::fprintf(stderr, "bench_runloop: the experiment does not load\n");
      std::abort();
    }
    return e;
  }
  // Runs the experiment to its end; the seconds from the start request to the worker's end
  // (negative when it did not end), and the process' CPU seconds over the same span.
  double Run(double &cpu) {
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (!rig.Run(SDaemon::dsRun, 120000, 50))
      return -1;
    cpu = ProcessCpuSeconds() - c0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

void RunOverhead(benchmark::State &state, int32_t threadMode, std::string (*make)(int), int points) {
  QuietRig rig(threadMode);
  SDeviceClock::Enable(true);
  double total = 0, device = 0, cpu = 0;
  int64_t measured = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = rig.Load(make(points));
    SDeviceClock::Reset();
    state.ResumeTiming();
    double runCpu = 0;
    const double seconds = rig.Run(runCpu);
    state.PauseTiming();
    if (seconds < 0 || rig.log.errors.load() > 0 || rig.rig.demon->GetState() != SDaemon::dsIdle) {
      state.SkipWithError(("the run failed: " + rig.log.lastError).c_str());
      break;
    }
    total += seconds;
    cpu += runCpu;
    device += double(SDeviceClock::Nanoseconds()) * 1e-9;
    measured += rig.rig.demon->pointsDone.load();
    rig.rig.demon->SetExperiment(nullptr);
    e.reset();
    state.ResumeTiming();
  }
  SDeviceClock::Enable(false);
  if (measured > 0) {
    state.counters["overhead_us"] = (total - device) * 1e6 / double(measured);
    state.counters["overhead_cpu_us"] = (cpu - device) * 1e6 / double(measured);
    state.counters["device_us"] = device * 1e6 / double(measured);
    state.counters["points"] = double(measured);
  }
}

void BM_FieldSweepMode0(benchmark::State &state) { RunOverhead(state, 0, FieldSweep, 2048); }
void BM_FieldSweepMode1(benchmark::State &state) { RunOverhead(state, 1, FieldSweep, 2048); }
void BM_FieldSweepMode2(benchmark::State &state) { RunOverhead(state, 2, FieldSweep, 2048); }
void BM_EchoMode0(benchmark::State &state) { RunOverhead(state, 0, Echo, 512); }

BENCHMARK(BM_FieldSweepMode0)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldSweepMode1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldSweepMode2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoMode0)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- repetition timing ----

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
