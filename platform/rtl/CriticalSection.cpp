#include "platform/rtl/CriticalSection.h"

#include <atomic>
#include <thread>

// The writer's id is read and written atomically, without the guard mutex: a thread only ever
// finds its own id there when it stored it itself, so "am I the writer" needs no lock, and the
// nesting depth is touched only by the thread that holds the write lock. A write lock and its
// release then cost one lock pair of the shared mutex and nothing more.
namespace {
std::thread::id LoadWriter(std::thread::id &w) {
  return std::atomic_ref<std::thread::id>(w).load(std::memory_order_relaxed);
}
void StoreWriter(std::thread::id &w, std::thread::id id) {
  std::atomic_ref<std::thread::id>(w).store(id, std::memory_order_relaxed);
}
} // namespace

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  if (LoadWriter(writer_) == std::this_thread::get_id()) {
    ++depth_;
    return;
  }
  m_.lock_shared();
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  if (LoadWriter(writer_) == std::this_thread::get_id()) {
    --depth_;
    return;
  }
  m_.unlock_shared();
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  const std::thread::id me = std::this_thread::get_id();
  if (LoadWriter(writer_) == me) {
    ++depth_;
    return true;
  }
  m_.lock();
  StoreWriter(writer_, me);
  depth_ = 1;
  return true;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  if (--depth_ > 0)
    return;
  StoreWriter(writer_, std::thread::id{});
  m_.unlock();
}
