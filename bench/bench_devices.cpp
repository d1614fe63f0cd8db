// links: corvane_devices
// Device commands through their command threads: one counted command's round trip (queue ->
// DoCommand -> counter at zero), and 1000 commands spread over 8 devices on one shared thread
// and on a thread per device, each next to a plain condition-variable hand-off between two
// threads measured in the same run. Goals: a counted round trip at most half the plain
// hand-off ("vs_handoff" <= 0.5), and 1000 commands on one shared thread at most 1 us each.
// The plain hand-off is one sleep and wake-up each way. The device threads and the counter's
// waits poll a moment before they park (SAdaptivePoll): once both sides poll, each answers the
// other within its poll and neither sleeps. A poll that ends empty halves the next, so where
// the cores are shared with busy programs, or a device takes milliseconds, they park at once
// again as the plain hand-off does.
#include "core/CounterEvent.h"
#include "devices/Device.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class NullDevice : public SDevice {
public:
  explicit NullDevice(const std::string &name) : SDevice(name, nullptr, nullptr) {
    AddProperty("General", "P", "V", 0x2)->SetRange(-1e9, 1e9, true);
    State = 4;
  }
  void DoCommand(SInputCommand &command, bool) override { benchmark::DoNotOptimize(command.value); }
};

// One request and its answer between two threads on a mutex and condition variable: the
// least any hand-over of a command to another thread and back can cost.
class HandOff {
public:
  HandOff() : worker_([this] { Serve(); }) {}
  ~HandOff() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  void RoundTrip() {
    std::unique_lock<std::mutex> g(m_);
    ++asked_;
    cv_.notify_all();
    cv_.wait_for(g, std::chrono::seconds(5), [&] { return answered_ == asked_; });
  }

private:
  void Serve() {
    std::unique_lock<std::mutex> g(m_);
    while (!stop_) {
      cv_.wait_for(g, std::chrono::seconds(1), [&] { return stop_ || asked_ != answered_; });
      if (asked_ != answered_) {
        answered_ = asked_;
        cv_.notify_all();
      }
    }
  }
  std::mutex m_; // guards the counts and the stop flag
  std::condition_variable cv_;
  long asked_ = 0, answered_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

// Seconds per plain hand-off round trip, measured again beside each repetition: on a loaded
// machine the hand-off's cost drifts with the load, and a ratio against one early figure
// would drift with it.
double HandOffSeconds() {
  HandOff h;
  for (int i = 0; i < 1000; ++i)
    h.RoundTrip();
  const auto t0 = std::chrono::steady_clock::now();
  const int n = 10000;
  for (int i = 0; i < n; ++i)
    h.RoundTrip();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void Report(benchmark::State &state, double secondsPerCommand) {
  const double handOff = HandOffSeconds();
  state.counters["us_per_command"] = secondsPerCommand * 1e6;
  state.counters["us_handoff"] = handOff * 1e6;
  state.counters["vs_handoff"] = secondsPerCommand / handOff;
}

void BM_HandOff(benchmark::State &state) {
  HandOff h;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state)
    h.RoundTrip();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Report(state, s / static_cast<double>(state.iterations()));
}

void BM_CountedCommandRoundTrip(benchmark::State &state) {
  NullDevice dev("Dev");
  SDeviceThread thread; // ends before the device it runs commands of
  dev.SetDeviceThread(&thread);
  SCounterEvent counter;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    dev.SetPropertyValue(0, 1.0, 1, &counter, 0);
    counter.Wait(5000);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Report(state, s / static_cast<double>(state.iterations()));
}

// 1000 commands over 8 devices; threads = 1 shares one thread, 8 gives each its own.
void BM_Commands1000(benchmark::State &state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<NullDevice>> devices;
  SDeviceInterface registry(nullptr, nullptr); // its threads end before the devices
  SDeviceThread *shared = threads == 1 ? registry.MainThread(4) : nullptr;
  for (int d = 0; d < 8; ++d) {
    devices.push_back(std::make_unique<NullDevice>("Dev" + std::to_string(d)));
    devices.back()->SetDeviceThread(shared ? shared : registry.NewThread(4));
  }
  SCounterEvent counter;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i)
      devices[i % 8]->SetPropertyValue(0, i, 1, &counter, 0);
    counter.Wait(10000);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Report(state, s / static_cast<double>(state.iterations()) / 1000.0);
}

} // namespace

BENCHMARK(BM_HandOff)->UseRealTime();
BENCHMARK(BM_CountedCommandRoundTrip)->UseRealTime();
BENCHMARK(BM_Commands1000)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
