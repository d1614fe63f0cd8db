#include "devices/DeviceClock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<int64_t> total{0};
thread_local int depth = 0; // commands open on this thread

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

int64_t SDeviceClock::Nanoseconds() { return total.load(std::memory_order_relaxed); }
void SDeviceClock::Reset() { total.store(0, std::memory_order_relaxed); }

void SDeviceClock::SCommand::Begin() {
  counted_ = true;
  if (depth++ == 0)
    start_ = Now();
}

void SDeviceClock::SCommand::End() {
  if (--depth == 0)
    total.fetch_add(Now() - start_, std::memory_order_relaxed);
}

void SDeviceClock::SHandover::Begin() {
  if (depth == 0)
    return;
  counted_ = true;
  start_ = Now();
}

void SDeviceClock::SHandover::End() {
  total.fetch_sub(Now() - start_, std::memory_order_relaxed);
}
