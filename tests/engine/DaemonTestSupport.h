// Fakes of the daemon tests: a worker that behaves like the experiment worker towards its
// daemon (runs until told to end or to finish, takes pauses, stores the final states) and an
// experiment daemon that starts it.
#pragma once
#include "core/MailBox.h"
#include "engine/Demon.h"
#include "engine/PausableThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace enginetest {

class FakeWorker : public SPausableThread {
public:
  FakeWorker(SCustomExperimentDaemonImage &daemon, bool tune, std::string endLine = {})
      : daemon_(daemon), tune_(tune), endLine_(std::move(endLine)) {}
  ~FakeWorker() override { StopAndJoin(); }

  // Ends the job as a finished run does.
  void Finish() { finish_.store(true); }
  std::atomic<int> pausesTaken{0};
  std::atomic<int> pausesEnded{0};
  // While set, a worker that has stored the pause state waits here before it takes the pause.
  std::atomic<bool> holdBeforePause{false};
  // While set, a terminated worker keeps its state until the test lets it go.
  std::atomic<bool> linger{false};
  bool IsTune() const { return tune_; }

protected:
  void Execute() override {
    while (!Terminated() && !finish_.load()) {
      if (PauseRequested()) {
        daemon_.SCustomExperimentDaemonImage::SetState(SDaemon::dsPause);
        ++pausesTaken;
        for (int i = 0; i < 2500 && holdBeforePause.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        TakePause();
        ++pausesEnded;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 2500 && linger.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int32_t s = daemon_.GetState();
    if (finish_.load() && (s == SDaemon::dsRun || s == SDaemon::dsTune))
      daemon_.SCustomExperimentDaemonImage::SetState(SDaemon::dsFinished);
    else if (s == SDaemon::dsRun || s == SDaemon::dsTune)
      daemon_.SCustomExperimentDaemonImage::SetState(SDaemon::dsStopping);
    const int32_t e = daemon_.GetState();
    daemon_.SCustomExperimentDaemonImage::SetState(e == SDaemon::dsStopping || e == SDaemon::dsFinished
                                                       ? SDaemon::dsIdle
                                                       : SDaemon::dsOff);
    if (!endLine_.empty())
      GetMailBox()->Post("FakeWorker", mlNotice, "%s", endLine_.c_str());
  }

private:
  SCustomExperimentDaemonImage &daemon_;
  const bool tune_;
  const std::string endLine_;
  std::atomic<bool> finish_{false};
};

// An experiment daemon whose starts run a FakeWorker.
class TestDemon : public SDemon {
public:
  using SDemon::SDemon;
  ~TestDemon() override { StopWorker(); }
  std::atomic<int> workersMade{0};
  bool makeWorkers = true;
  FakeWorker *Worker() const { return dynamic_cast<FakeWorker *>(worker.get()); }
  // Waits (bounded) until the state is `s`.
  bool WaitForState(int32_t s, int ms = 20000) const {
    for (int i = 0; i < ms / 2; ++i) {
      if (GetState() == s)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return GetState() == s;
  }

protected:
  std::unique_ptr<SPausableThread> CreateWorker(bool tune) override {
    if (!makeWorkers)
      return nullptr;
    ++workersMade;
    return std::make_unique<FakeWorker>(*this, tune);
  }
};

} // namespace enginetest
