// A run rig of the engine tests and benchmarks: the bundled simulated spectrometer (or a
// fixture configuration), the pulse compiler and an experiment daemon on it, with a private
// folder for the experiment files. The caller installs the log and the device time scale
// before it and keeps them until after it.
#pragma once
#include "core/CounterEvent.h"
#include "devices/DummyDevice.h"
#include "devices/DummyDeviceSc.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "engine/PausableThread.h"
#include "experiment/Experiment.h"
#include "ppl/Compiler.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace enginetest {

inline const std::string kExamples = std::string(CORVANE_SOURCE_DIR) + "/examples";

class SRunRig {
public:
  // The configuration `config` of `folder` (the bundled examples unless told).
  explicit SRunRig(int32_t threadMode = 1, const std::string &folder = kExamples,
                   const std::string &config = "xband.cfg") {
    char pattern[] = "/tmp/corvane-runloop-XXXXXX";
    const char *made = mkdtemp(pattern);
    folder_ = made ? made : "/tmp";
    s.LoadConfiguration(folder, "", config);
    WaitForDevices();
    for (const SPulseCommand &c : s.Commands)
      compiler.AddPulseCommand(c.GetName(), c.ArgumentCount());
    demon = std::make_unique<SDemon>(&compiler, &s, nullptr, "experiment");
    demon->deviceThreadType = threadMode;
    demon->waitingTime = 10;
  }
  ~SRunRig() {
    demon.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  SRunRig(const SRunRig &) = delete;
  SRunRig &operator=(const SRunRig &) = delete;

  // The experiment of `text`, loaded from the rig's folder and given to the daemon; null when
  // it does not load.
  std::unique_ptr<SExperiment> Load(const std::string &text, const std::string &name = "x.exp") {
    const std::string path = folder_ + "/" + name;
    {
      std::ofstream f(path);
      f << text;
    }
    auto e = std::make_unique<SExperiment>();
    e->SetStoragePath(folder_);
    e->SetInfoFields(s.SampleInfoOptions, s.ExperimentInfoOptions);
    if (!e->Load(path, false))
      return nullptr;
    e->SetLive(true);
    demon->SetExperiment(e.get());
    return e;
  }
  // Waits (bounded) until every device has run the commands queued so far: the load queues
  // the start-up values of the properties, and a value a test sets after it must not be
  // overwritten by them later. True when every device got there.
  bool WaitForDevices(int ms = 20000) {
    SCounterEvent counter;
    for (int32_t i = 0; i < s.GetDeviceCount(); ++i)
      if (SDevice *d = s.GetDevice(i); d && d->GetDeviceThread())
        d->QueueCommand(SInputCommand(d, cmEmpty, 0, skNone, 0.0, &counter, true));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (counter.Wait(5) != wrSignaled) {
      s.ProcessCommands(); // a shared queue with no thread of its own runs here
      if (std::chrono::steady_clock::now() > until)
        return false;
    }
    return !counter.IsFailed();
  }
  // Fixed seeds for the simulated digitizer and field controller.
  void Seed() {
    if (auto *dig = dynamic_cast<SDummyDeviceSc *>(s.GetDevice(s.IndexOfDevice("Digitizer"))))
      dig->Random().FixSeed(11);
    if (auto *field = dynamic_cast<SDummyDevice *>(s.GetDevice(s.IndexOfDevice("Field"))))
      field->Random().FixSeed(12);
  }
  // Starts a run (state 6) or queue (7) and waits, at most `ms`, for the worker to end,
  // looking every `pollUs`.
  bool Run(int32_t request = SDaemon::dsRun, int ms = 60000, int pollUs = 5000) {
    if (!demon->SetState(request))
      return false;
    return WaitForRun(ms, pollUs);
  }
  // Waits, at most `ms`, for the worker of a run already asked for to end.
  bool WaitForRun(int ms = 60000, int pollUs = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      TThread *w = demon->GetWorker();
      const int32_t st = demon->GetState();
      if (w && w->Finished() && (st == SDaemon::dsIdle || st == SDaemon::dsOff))
        return true;
      std::this_thread::sleep_for(std::chrono::microseconds(pollUs));
    }
    return false;
  }
  const std::string &Folder() const { return folder_; }
  // Ends a run that still goes and joins its worker, so nothing the worker uses is freed
  // under it; a test whose assertion failed mid-run gets there too (see SWorkerStop).
  void StopWorker() {
    if (demon->IsActive())
      demon->SetState(SDaemon::dsIdle);
    if (SPausableThread *w = demon->GetPausableWorker())
      w->StopAndJoin();
  }
  // Stops the rig's worker when it goes: declared after everything a run uses (experiment,
  // save stream, folders), it goes first.
  class SWorkerStop {
  public:
    explicit SWorkerStop(SRunRig &rig) : rig_(rig) {}
    ~SWorkerStop() { rig_.StopWorker(); }
    SWorkerStop(const SWorkerStop &) = delete;
    SWorkerStop &operator=(const SWorkerStop &) = delete;

  private:
    SRunRig &rig_;
  };

  SSpectrometer s;
  SCompiler compiler;
  std::unique_ptr<SDemon> demon;

private:
  std::string folder_;
};

} // namespace enginetest
