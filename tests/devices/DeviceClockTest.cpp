// The device-time account: nested commands count once, a hand-over to the engine inside a
// command is taken off, nothing is counted while it is off.
#include "devices/DeviceClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

void Busy(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
  }
}

struct ClockOn {
  ClockOn() {
    SDeviceClock::Enable(true);
    SDeviceClock::Reset();
  }
  ~ClockOn() { SDeviceClock::Enable(false); }
};

double Ms() { return double(SDeviceClock::Nanoseconds()) * 1e-6; }

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST(DeviceClock, NestedCommandsCountOnceAndHandoversAreTakenOff) {
  ClockOn on;
  double whole = 0, handedOver = 0;
  {
    const auto t0 = std::chrono::steady_clock::now();
    {
      SDeviceClock::SCommand outer;
      Busy(20);
      {
        SDeviceClock::SCommand inner; // a command run from inside another one
        Busy(20);
      }
      const auto h0 = std::chrono::steady_clock::now();
      {
        SDeviceClock::SHandover handover; // the engine's work on the device's thread
        Busy(30);
      }
      handedOver = MsSince(h0);
    }
    whole = MsSince(t0);
  }
  // About 40 ms of device work: double counting would add the inner 20, a missing deduction
  // the 30 of the hand-over.
  EXPECT_NEAR(Ms(), whole - handedOver, 2.0);
  EXPECT_GE(Ms(), 39.0);
}

TEST(DeviceClock, CountsNothingWhileOffOrOutsideACommand) {
  SDeviceClock::Reset();
  {
    SDeviceClock::SCommand off;
    Busy(5);
  }
  EXPECT_EQ(SDeviceClock::Nanoseconds(), 0);
  ClockOn on;
  {
    SDeviceClock::SHandover alone; // a hand-over outside any command takes nothing off
    Busy(5);
  }
  EXPECT_EQ(SDeviceClock::Nanoseconds(), 0);
}
