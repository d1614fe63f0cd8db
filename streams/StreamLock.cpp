#include "streams/StreamLock.h"

#include <chrono>

// A thread only ever finds its own id in writer_ when it stored it itself, so "am I the
// writer" needs no ordering beyond relaxed, and depth_ is touched only by the writer.

namespace {
// One round of waiting: spin, then yield, then nap up to 200 us, as the wait grows.
class SBackoff {
public:
  void Wait() {
    if (round_ < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else if (round_ < 128) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(nap_));
      nap_ = nap_ < 200 ? nap_ * 2 : 200;
    }
    ++round_;
  }

private:
  int round_ = 0;
  int nap_ = 1;
};
} // namespace

void SStreamLock::BeginRead() {
  if (writer_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    ++depth_;
    return;
  }
  SBackoff backoff;
  uint32_t s = state_.load(std::memory_order_relaxed);
  for (;;) {
    if (s & (kWriter | kWriterWaiting)) {
      backoff.Wait();
      s = state_.load(std::memory_order_relaxed);
    } else if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return;
    }
  }
}

void SStreamLock::EndRead() {
  if (writer_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    --depth_;
    return;
  }
  state_.fetch_sub(1, std::memory_order_release);
}

bool SStreamLock::BeginWrite() {
  const std::thread::id me = std::this_thread::get_id();
  if (writer_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return true;
  }
  uint32_t s = 0;
  SBackoff backoff;
  while (!state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) {
    if (s == kWriterWaiting) {
      // Free but for the waiting mark (this writer's or another's): take it.
      continue;
    }
    if (s != 0) {
      // Held: mark that a writer waits, so that no new reader comes in (a writer's release
      // clears the mark; a writer that still waits sets it again).
      if (!(s & kWriterWaiting))
        state_.compare_exchange_weak(s, s | kWriterWaiting, std::memory_order_relaxed);
      backoff.Wait();
    }
    s = state_.load(std::memory_order_relaxed) == kWriterWaiting ? kWriterWaiting : 0;
  }
  writer_.store(me, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

void SStreamLock::EndWrite() {
  if (--depth_ > 0)
    return;
  writer_.store(std::thread::id{}, std::memory_order_relaxed);
  state_.store(0, std::memory_order_release);
}
