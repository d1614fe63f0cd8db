#include "engine/PausableThread.h"

#include <chrono>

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

bool SPausableThread::TakePause() {
  std::unique_lock<std::mutex> g(pauseLock_);
  pauseRequest_.store(0);
  resumed_ = false;
  suspended_.store(true);
  while (!resumed_ && !Terminated())
    pauseWake_.wait_for(g, std::chrono::milliseconds(kPauseStepMs));
  suspended_.store(false);
  return !Terminated();
}
