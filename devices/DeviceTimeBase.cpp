/*
 * Stretches or shortens nominal waits by one process-wide atomic scale, read afresh at each wait,
 * so a change does not affect a sleep already begun.
 */
#include "devices/DeviceTimeBase.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {
std::atomic<double> g_scale{1.0};
}

void SetDeviceTimeScale(double scale) {
  g_scale.store(std::isfinite(scale) && scale >= 0.0 ? scale : 1.0, std::memory_order_relaxed);
}

double GetDeviceTimeScale() { return g_scale.load(std::memory_order_relaxed); }

uint32_t DeviceWaitMs(uint32_t nominalMs) {
  const double scale = GetDeviceTimeScale();
  if (scale == 1.0 || nominalMs == 0)
    return nominalMs;
  // Rounded up: 1000 ms at 0.0015 gives 2 ms, and a scale of 0 still gives 1.
  const double ms = std::ceil(static_cast<double>(nominalMs) * scale);
  if (ms >= 4294967295.0)
    return 0xFFFFFFFFu;
  return ms < 1.0 ? 1u : static_cast<uint32_t>(ms);
}

void DeviceSleep(uint32_t nominalMs) {
  const uint32_t ms = DeviceWaitMs(nominalMs);
  if (ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
