// Recursive critical section and multi-reader/single-writer lock of the run-time library stand-in.
#pragma once
#include <mutex>
#include <shared_mutex>
#include <thread>

// Re-entrant: the owning thread may enter again (experiment locks nest).
class TCriticalSection {
public:
  void Acquire() { m_.lock(); }
  void Release() { m_.unlock(); }
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  // BasicLockable, so std::lock_guard / std::unique_lock work.
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

private:
  std::recursive_mutex m_;
};

// Many readers or one writer. A thread that holds the write lock may take it again and may
// also take the read lock; a reader must not ask for the write lock.
class TMultiReadExclusiveWriteSynchronizer {
public:
  void BeginRead();
  void EndRead();
  // Always succeeds; returns true (nothing was written by another writer in between).
  bool BeginWrite();
  void EndWrite();

private:
  std::shared_mutex m_;
  std::thread::id writer_{}; // the write lock's holder, read and written atomically
  int depth_ = 0;            // nesting of the writer's own write and read locks; the writer's only
};
