// The one time base behind the waits of the device layer (the idle wait of a device thread,
// the bounds of the waits while command acceptance is switched, the System device's Wait), so
// tests and benchmarks can shorten them all at once.
#pragma once
#include <cstdint>

// Scale applied to every nominal wait: 1 in the program; a test may set 0.01 to make a 1000 ms
// wait last 10 ms. Negative or NaN scales read as 1.
void SetDeviceTimeScale(double scale);
double GetDeviceTimeScale();
// The nominal wait in milliseconds after scaling; never 0 for a non-zero nominal wait.
uint32_t DeviceWaitMs(uint32_t nominalMs);
// Sleeps the scaled wait on the calling thread (nothing for 0).
void DeviceSleep(uint32_t nominalMs);

// Sets the scale for the life of a scope (tests).
class SDeviceTimeScale {
public:
  explicit SDeviceTimeScale(double scale) : old_(GetDeviceTimeScale()) { SetDeviceTimeScale(scale); }
  ~SDeviceTimeScale() { SetDeviceTimeScale(old_); }
  SDeviceTimeScale(const SDeviceTimeScale &) = delete;
  SDeviceTimeScale &operator=(const SDeviceTimeScale &) = delete;

private:
  double old_;
};
