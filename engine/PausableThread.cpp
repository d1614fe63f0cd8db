#include "engine/PausableThread.h"

#include <chrono>

void SPausableThread::RequestPause() {
  std::lock_guard<std::mutex> g(pauseLock_);
  resumed_ = false;
  pauseRequest_.store(1);
}

void SPausableThread::ResumeWorker() {
  {
    std::lock_guard<std::mutex> g(pauseLock_);
    resumed_ = true;
    pauseRequest_.store(0);
  }
  pauseWake_.notify_all();
}

void SPausableThread::StopAndJoin() {
  Terminate();
  {
    std::lock_guard<std::mutex> g(pauseLock_);
    resumed_ = true;
  }
  pauseWake_.notify_all();
  WaitFor();
}

void SPausableThread::Wake() {
  // Taken so a waiter between its flag test and its wait cannot miss the notification.
  { std::lock_guard<std::mutex> g(pauseLock_); }
  pauseWake_.notify_all();
}

bool SPausableThread::SleepUnlessTerminated(uint32_t ms) {
  std::unique_lock<std::mutex> g(pauseLock_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  pauseWake_.wait_until(g, until, [this] { return Terminated(); });
  return !Terminated();
}

bool SPausableThread::TakePause() {
  // The request cleared the resume mark; a resume that came since (while the worker stored
  // its pause state) is kept and ends the pause at once.
  std::unique_lock<std::mutex> g(pauseLock_);
  pauseRequest_.store(0);
  suspended_.store(true);
  while (!resumed_ && !Terminated())
    pauseWake_.wait_for(g, std::chrono::milliseconds(kPauseStepMs));
  suspended_.store(false);
  return !Terminated();
}
