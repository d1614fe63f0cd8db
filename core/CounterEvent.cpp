/*
 * Keeps a counter and a flag that is normally set while the counter is zero, and lets threads wait
 * for that flag. Changes to the counter run under lock_ and normally pass through FollowCounter,
 * which recomputes the flag and wakes sleepers; Release cuts that link until EnableSignalling
 * restores it. Wait polls the flag without the lock, sleeps on cv_ if needed, and on success lets
 * threads still inside a change leave first. The failure flag and the deadline share the lock but
 * do not affect waiting.
 */
#include "core/CounterEvent.h"

#include "core/MailBox.h"
#include "platform/win/Windows.h"

#include <chrono>
#include <thread>

// Declared before the lock in each change of the event's state, so it is left after the lock.
class SCounterEvent::SSetter {
public:
  explicit SSetter(std::atomic<int32_t> &n) : n_(n) { n_.fetch_add(1, std::memory_order_relaxed); }
  // The release pairs with the acquire load in WaitForSetters: a waiter that reads 0 knows the
  // setter's unlock is complete.
  ~SSetter() { n_.fetch_sub(1, std::memory_order_release); }
  SSetter(const SSetter &) = delete;
  SSetter &operator=(const SSetter &) = delete;

private:
  std::atomic<int32_t> &n_;
};

void SCounterEvent::WaitForSetters() const {
  for (int i = 0; setters_.load(std::memory_order_acquire) != 0; ++i)
    if (i > 64)
      std::this_thread::yield();
}

SCounterEvent::SCounterEvent(const std::wstring &name, bool, bool) : name_(name) {
  std::lock_guard<std::mutex> l(lock_);
  counterAvailable_ = QueryPerformanceFrequency(&frequency_);
  counter_ = 0;
  FollowCounter();
}

void SCounterEvent::FollowCounter() {
  if (!signalling_)
    return;
  const bool was = signalled_.load(std::memory_order_relaxed);
  const bool now = counter_ == 0;
  signalled_.store(now, std::memory_order_release);
  // Waiters sleep while the flag is clear, so just the change to set needs a wake-up.
  if (now && !was)
    cv_.notify_all();
}

void SCounterEvent::Increment() {
  SSetter setter(setters_);
  std::lock_guard<std::mutex> l(lock_);
  ++counter_;
  FollowCounter();
}

void SCounterEvent::Decrement() {
  SSetter setter(setters_);
  std::lock_guard<std::mutex> l(lock_);
  --counter_;
  if (!signalling_)
    return;
  if (counter_ < 0) {
    // Tolerated; the event keeps its state. The log's delivery never touches this lock.
    GetMailBox()->Post("CounterEvent", mlNotice, "Counter below 0");
    return;
  }
  FollowCounter();
}

void SCounterEvent::SetCounter(int32_t value) {
  SSetter setter(setters_);
  std::lock_guard<std::mutex> l(lock_);
  counter_ = value;
  FollowCounter();
}

void SCounterEvent::Release() {
  SSetter setter(setters_);
  std::lock_guard<std::mutex> l(lock_);
  signalling_ = false;
  signalled_ = true;
  cv_.notify_all();
}

void SCounterEvent::EnableSignalling() {
  SSetter setter(setters_);
  std::lock_guard<std::mutex> l(lock_);
  signalling_ = true;
  // The counter may have moved since Release, so the flag is recomputed; a non-zero count clears
  // it again.
  FollowCounter();
}

TWaitResult SCounterEvent::Wait(uint32_t milliseconds) {
  // Most waits find the event set already (no clock read), or within the poll.
  if (signalled_.load(std::memory_order_acquire) ||
      (milliseconds > 0 && poll_.Poll([this] { return signalled_.load(std::memory_order_acquire); }))) {
    WaitForSetters();
    return wrSignaled;
  }
  bool set = false;
  {
    // This block ends before WaitForSetters because a setter counted there may still need lock_;
    // holding it would block both for good.
    std::unique_lock<std::mutex> l(lock_);
    set = cv_.wait_for(l, std::chrono::milliseconds(milliseconds), [this] { return signalled_.load(); });
  }
  if (!set)
    return wrTimeout;
  WaitForSetters();
  return wrSignaled;
}

int32_t SCounterEvent::GetCounter() const {
  std::lock_guard<std::mutex> l(lock_);
  return counter_;
}

void SCounterEvent::SetFailed() {
  std::lock_guard<std::mutex> l(lock_);
  failed_ = true;
}
void SCounterEvent::ClearFailed() {
  std::lock_guard<std::mutex> l(lock_);
  failed_ = false;
}
bool SCounterEvent::IsFailed() const {
  std::lock_guard<std::mutex> l(lock_);
  return failed_;
}

void SCounterEvent::StartTimer() {
  std::lock_guard<std::mutex> l(lock_);
  int64_t f;
  if (QueryPerformanceFrequency(&f)) {
    frequency_ = f;
    counterAvailable_ = true;
  }
  QueryPerformanceCounter(&start_);
}

void SCounterEvent::SetCandidate(int64_t base, long double seconds) {
  long double c = static_cast<long double>(base) + seconds * static_cast<long double>(frequency_);
  auto candidate = static_cast<int64_t>(c); // truncated toward zero
  // While a deadline is active it moves later, not earlier; after ClearDeadline the next candidate
  // is taken even if it is smaller. With frequency 1000, base 5000 and 1.5 seconds the candidate
  // is 6500.
  if (!deadlineActive_ || candidate > deadline_)
    deadline_ = candidate;
  deadlineActive_ = true;
}

void SCounterEvent::ExtendDeadline(long double seconds) {
  std::lock_guard<std::mutex> l(lock_);
  int64_t now = 0;
  QueryPerformanceCounter(&now);
  SetCandidate(now, seconds);
}

void SCounterEvent::SetDeadlineFromStart(long double seconds) {
  std::lock_guard<std::mutex> l(lock_);
  // start_ is 0 until StartTimer has run, so call that first.
  SetCandidate(start_, seconds);
}

void SCounterEvent::ClearDeadline() {
  std::lock_guard<std::mutex> l(lock_);
  deadlineActive_ = false;
}
bool SCounterEvent::IsDeadlineActive() const {
  std::lock_guard<std::mutex> l(lock_);
  return deadlineActive_;
}
int64_t SCounterEvent::GetDeadline() const {
  std::lock_guard<std::mutex> l(lock_);
  return deadline_;
}
int64_t SCounterEvent::GetFrequency() const {
  std::lock_guard<std::mutex> l(lock_);
  return frequency_;
}
bool SCounterEvent::IsCounterAvailable() const {
  std::lock_guard<std::mutex> l(lock_);
  return counterAvailable_;
}
