/*
 * Adds the time of each thread's outermost commands to one shared total and subtracts hand-over
 * time as each hand-over ends, so the total is settled only once the open commands have closed.
 */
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

// Nested opens also return true, so that each one is matched by a close that lowers depth.
bool SDeviceClock::OpenCommand(int64_t &start) {
  if (depth++ == 0)
    start = Now();
  return true;
}

void SDeviceClock::CloseCommand(int64_t start) {
  if (--depth == 0)
    total.fetch_add(Now() - start, std::memory_order_relaxed);
}

bool SDeviceClock::OpenHandover(int64_t &start) {
  // Outside a command there is no device time to reduce, so the scope stays uncounted.
  if (depth == 0)
    return false;
  start = Now();
  return true;
}

void SDeviceClock::CloseHandover(int64_t start) {
  total.fetch_sub(Now() - start, std::memory_order_relaxed);
}
