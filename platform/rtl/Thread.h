// Worker-thread base of the run-time library stand-in: Execute in a thread, a terminate flag, WaitFor.
#pragma once
#include <atomic>
#include <thread>

class TThread {
public:
  // createSuspended = false starts the thread at once. A derived class whose members must be
  // built before Execute runs passes true and calls Start() at the end of its own constructor.
  explicit TThread(bool createSuspended = true) : startNow_(!createSuspended) {}
  virtual ~TThread();
  TThread(const TThread &) = delete;
  TThread &operator=(const TThread &) = delete;

  void Start();
  // Asks the thread to stop; Execute checks Terminated() in its loop.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Terminates nothing: joins the thread (returns at once when it was never started).
  void WaitFor();
  bool Finished() const { return finished_.load(); }
  bool Started() const { return thread_.joinable() || finished_.load(); }

protected:
  virtual void Execute() = 0;
  // Call from the derived constructor's end when createSuspended was false.
  void StartIfRequested() {
    if (startNow_)
      Start();
  }

private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  bool startNow_;
};
