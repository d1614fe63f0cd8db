// Manual- or auto-reset event of the Windows stand-in, on a condition variable with a predicate.
#pragma once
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
  bool IsSet() const;
  // Bounded wait; an auto-reset event is reset by the waiter it releases.
  TWaitResult WaitFor(uint32_t milliseconds);

private:
  mutable std::mutex m_;            // guards signalled_
  std::condition_variable cv_;
  const bool manualReset_;
  bool signalled_;
};
