// A worker thread its daemon can pause. The platform's threads cannot be suspended from
// outside, so a pause is a handshake: the daemon sets the pause request, the worker takes it
// between steps and waits (bounded steps, checking its terminate flag) until it is resumed.
#pragma once
#include "platform/rtl/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SPausableThread : public TThread {
public:
  static constexpr uint32_t kPauseStepMs = 100;

  SPausableThread() : TThread(true) {}
  // Terminates, wakes a paused worker and joins it. A derived class whose Execute uses its
  // own members calls StopAndJoin in its own destructor.
  ~SPausableThread() override { StopAndJoin(); }

  // Asks the worker to pause at its next step. A resume from here on ends that pause, also
  // one that comes before the worker has begun to wait.
  void RequestPause();
  bool PauseRequested() const { return pauseRequest_.load() != 0; }
  // True while the worker waits in TakePause.
  bool IsSuspended() const { return suspended_.load(); }
  // Ends a pause, whether the worker waits in it already, has taken the request and not yet
  // begun to wait, or has not taken it at all (then it is withdrawn).
  void ResumeWorker();
  // Terminate, wake a pause and wait for the thread.
  void StopAndJoin();
  // Wakes the worker's waits (a pause, a step sleep) so they look at their flags again; a
  // daemon calls it after Terminate so the worker leaves at once.
  void Wake();

protected:
  // A pause asked for before the worker's next run began is dropped.
  void ClearPauseRequest() { pauseRequest_.store(0); }
  // Called by the worker between steps when PauseRequested: clears the request, waits until
  // resumed or terminated. Returns false when it ended by termination.
  bool TakePause();
  // Sleeps `ms` milliseconds unless terminated first (woken by Wake or StopAndJoin). Returns
  // false when it ended by termination.
  bool SleepUnlessTerminated(uint32_t ms);

private:
  std::atomic<uint8_t> pauseRequest_{0};
  std::atomic<bool> suspended_{false};
  std::mutex pauseLock_; // guards resumed_ and the wake-up below (pauses and step sleeps)
  std::condition_variable pauseWake_;
  bool resumed_ = false; // set by a resume, cleared by the next request
};
