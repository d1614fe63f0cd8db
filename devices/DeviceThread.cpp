/*
 * Takes commands from the front of a locked queue and runs each on its device with the lock
 * released, so callers can queue more meanwhile. A counted command raises its counter once on
 * entry and lowers it once when it is finished or discarded; a retry goes to the back of the queue
 * without counting again. The queue, the command in hand and the wake event change under one lock,
 * which lets waiters on settled_ judge them together. Turning acceptance off refuses new commands
 * and makes each command taken from then on run for the last time.
 */
#include "devices/DeviceThread.h"

#include "core/CounterEvent.h"
#include "core/MailBox.h"
#include "devices/Device.h"
#include "devices/DeviceTimeBase.h"

#include <exception>

namespace {
// The code decides first; subKind matters only for codes not listed here, so an Arm command reads
// "Arm" whatever its subKind.
const char *CommandWord(const SInputCommand &c) {
  switch (c.code) {
  case cmGetData: return "Get data";
  case cmArm: return "Arm";
  case cmSoftReset: return "Reset";
  case cmEmpty: return "Empty";
  default: break;
  }
  switch (c.subKind) {
  case skNone: return "NULL";
  case skGet: return "Get";
  case skSet: return "Set";
  case skSetA: return "Set A";
  default: return "";
  }
}

void AppendEntry(std::string &out, const SInputCommand &c) {
  out += c.device ? c.device->GetName() : std::string();
  out += '(';
  out += CommandWord(c);
  out += ',';
  out += c.processed ? "processed" : "not processed";
  out += ')';
}

// A command that will never run again: its waiter is released and told it failed.
void CountDownFailed(const SInputCommand &c) {
  if (!c.CountsOn())
    return;
  // Marked before the count drops, so a waiter released by the decrement already sees the failure.
  c.counter->SetFailed();
  c.counter->Decrement();
}
} // namespace

// Called in the constructor body, when the queue, lock and event that Execute uses have been
// initialised.
SDeviceThread::SDeviceThread() : TThread(false) { StartIfRequested(); }

SDeviceThread::~SDeviceThread() {
  // Acceptance goes off first because Execute tests for termination only after its inner loop has
  // drained the queue. Commands taken from now on are final, so one that keeps asking for a retry
  // cannot hold up the join.
  accepting_.store(false, std::memory_order_relaxed);
  Terminate();
  wake_.SetEvent();
  WaitFor();
  std::deque<SInputCommand> left;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Swapped out so the counters are lowered without holding the lock.
    left.swap(queue_);
  }
  settled_.notify_all();
  for (const auto &c : left)
    CountDownFailed(c);
}

void SDeviceThread::SetAccepting(bool on) {
  std::lock_guard<std::mutex> g(lock_);
  // Flag and count change under the lock RunFront reads them with, so takenAt_ tells which setting
  // a command runs under.
  accepting_.store(on, std::memory_order_relaxed);
  ++switches_;
}

bool SDeviceThread::WaitSwitchSeen(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock<std::mutex> g(lock_);
  // If the count is 5 and the command in hand was taken at 4, it still runs with the old setting
  // and the wait goes on; a command taken at 5 ends it.
  return settled_.wait_until(g, deadline,
                             [this] { return running_ == nullptr || takenAt_ == switches_; });
}

bool SDeviceThread::WaitQueueEmpty(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock<std::mutex> g(lock_);
  return settled_.wait_until(g, deadline, [this] { return queue_.empty(); });
}

void SDeviceThread::SetName(const std::string &name) {
  std::lock_guard<std::mutex> g(lock_);
  name_ = name;
}

std::string SDeviceThread::GetName() const {
  std::lock_guard<std::mutex> g(lock_);
  return name_;
}

void SDeviceThread::Enqueue(const SInputCommand &command) {
  if (!IsAccepting() || command.device == nullptr || command.device->GetStatus() < 4)
    return;
  std::lock_guard<std::mutex> g(lock_);
  // Counted before the thread can take the command, so the decrement cannot come first. A command
  // marked unprocessed is taken as counted already.
  if (command.CountsOn() && command.processed)
    command.counter->Increment();
  queue_.push_back(command);
  wake_.SetEvent();
}

bool SDeviceThread::ProcessCommand() {
  bool retried = false;
  return RunFront(retried);
}

