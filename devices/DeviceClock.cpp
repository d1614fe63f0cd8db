#include "devices/DeviceClock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<bool> enabled{false};
std::atomic<int64_t> total{0};
thread_local int depth = 0; // commands open on this thread

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

void SDeviceClock::Enable(bool on) { enabled.store(on, std::memory_order_relaxed); }
bool SDeviceClock::IsEnabled() { return enabled.load(std::memory_order_relaxed); }
int64_t SDeviceClock::Nanoseconds() { return total.load(std::memory_order_relaxed); }
void SDeviceClock::Reset() { total.store(0, std::memory_order_relaxed); }

SDeviceClock::SCommand::SCommand() {
  if (!enabled.load(std::memory_order_relaxed))
    return;
  counted_ = true;
  if (depth++ == 0)
    start_ = Now();
}

SDeviceClock::SCommand::~SCommand() {
  if (counted_ && --depth == 0)
    total.fetch_add(Now() - start_, std::memory_order_relaxed);
}

SDeviceClock::SHandover::SHandover() {
  if (depth == 0 || !enabled.load(std::memory_order_relaxed))
    return;
  counted_ = true;
  start_ = Now();
}

SDeviceClock::SHandover::~SHandover() {
  if (counted_)
    total.fetch_sub(Now() - start_, std::memory_order_relaxed);
}
