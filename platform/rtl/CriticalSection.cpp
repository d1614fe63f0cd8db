#include "platform/rtl/CriticalSection.h"

#include <thread>

namespace {
bool IsWriter(std::mutex &g, const std::thread::id &w) {
  std::lock_guard<std::mutex> l(g);
  return w == std::this_thread::get_id();
}
} // namespace

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  if (IsWriter(ownerGuard_, writer_)) {
    std::lock_guard<std::mutex> l(ownerGuard_);
    ++depth_;
    return;
  }
  m_.lock_shared();
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  if (IsWriter(ownerGuard_, writer_)) {
    std::lock_guard<std::mutex> l(ownerGuard_);
    --depth_;
    return;
  }
  m_.unlock_shared();
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  if (IsWriter(ownerGuard_, writer_)) {
    std::lock_guard<std::mutex> l(ownerGuard_);
    ++depth_;
    return true;
  }
  m_.lock();
  std::lock_guard<std::mutex> l(ownerGuard_);
  writer_ = std::this_thread::get_id();
  depth_ = 1;
  return true;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  std::unique_lock<std::mutex> l(ownerGuard_);
  if (--depth_ > 0)
    return;
  writer_ = std::thread::id{};
  l.unlock();
  m_.unlock();
}
