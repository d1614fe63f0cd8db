// Small devices for the device-layer tests: one that records the commands it runs, and an
// acquisition engine that records the traces it is handed.
#pragma once
#include "devices/Device.h"
#include "core/MailBox.h"
#include "devices/VirtualAcquisitionEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct SRecordedCommand {
  int32_t code = 0;
  int32_t subKind = 0;
  double value = 0.0;
  uint8_t tag = 0;
  bool final = false;
};

class RecordingDevice : public SDevice {
public:
  explicit RecordingDevice(const std::string &name = "Dev") : SDevice(name, nullptr, nullptr) {}

  // Runs inside DoCommand before the command is recorded; may throw or clear processed.
  std::function<void(SInputCommand &, bool)> onCommand;

  void DoCommand(SInputCommand &command, bool final) override {
    if (onCommand)
      onCommand(command, final);
    std::lock_guard<std::mutex> g(m_);
    done_.push_back({command.code, command.subKind, command.value, command.tag, final});
  }

  std::vector<SRecordedCommand> Done() const {
    std::lock_guard<std::mutex> g(m_);
    return done_;
  }
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const auto &c : Done())
      codes.push_back(c.code);
    return codes;
  }

private:
  mutable std::mutex m_; // guards done_
  std::vector<SRecordedCommand> done_;
};

class RecordingEngine : public SVirtualAcquisitionEngine {
public:
  int intTraces = 0;
  int doubleTraces = 0;
  std::vector<double> lastValues;
  void ProcessIntTrace(const SDataIndex &, int32_t *values, int32_t count,
                       SSingleAcquisition &) override {
    ++intTraces;
    lastValues.assign(values, values + count);
  }
  void ProcessDoubleTrace(const SDataIndex &, double *values, int32_t count,
                          SSingleAcquisition &) override {
    ++doubleTraces;
    lastValues.assign(values, values + count);
  }
};

// A mailbox for tests whose messages come from several threads.
class ThreadLog : public SMailBox {
public:
  ThreadLog() {
    SetPriority(0);
    SetMailBox(this);
  }
  ~ThreadLog() override { SetMailBox(nullptr); }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }
  bool Has(const std::string &line) const {
    for (const auto &l : Lines())
      if (l == line)
        return true;
    return false;
  }
  // Lines starting with the text.
  int Count(const std::string &prefix) const {
    int n = 0;
    for (const auto &l : Lines())
      n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // Throws from Deliver for the next `n` messages (a failing log, for the thread's last guard).
  std::atomic<int> throwNext{0};

protected:
  void Deliver(const SMessage &m) override {
    {
      std::lock_guard<std::mutex> g(m_);
      lines_.push_back(m.Sender + ": " + m.Text);
    }
    if (throwNext.load() > 0) {
      throwNext.fetch_sub(1);
      throw std::runtime_error("log failed");
    }
  }

private:
  mutable std::mutex m_; // guards lines_
  std::vector<std::string> lines_;
};

// A gate a device command can wait at until the test opens it (bounded).
class Gate {
public:
  void Open() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Marks that someone arrived, then waits at most 5 s for the gate.
  void Pass() {
    std::unique_lock<std::mutex> g(m_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait_for(g, std::chrono::seconds(5), [&] { return open_; });
  }
  bool WaitArrived() {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(5), [&] { return arrived_; });
  }

private:
  std::mutex m_; // guards both flags
  std::condition_variable cv_;
  bool open_ = false;
  bool arrived_ = false;
};
