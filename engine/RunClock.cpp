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
  void Yield() override { std::this_thread::yield(); }
};

} // namespace

SRunClock &SRunClock::System() {
  static SSystemRunClock clock;
  return clock;
}
