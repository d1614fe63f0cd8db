#include "platform/win/Event.h"

#include <chrono>

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> l(m_);
    signalled_ = true;
  }
  if (manualReset_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> l(m_);
  signalled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t milliseconds) {
  std::unique_lock<std::mutex> l(m_);
  if (!cv_.wait_for(l, std::chrono::milliseconds(milliseconds), [this] { return signalled_.load(); }))
    return wrTimeout;
  if (!manualReset_)
    signalled_ = false;
  return wrSignaled;
}