bool SDeviceThread::RunFront(bool &retried) {
  retried = false;
  SInputCommand cmd;
  bool final = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (queue_.empty()) {
      wake_.ResetEvent();
      return true;
    }
    cmd = queue_.front();
    queue_.pop_front();
    // Processed is the default; ExecuteCommand clears it to ask for another try.
    cmd.processed = 1;
    current_ = cmd;
    running_ = cmd.device;
    // Read with the switch count, so the command in hand runs with the state of takenAt_.
    final = !IsAccepting();
    takenAt_ = switches_;
    // WaitQueueEmpty ignores the command in hand, so its waiters are told before that command
    // runs.
    if (queue_.empty())
      settled_.notify_all();
  }
  // Keeps the outer handlers from counting down a command that was already settled, or that sits
  // in the queue again and will be counted later.
  bool settled = false; // counted down or queued again
  try {
    busy_.store(true, std::memory_order_relaxed);
    try {
      cmd.device->ExecuteCommand(cmd, final);
    } catch (const std::exception &e) {
      // A command that threw is not tried again: it is marked failed and counted down below like a
      // finished one.
      cmd.processed = 1;
      GetMailBox()->Post(cmd.device->GetName().c_str(), mlError, "DoCommand (%s) error. %s",
                         cmd.device->CommandName(cmd.code).c_str(), e.what());
      if (cmd.counter)
        cmd.counter->SetFailed();
    } catch (...) {
      cmd.processed = 1;
      GetMailBox()->Post(cmd.device->GetName().c_str(), mlError, "DoCommand (%s) error.",
                         cmd.device->CommandName(cmd.code).c_str());
      if (cmd.counter)
        cmd.counter->SetFailed();
    }
    busy_.store(false, std::memory_order_relaxed);
    // A final command is counted down even if it asked for a retry, so its waiter is released.
    if (!final && !cmd.processed) {
      std::lock_guard<std::mutex> g(lock_);
      queue_.push_back(cmd);
      settled = retried = true;
    } else {
      settled = true;
      if (cmd.CountsOn())
        cmd.counter->Decrement();
    }
  } catch (const std::exception &e) {
    // Reached when something outside the command itself throws, such as posting its error; the
    // thread then stops accepting commands.
    accepting_.store(false, std::memory_order_relaxed);
    std::string text = "Device thread internal error. ";
    text += e.what();
    GetMailBox()->Post(cmd.device->GetName().c_str(), mlError, "%s", text.c_str());
    busy_.store(false, std::memory_order_relaxed);
    if (!settled)
      CountDownFailed(cmd);
  } catch (...) {
    accepting_.store(false, std::memory_order_relaxed);
    GetMailBox()->Post(cmd.device->GetName().c_str(), mlError, "%s",
                       "Device thread internal error.");
    busy_.store(false, std::memory_order_relaxed);
    if (!settled)
      CountDownFailed(cmd);
  }
  std::lock_guard<std::mutex> g(lock_);
  running_ = nullptr;
  settled_.notify_all();
  // Reset under the same lock as the set in Enqueue. Otherwise a command queued between the test
  // and the reset would lose its wake-up and wait for the idle timeout.
  if (queue_.empty()) {
    wake_.ResetEvent();
    return true;
  }
  return false;
}

// While acceptance is on, a command that keeps asking for a retry keeps the caller here;
// ProcessPass is bounded.
void SDeviceThread::ProcessAll() {
  while (!ProcessCommand()) {
  }
}

void SDeviceThread::ProcessPass() {
  // The count is read once: with three queued and one asking for a retry, three runs are made and
  // that one is left.
  for (int32_t n = QueueSize(); n > 0; --n)
    if (ProcessCommand())
      return;
}

void SDeviceThread::MoveCommandsOf(SDeviceThread &destination, SDeviceThread &source,
                                   const SDevice *device) {
  // With one thread as both ends, the two guards below would lock the same mutex twice.
  if (&destination == &source)
    return;
  std::lock_guard<std::mutex> gd(destination.lock_);
  std::lock_guard<std::mutex> gs(source.lock_);
  for (auto it = source.queue_.begin(); it != source.queue_.end();) {
    if (it->device == device) {
      destination.queue_.push_back(*it);
      it = source.queue_.erase(it);
      destination.wake_.SetEvent();
    } else {
      ++it;
    }
  }
  if (source.queue_.empty())
    source.settled_.notify_all();
}

void SDeviceThread::Execute() {
  while (!Terminated()) {
    int retriesInRow = 0;
    bool retried = false;
    while (!RunFront(retried)) {
      retriesInRow = retried ? retriesInRow + 1 : 0;
      // Pauses once a whole round brought only retries: with three commands that are not ready,
      // after the third. Any finished command restarts the count. The test for more than 0 matters
      // when another thread has emptied the queue, since 0 >= 0 would pause without a retry.
      if (retriesInRow > 0 && retriesInRow >= QueueSize()) {
        DeviceSleep(kRetryPauseMs);
        retriesInRow = 0;
      }
    }
    if (Terminated())
      break;
    // A caller that waits for this command's answer often queues its next one at once.
    if (!poll_.Poll([this] { return wake_.IsSet(); }))
      wake_.WaitFor(DeviceWaitMs(kIdleWaitMs));
  }
}

void SDeviceThread::MoveQueue(SDeviceThread &destination, SDeviceThread &source) {
  if (&destination == &source)
    return;
  std::lock_guard<std::mutex> gd(destination.lock_);
  std::lock_guard<std::mutex> gs(source.lock_);
  while (!source.queue_.empty()) {
    destination.queue_.push_back(source.queue_.front());
    source.queue_.pop_front();
    destination.wake_.SetEvent();
  }
  source.settled_.notify_all();
}

// Removal and the running_ test share one lock, so a command of the device is either removed or
// reported as running. One reported as running may still return to the queue if it asks for a
// retry.
bool SDeviceThread::DiscardCommandsOf(const SDevice *device) {
  std::deque<SInputCommand> gone;
  bool running = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->device == device) {
        gone.push_back(*it);
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
    running = running_ == device;
    if (queue_.empty())
      settled_.notify_all();
  }
  for (const auto &c : gone)
    CountDownFailed(c);
  return running;
}

int32_t SDeviceThread::QueueSize() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int32_t>(queue_.size());
}

std::string SDeviceThread::DumpQueue() const {
  std::lock_guard<std::mutex> g(lock_);
  std::string out = name_;
  out += ',';
  out += Suspended() ? "suspended" : "active";
  bool listed = false;
  // current_ keeps the last command after it ends, so only the busy flag tells whether to list it.
  // A dump may read "T1,active Command:D(Set,processed), 1:D(Get,not processed)".
  if (IsBusy() && current_.device) {
    out += " Command:";
    AppendEntry(out, current_);
    listed = true;
  }
  int j = 0;
  for (const auto &c : queue_) {
    out += ", ";
    out += std::to_string(++j);
    out += ':';
    AppendEntry(out, c);
    listed = true;
  }
  return listed ? out : std::string();
}
