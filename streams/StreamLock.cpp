#include "streams/StreamLock.h"

// A thread only ever finds its own id in writer_ when it stored it itself, so "am I the
// writer" needs no ordering beyond relaxed, and depth_ is touched only by the writer.

void SStreamLock::BeginRead() {
  if (writer_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    ++depth_;
    return;
  }
  uint32_t s = state_.load(std::memory_order_relaxed);
  for (;;) {
    if (s & (kWriter | kWriterWaiting)) {
      state_.wait(s, std::memory_order_relaxed);
      s = state_.load(std::memory_order_relaxed);
      continue;
    }
    if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
}

void SStreamLock::EndRead() {
  if (writer_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    --depth_;
    return;
  }
  const uint32_t before = state_.fetch_sub(1, std::memory_order_acq_rel);
  if ((before & kReaders) == 1 && (before & kWriterWaiting))
    state_.notify_all();
}

bool SStreamLock::BeginWrite() {
  const std::thread::id me = std::this_thread::get_id();
  if (writer_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return true;
  }
  for (;;) {
    uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & ~kWriterWaiting) == 0) {
      // Free but perhaps for the waiting mark (this writer's or another's): take it.
      if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
        break;
      continue;
    }
    // Held: mark that a writer waits, so that no new reader comes in, and sleep.
    if (!(s & kWriterWaiting) &&
        !state_.compare_exchange_weak(s, s | kWriterWaiting, std::memory_order_relaxed))
      continue;
    state_.wait(s | kWriterWaiting, std::memory_order_relaxed);
  }
  writer_.store(me, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

void SStreamLock::EndWrite() {
  if (--depth_ > 0)
    return;
  writer_.store(std::thread::id{}, std::memory_order_relaxed);
  // Waiting writers and readers find the lock free and try again; a writer that still waits
  // marks itself anew. The exchange is a full barrier, so the check for sleepers inside
  // notify_all cannot miss one that went to sleep on the old value.
  state_.exchange(0, std::memory_order_acq_rel);
  state_.notify_all();
}
