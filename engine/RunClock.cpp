// The machine's performance counter as the run loop's clock.
#include "engine/RunClock.h"

#include "platform/win/Windows.h"

#include <thread>

namespace {

class SSystemRunClock final : public SRunClock {
public:
  bool Frequency(int64_t &frequency) const override {
    return QueryPerformanceFrequency(&frequency);
  }
  int64_t Count() const override {
    int64_t c = 0;
    QueryPerformanceCounter(&c);
    return c;
  }
  void SleepFor(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }
  // One wake-up at the count itself, not a length measured a little before the sleep began.
  void SleepUntil(int64_t count) override { SleepUntilPerformanceCount(count); }
  void Yield() override { std::this_thread::yield(); }
};

} // namespace

void SRunClock::SleepUntil(int64_t count) {
  int64_t frequency = 0;
  if (!Frequency(frequency) || frequency <= 0)
    return;
  const int64_t left = count - Count();
  if (left > 0) // rounded up: a sleep always moves the clock on
    SleepFor(std::chrono::microseconds((left * 1000000 + frequency - 1) / frequency));
}

SRunClock &SRunClock::System() {
  static SSystemRunClock clock;
  return clock;
}
