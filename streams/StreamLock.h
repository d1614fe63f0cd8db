// The many-readers-or-one-writer lock of a data stream. A stream is written point by point
// from the run loop, so the write side costs one compare-exchange to take and one exchange to
// give back when nobody waits, about half of a general reader-writer lock. Waiters
// sleep on the lock word rather than spin (a writer may hold it for a whole zero fill).
// Same rules as the run-time library's lock: the writer may take the write side again and
// may take the read side; a reader must not ask for the write side.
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
  static constexpr uint32_t kReaders = kWriterWaiting - 1;
  std::atomic<uint32_t> state_{0};
  std::atomic<std::thread::id> writer_{}; // the holder of the write side
  int depth_ = 0; // nesting of the writer's own write and read sides; the writer's only
};
