// The command thread of one or more devices: a queue of device commands that the thread runs
// one by one through the device's DoCommand, counting each on its caller's counter event.
#pragma once
#include "devices/InputCommand.h"
#include "platform/rtl/AdaptivePoll.h"
#include "platform/rtl/Thread.h"
#include "platform/win/Event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class SDeviceThread : public TThread {
public:
  // Nominal idle wait between wake-ups (scaled by the device time base).
  static constexpr uint32_t kIdleWaitMs = 1000;
  // Pause of the thread body once every queued command has asked to be tried again, so a
  // device that is not ready does not keep a core busy.
  static constexpr uint32_t kRetryPauseMs = 1;

  // Starts running at once, accepting commands, with an empty queue and no name.
  SDeviceThread();
  // Stops and joins the thread. Counted commands still queued are discarded: each is counted
  // down and its counter marked failed, so no caller waits for them.
  ~SDeviceThread() override;

  // Refused without a trace when not accepting, without a device, or for a device below
  // state 4; otherwise counted up (when counted and processed) and queued.
  void Enqueue(const SInputCommand &command);
  // Runs the front command; true when the queue is empty afterwards.
  bool ProcessCommand();
  // ProcessCommand on the caller's thread until the queue is empty.
  void ProcessAll();
  // One pass over the commands queued at the call, on the caller's thread; a command that asks
  // to be tried again goes back and waits for the next pass.
  void ProcessPass();
  // Moves the source's queued commands to the end of the destination's queue, front first;
  // counters are not touched. Takes the destination's lock first.
  static void MoveQueue(SDeviceThread &destination, SDeviceThread &source);
  // Moves only the device's queued commands, in order.
  static void MoveCommandsOf(SDeviceThread &destination, SDeviceThread &source,
                             const SDevice *device);
  // Queued commands, not counting the one being run.
  int32_t QueueSize() const;
  // Nothing here is ever suspended.
  void ResumeThread() {}
  // "<name>,active" and one entry per listed command; empty when nothing is listed.
  std::string DumpQueue() const;
  // Removes every queued command of the device (a counted one is counted down and its counter
  // marked failed) and tells whether a command of the device is being run right now.
  bool DiscardCommandsOf(const SDevice *device);

  // A switch of acceptance: a command taken before it still runs with the old state (see
  // WaitSwitchSeen).
  void SetAccepting(bool on);
  bool IsAccepting() const { return accepting_.load(std::memory_order_relaxed); }
  bool IsBusy() const { return busy_.load(std::memory_order_relaxed); }
  void SetName(const std::string &name);
  std::string GetName() const;
  // Ends the idle wait at once (termination, tests).
  void Wake() { wake_.SetEvent(); }
  // Waits until no command taken before the last SetAccepting is in hand any more, so every
  // command from now on runs with the new state. False when the deadline came first.
  bool WaitSwitchSeen(std::chrono::steady_clock::time_point deadline) const;
  // Waits until the queue is empty (the command being run does not count). False when the
  // deadline came first.
  bool WaitQueueEmpty(std::chrono::steady_clock::time_point deadline) const;

protected:
  void Execute() override;

private:
  // ProcessCommand; `retried` tells whether the command went back into the queue.
  bool RunFront(bool &retried);

  std::atomic<bool> accepting_{true};
  std::atomic<bool> busy_{false};
  TEvent wake_{true, false};
  SAdaptivePoll poll_; // the queue polled a moment before the thread parks
  mutable std::mutex lock_; // guards queue_, current_, name_, the switch counts and the setting/resetting of wake_
  // Told whenever the queue empties or the command in hand is settled.
  mutable std::condition_variable settled_;
  uint64_t switches_ = 0; // SetAccepting calls so far
  uint64_t takenAt_ = 0;  // switches_ when the command in hand was taken
  std::string name_;
  std::deque<SInputCommand> queue_;
  SInputCommand current_; // no device, code -1, tag 1, counted, processed
  const SDevice *running_ = nullptr; // device of the command taken and not yet settled
};
