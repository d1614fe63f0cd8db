// A counter with an event signalled at zero, a failure flag and a deadline on the performance
// counter: how the experiment daemon waits for the commands it handed to device threads.
#pragma once
#include "platform/rtl/AdaptivePoll.h"
#include "platform/win/Event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class SCounterEvent {
public:
  // The event starts as the counter says (0: set), whatever initiallySignalled asks; the
  // arguments are kept for the callers that pass them.
  explicit SCounterEvent(const std::wstring &name = L"", bool manualReset = true,
                         bool initiallySignalled = false);
  ~SCounterEvent() = default;
  SCounterEvent(const SCounterEvent &) = delete;
  SCounterEvent &operator=(const SCounterEvent &) = delete;

  void Increment();
  void Decrement();
  void SetCounter(int32_t value);
  // Sets the event and stops it following the counter: every wait returns at once.
  void Release();
  void EnableSignalling();
  // Waits for the event, at most `milliseconds`: a short adaptive poll first (see
  // SAdaptivePoll), then parked on the lock's condition variable.
  TWaitResult Wait(uint32_t milliseconds);
  int32_t GetCounter() const;

  void SetFailed();
  void ClearFailed();
  bool IsFailed() const;

  void StartTimer();
  void ExtendDeadline(long double seconds);
  void SetDeadlineFromStart(long double seconds);
  void ClearDeadline();
  bool IsDeadlineActive() const;
  int64_t GetDeadline() const;
  int64_t GetFrequency() const;
  bool IsCounterAvailable() const;
  const std::wstring &GetName() const { return name_; }

private:
  // Caller holds lock_.
  void FollowCounter();
  void SetCandidate(int64_t base, long double seconds);

  mutable std::mutex lock_; // guards every field below and the event's state
  std::condition_variable cv_;
  std::atomic<bool> signalled_{false}; // changed under lock_, polled without it
  SAdaptivePoll poll_;
  // Threads inside a change of the event's state (counted outside lock_). A waiter that saw
  // the event set returns only once none is left: it often frees the counter at once.
  std::atomic<int32_t> setters_{0};
  class SSetter;
  void WaitForSetters() const;
  int32_t counter_ = 0;
  bool failed_ = false;
  bool signalling_ = true;
  bool counterAvailable_ = false;
  bool deadlineActive_ = false;
  int64_t frequency_ = 0;
  int64_t deadline_ = 0;
  int64_t start_ = 0;
  const std::wstring name_;
};
