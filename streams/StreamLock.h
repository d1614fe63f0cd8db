// The many-readers-or-one-writer lock of a data stream. A stream is written point by point
// from the run loop, so taking and giving back the write side must cost as little as can be:
// one compare-exchange to take it and a plain store to give it back. In exchange nobody is
// woken on release: a waiter spins a little, then yields, then sleeps in short, growing
// naps until the lock is free (a writer may hold it for a whole zero fill of a large stream).
// Same contract as the run-time library's lock (TMultiReadExclusiveWriteSynchronizer), which
// stays the lock of everything not taken per point: its waiters sleep until they are woken,
// at the price of a wake-up check on every release. The writer may take the write side again
// and may take the read side; a reader must not ask for the write side, nor take the read side
// a second time (a waiting writer holds off new readers, so that writers are not starved).
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

class SStreamLock {
public:
  void BeginRead();
  void EndRead();
  // Always succeeds; returns true.
  bool BeginWrite();
  void EndWrite();

private:
  static constexpr uint32_t kWriter = 1u << 31;        // the write side is held
  static constexpr uint32_t kWriterWaiting = 1u << 30; // a writer waits: no new readers
  std::atomic<uint32_t> state_{0};                     // the two bits and the count of readers
  std::atomic<std::thread::id> writer_{};              // the holder of the write side
  int depth_ = 0; // nesting of the writer's own write and read sides; the writer's only
};
