// The hand-off between a caller and device threads: random counted commands over 8 devices,
// waited for at once, after a batch, or after a pause long enough that every thread is idle
// again, must run exactly as the same commands run one by one on the caller's own thread.
#include "core/CounterEvent.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceThread.h"
#include "tests/devices/DeviceFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kDevices = 8;

struct SCommandPlan {
  int device;
  double value;
  int waitKind; // 0 no wait, 1 wait at once, 2 wait after a pause
};

std::vector<SCommandPlan> RandomPlan(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> device(0, kDevices - 1), value(0, 99), wait(0, 9);
  std::vector<SCommandPlan> plan;
  for (int i = 0; i < count; ++i) {
    const int w = wait(random);
    plan.push_back({device(random), double(value(random)), w < 5 ? 0 : w < 9 ? 1 : 2});
  }
  return plan;
}

std::vector<std::unique_ptr<RecordingDevice>> MakeDevices() {
  std::vector<std::unique_ptr<RecordingDevice>> devices;
  for (int d = 0; d < kDevices; ++d) {
    auto dev = std::make_unique<RecordingDevice>("Dev" + std::to_string(d));
    SDeviceProp *p = dev->AddPropertyFromText("P, V, write, , 1 V, 1 V, 0, 0 V, 100 V", nullptr);
    p->CopyLimits();
    dev->State = 4;
    devices.push_back(std::move(dev));
  }
  return devices;
}

std::vector<std::vector<double>> Values(const std::vector<std::unique_ptr<RecordingDevice>> &devices) {
  std::vector<std::vector<double>> out;
  for (const auto &d : devices) {
    out.emplace_back();
    for (const auto &c : d->Done())
      out.back().push_back(c.value);
  }
  return out;
}

// The plain run: every command queued on a thread that has ended, run on the caller's thread.
std::vector<std::vector<double>> RunPlain(const std::vector<SCommandPlan> &plan) {
  auto devices = MakeDevices();
  SDeviceThread stopped;
  stopped.Terminate();
  stopped.Wake();
  stopped.WaitFor();
  for (auto &d : devices)
    d->SetDeviceThread(&stopped);
  SCounterEvent counter;
  for (const auto &step : plan)
    devices[std::size_t(step.device)]->SetPropertyValue(0, step.value, 1, &counter, 0);
  stopped.ProcessAll();
  EXPECT_EQ(counter.GetCounter(), 0);
  return Values(devices);
}

// The same commands handed to running threads: one per device, or one shared by all.
std::vector<std::vector<double>> RunThreaded(const std::vector<SCommandPlan> &plan, bool shared) {
  auto devices = MakeDevices();
  std::vector<std::unique_ptr<SDeviceThread>> threads;
  for (int t = 0; t < (shared ? 1 : kDevices); ++t)
    threads.push_back(std::make_unique<SDeviceThread>());
  for (int d = 0; d < kDevices; ++d)
    devices[std::size_t(d)]->SetDeviceThread(threads[shared ? 0 : std::size_t(d)].get());
  SCounterEvent counter;
  for (const auto &step : plan) {
    devices[std::size_t(step.device)]->SetPropertyValue(0, step.value, 1, &counter, 0);
    if (step.waitKind == 2)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (step.waitKind != 0) {
      EXPECT_EQ(counter.Wait(10000), wrSignaled);
      EXPECT_EQ(counter.GetCounter(), 0);
    }
  }
  EXPECT_EQ(counter.Wait(10000), wrSignaled);
  EXPECT_FALSE(counter.IsFailed());
  threads.clear(); // joined before the devices go
  return Values(devices);
}

TEST(DeviceThreadThreaded, HandOffToEightDevicesRunsAsThePlainOneOnRandomCommands) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto plan = RandomPlan(seed, 400);
    const auto plain = RunPlain(plan);
    std::size_t total = 0;
    for (const auto &v : plain)
      total += v.size();
    ASSERT_EQ(total, plan.size());
    EXPECT_EQ(RunThreaded(plan, false), plain);
    EXPECT_EQ(RunThreaded(plan, true), plain);
  }
}

} // namespace
