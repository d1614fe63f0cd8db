// Worker-thread base of the run-time library stand-in: Execute in a thread, a terminate flag, WaitFor.
#pragma once
#include <atomic>
#include <cstdint>

#include <pthread.h>

// The seven-step priority scale of the desktop library. Linux gives ordinary threads no
// priorities of their own, so the step is only stored and read back.
enum TThreadPriority : int32_t {
  tpIdle = 0,
  tpLowest = 1,
  tpLower = 2,
  tpNormal = 3,
  tpHigher = 4,
  tpHighest = 5,
  tpTimeCritical = 6
};

class TThread {
public:
  // createSuspended = false starts the thread at once. A derived class whose members must be
  // built before Execute runs passes true and calls Start() at the end of its own constructor.
  explicit TThread(bool createSuspended = true) : startNow_(!createSuspended) {}
  virtual ~TThread();
  TThread(const TThread &) = delete;
  TThread &operator=(const TThread &) = delete;

  // Runs Execute in a new thread with a stack of the system's default size; throws
  // std::system_error when no thread can be made.
  void Start();
  // Asks the thread to stop; Execute checks Terminated() in its loop.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Terminates nothing: joins the thread (returns at once when it was never started).
  void WaitFor();
  bool Finished() const { return finished_.load(); }
  bool Started() const { return joinable_ || finished_.load(); }

  // A step outside the scale is brought to its nearest end.
  void SetPriority(int32_t priority) {
    priority_.store(priority < tpIdle ? tpIdle : priority > tpTimeCritical ? tpTimeCritical : priority);
  }
  TThreadPriority GetPriority() const { return static_cast<TThreadPriority>(priority_.load()); }
  // Threads here are never suspended: these exist for callers written for a library that can.
  bool Suspended() const { return false; }
  void Resume() {}
  // The kernel's identifier of the running thread; 0 before it started.
  uint32_t ThreadID() const { return threadId_.load(); }

protected:
  virtual void Execute() = 0;
  // Call from the derived constructor's end when createSuspended was false.
  void StartIfRequested() {
    if (startNow_)
      Start();
  }

private:
  static void *Run(void *self);

  // The stacks of ended threads are kept and handed to the next threads, so a thread's start
  // and join do not map and unmap a stack each time.
  pthread_t thread_{};
  bool joinable_ = false;
  void *stack_ = nullptr; // the mapping of the thread's stack, back to the pool at the join
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int32_t> priority_{tpNormal};
  std::atomic<uint32_t> threadId_{0};
  bool startNow_;
};
