// The engine's experiment daemon "experiment": its state machine turns clients' state requests
// into single runs, tune runs and queue runs of its worker, pauses and resumes the worker,
// reports run times and progress, applies the client's run options, makes the auto-save folder
// and numbers the auto-save files of a series.
#pragma once
#include "engine/ExperimentDaemon.h"
#include "engine/RunClock.h"

#include <cstdint>
#include <memory>
#include <string>

class SBufferedSaveStream;
class SPausableThread;
struct SFileID;

class SDemon : public SCustomExperimentDaemon {
public:
  static constexpr const char *kSerialFile = "serialid.ini";
  static constexpr const char *kRevertCopyName = "RevertCopy.exp";

  SDemon(SCompiler *compiler, SSpectrometer *spectrometer, SParameterFileLoader *settings,
         const std::string &name);
  ~SDemon() override;

  // The state machine. Requests for 1, 2 and 3 are refused (the worker's own stores go through
  // the image's SetState), as are requests that would start nothing.
  bool SetState(int32_t requested) override;
  // Takes the first element off the path; no path has an answer yet (the error value).
  consoleparserspc::SRValue DoTextCommand(std::string path, consoleparserspc::CNFunctionArguments &args,
                                          std::ostream &out) override;
  void Serialize(SSerialBlock &block) override;
  int32_t GetQueuePosition() override { return 0; }
  void SetExperiment(SExperiment *experiment) override;
  void ApplyOptions(const SCustomExperimentDaemonImage &options) override;
  SDataChannel *GetDataChannel(int32_t index) override;

  // What a start did.
  enum class SStart { started, notReady, failed };
  SStart StartRun(SExperiment *experiment);
  SStart StartTune(SExperiment *experiment);
  SStart StartQueue(SJobList *jobs);
  void Pause();
  void Resume();
  bool IsIdle() const;
  bool IsActive() const;
  // The next serial number of an auto-save series, counted in "serialid.ini" in the root folder.
  int32_t NextSerialNumber(const SFileID &file);
  // The save stream (not owned), also handed to the acquisition manager.
  void SetSaveStream(SBufferedSaveStream *stream);
  SBufferedSaveStream *GetSaveStream() const { return saveStream_; }
  // The clock of the run loop's repetition timing: the performance counter unless one is set
  // (not owned; tests set their own).
  void SetRunClock(SRunClock *clock) { runClock_ = clock; }
  SRunClock &GetRunClock() const { return runClock_ ? *runClock_ : SRunClock::System(); }
  // The worker as the daemon drives it; null when there is none.
  SPausableThread *GetPausableWorker() const;

protected:
  // Makes the worker of a start (running at once). Null when none can be made: the start is
  // then refused and the state stays.
  virtual std::unique_ptr<SPausableThread> CreateWorker(bool tune);
  // Posts the finish byte's reset (item 12 = 0) to every client before a start.
  void PostFinishCleared();
  // A refused request: logged, the state kept.
  bool Refuse(int32_t requested, const char *why);
  // Runs a start under the daemon lock with its worker; false when no worker could be made.
  SStart LaunchWorker(bool tune, int32_t runState, uint8_t priority, uint8_t devicePriority);
  // The readiness check of a run start; logs and reports the devices when they are not ready.
  bool DevicesReady();

  SBufferedSaveStream *saveStream_ = nullptr;
  SRunClock *runClock_ = nullptr;
};
