// The engine-only part of the experiment daemon: the experiment to run, the job list of a queue
// run, the pulse-program compiler, the acquisition manager and run bookkeeping. It prepares an
// experiment for running: compiles its program, creates and binds the variables the program
// declares and checks parameter values against their targets.
#pragma once
#include "engine/ExperimentDaemonImage.h"
#include "storage/DataServerLink.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SAcquisitionManager;
class SCompiler;
class SDataChannel;
class SDataTransfer;
class SExperiment;
class SJob;
class SJobList;
class SMailBox;

class SCustomExperimentDaemon : public SCustomExperimentDaemonImage {
public:
  // Preparation flag set once an experiment was prepared.
  static constexpr int32_t pfPrepared = 2;

  SCustomExperimentDaemon(SCompiler *compiler, SSpectrometer *spectrometer, SParameterFileLoader *settings,
                          const std::string &name);
  // Stops the worker (a paused one is resumed so it can end), waits for it, frees it.
  ~SCustomExperimentDaemon() override;
  // The same, for the destructor of the most derived daemon: the worker calls the daemon's
  // virtual functions, so it must have ended before any part of the daemon is torn down.
  void StopWorker();

  virtual int32_t GetQueuePosition() { return -1; }
  virtual void SetExperiment(SExperiment *experiment);
  virtual SExperiment *GetExperiment();
  virtual void SetJobList(SJobList *jobs) { jobList = jobs; }
  // Takes the client's save stages, formats and auto-save switch.
  virtual void ApplyOptions(const SCustomExperimentDaemonImage &options);
  virtual SDataChannel *GetDataChannel(int32_t index);

  void PrepareExperiment(SExperiment *experiment);
  void SyncProgramVariables(SExperiment *experiment);
  void BindVariables(SExperiment *experiment);
  // The experiment's readiness (its check without the data test).
  int32_t ValidateParameters(SExperiment *experiment);

  SAcquisitionManager *GetAcquisitionManager() const { return acquisitionManager.get(); }

  SExperiment *experimentToRun = nullptr;
  // Set under the image lock; read by the service timer and the data pushes.
  std::atomic<SExperiment *> currentExperiment{nullptr};
  SJobList *jobList = nullptr;
  // The job a queue run is running, pinned by the worker under the image lock: an edit of the
  // queue may drop it from the list, the job itself lives on until the run lets it go.
  std::shared_ptr<SJob> runningJob;
  SMailBox *logSink = nullptr;
  std::unique_ptr<SAcquisitionManager> acquisitionManager;
  // Host, port, header text, station id and protocol of the data server; set by the engine's owner.
  SInterfaceTCPIPOptions dataServerOptions;
  std::atomic<uint8_t> tuneMode{0};
  std::atomic<uint8_t> queueMode{0};
  std::atomic<int32_t> finishTime{0};
  std::atomic<int32_t> pauseStart{0};
  std::atomic<int32_t> pauseTotal{0};
  // Data requests the run loop serves; shared with the client contexts that made them.
  std::vector<std::shared_ptr<SDataTransfer>> dataRequests;
  std::string revertCopyPath;
  // Points of one scan of the experiment being run; set by the run loop when it starts.
  std::atomic<int32_t> pointsPerScan{0};
  SCompiler *compiler = nullptr;
  int32_t preparationFlags = 0;
};
