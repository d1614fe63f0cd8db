#include "core/CounterEvent.h"

#include "core/MailBox.h"
#include "platform/win/Windows.h"

#include <chrono>

SCounterEvent::SCounterEvent(const std::wstring &name, bool, bool) : name_(name) {
  std::lock_guard<std::mutex> l(lock_);
  counterAvailable_ = QueryPerformanceFrequency(&frequency_);
  counter_ = 0;
  FollowCounter();
}

void SCounterEvent::FollowCounter() {
  if (!signalling_)
    return;
  bool was = signalled_;
  signalled_ = counter_ == 0;
  if (signalled_ && !was)
    cv_.notify_all();
}

void SCounterEvent::Increment() {
  std::lock_guard<std::mutex> l(lock_);
  ++counter_;
  FollowCounter();
}

void SCounterEvent::Decrement() {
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
  std::lock_guard<std::mutex> l(lock_);
  counter_ = value;
  FollowCounter();
}

void SCounterEvent::Release() {
  std::lock_guard<std::mutex> l(lock_);
  signalling_ = false;
  signalled_ = true;
  cv_.notify_all();
}

void SCounterEvent::EnableSignalling() {
  std::lock_guard<std::mutex> l(lock_);
  signalling_ = true;
  FollowCounter();
}

TWaitResult SCounterEvent::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> l(lock_);
  // Most waits find the event set already: they need no deadline (no clock read).
  if (signalled_)
    return wrSignaled;
  return cv_.wait_for(l, std::chrono::milliseconds(milliseconds), [this] { return signalled_; })
             ? wrSignaled
             : wrTimeout;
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
