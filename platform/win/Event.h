// Manual- or auto-reset event of the Windows stand-in, on a condition variable with a predicate.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TEvent {
public:
  explicit TEvent(bool manualReset = true, bool initialState = false)
      : manualReset_(manualReset), signalled_(initialState) {}
  void SetEvent();
  void ResetEvent();
  // Without the lock: a waiter may poll it before it parks.
  bool IsSet() const { return signalled_.load(std::memory_order_acquire); }
  // Bounded wait; an auto-reset event is reset by the waiter it releases.
  TWaitResult WaitFor(uint32_t milliseconds);

private:
  mutable std::mutex m_;            // guards the changes of signalled_ and the waits on them
  std::condition_variable cv_;
  const bool manualReset_;
  std::atomic<bool> signalled_;
};
