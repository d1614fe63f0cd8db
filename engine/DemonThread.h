// The experiment daemon's worker: one per start (single run, tune run or queue run). It runs
// the experiment loop, tells the clients the outcome, keeps the revert copy, puts the
// spectrometer back in its idle arrangement and leaves the daemon in its final state.
// The daemon reaches it only as an SPausableThread (terminate, pause, resume); the run loop
// defines the body.
// A client edits the experiment while it runs, under the experiment's lock: the run reads the
// axes and variables under it too. It takes that lock before the spectrometer's (image and
// pulse locks), a device's value and thread locks and the acquisition engine's lock, never
// after them, and never holds it while a device set may wait or while it waits for the devices.
// A client's change of the decision conditions takes the engine's lock inside the experiment's
// too (SExperiment::decisionLock, set here at a run's start).
#pragma once
#include "engine/PausableThread.h"
#include "engine/RunClock.h"
#include "streams/DataHeader.h"
#include "streams/RunRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class SAcquisitionManager;
class SAxis;
class SDemon;
class SExperiment;
class SSpectrometer;
class SVariable;
struct SAxisRange;
struct SRunState;

class SDemonThread : public SPausableThread {
public:
  using SDetect = ::SDetect;

  // Texts of the outcome a client sees (tcpGeneralInfo item 1).
  static constexpr const char *kRunFinished = "Experiment execution is finished.";
  static constexpr const char *kRunFailed = "Experiment execution failed.";
  static constexpr const char *kQueueFinished = "Queue execution is finished.";
  static constexpr const char *kQueueFailed = "Queue execution failed.";

  // Made suspended; the daemon starts it. Sets the daemon's state to 5 (tune) or 6 (run).
  SDemonThread(SDemon *daemon, bool tune);
  ~SDemonThread() override;

  // Program arguments from the experiment, set before a sequence is interpreted.
  // The first data-table variable of exactly that name takes the value by its own type.
  static void SetProgramArgument(SExperiment &experiment, const std::string &name, double value);
  // The variable's current value under its own name.
  static void SetAxisArgument(SExperiment &experiment, SVariable &variable);
  // Every swept parameter of the axis, in axis order.
  static void SetAxisArguments(SExperiment &experiment, SAxis &axis);

  // Runs the experiment once on the daemon's spectrometer. Failures are logged and leave the
  // daemon in state 1; they never escape.
  void RunExperimentLoop(SExperiment &experiment);

  // Run settings of a shot group from the signal axis and the packed sweep axes; the index of
  // the last packed axis (0, the signal axis, when nothing is packed).
  static size_t ComputeRunSettings(SExperiment &experiment, SRunSettings &settings,
                                   int32_t hwRepPlacement, const SSpectrometer *spectrometer);
  // Parameters of the axis whose before/after flag matches: set on their targets. True when one
  // was set. The variables are read under the experiment's lock, the targets set after it.
  bool ApplyAxisParameters(SExperiment &experiment, bool before, SAxis &axis);
  // Reads of the axis' variables and decisions that own a stream, queued under the
  // experiment's lock. True when one was queued.
  bool RequestAxisReads(SExperiment &experiment, bool before, SAxis &axis,
                        const SAxisIndexes &indexes);
  // One detection list per sequence of a shot group.
  void ResizeDetects(int32_t sequences);
  const std::vector<std::vector<SDetect>> &Detections() const { return detect_; }

  bool IsTune() const { return tune_; }

protected:
  void Execute() override;

  SDemon *daemon_ = nullptr;
  // One list per sequence of a shot group.
  std::vector<std::vector<SDetect>> detect_;
  const bool tune_ = false;

private:
  // Waits for the queued commands of a step (in thread mode 0 runs them on this thread).
  void WaitStep(const char *stage);
  bool RunOne(SExperiment &experiment);
  void RunQueue();
  void PostExperiment(int32_t type, SExperiment &experiment);
  void PostGeneralInfo(int32_t code, const char *text);
  // The busy wait of the repetition timing: sleeps until shortly before the target, then
  // reads the counter with a yield between reads. False when terminated.
  bool WaitUntilCount(SRunState &s, int64_t target);

  // The steps of a run (RunLoop.cpp, RunSetUp.cpp), in the order the run takes them.
  // Set-up: bookkeeping and the engine; false (the run ends at once) without a spectrometer or axes.
  bool BeginRun(SRunState &s);
  void SetUpRun(SRunState &s);
  void PrepareRunData(SRunState &s);      // data channels, streams, the system device
  void PrepareFileIdentity(SRunState &s); // where the automatic saves go
  void PrepareSaveStream(SRunState &s);   // the save stream, saving each scan or streaming
  void PrepareAxes(SRunState &s);         // axis roles, run settings, progress totals
  void StartDevices(SRunState &s);        // devices started, read requests, set-up axes
  void PrepareFixedSequences(SRunState &s); // fixed sequences and the loop's first state
  // The main loop. False when the worker was terminated.
  bool CheckRunRequests(SRunState &s);
  void TakeTuneEdits(SRunState &s);         // client edits of a tune run
  void TakeRepetitionChanges(SRunState &s); // the system device's repetition properties
  // One sequence of the shot group: programmed, its data routed, checked.
  void PrepareSequence(SRunState &s);
  void BindDetections(SRunState &s, std::vector<SDetect> &detects);
  void RouteSequenceData(SRunState &s, std::vector<SDetect> &detects);
  // Programs, arms, triggers and reads the devices. False when terminated during a pause.
  bool RunShotGroup(SRunState &s);
  // The repetition timing before the trigger; the period of the soft grid (0 when off).
  int64_t WaitForTrigger(SRunState &s);
  void WaitAfterAcquisition(SRunState &s, int64_t period);
  // Warm-up and decisions after a sequence. False when the loop starts again from an outer axis.
  bool KeepPoint(SRunState &s);
  // The index of the decision range's restart axis (at least 1); `otherwise` when it has none.
  static size_t RestartAxis(const SRunState &s, size_t otherwise);
  // Steps the axes after a point. True when the scan is complete.
  bool AdvanceAxes(SRunState &s);
  // The end of a scan: requests served, the scan counted and saved. False when the run ends.
  bool EndScan(SRunState &s);
  // EndScan with its failures logged; the worker is then terminated.
  bool EndScanGuarded(SRunState &s);
  // Queues a save of the experiment with `mask` into the save stream.
  void SaveExperiment(SRunState &s, uint32_t mask);
  void EndRun(SRunState &s);
  void ReturnDevicesToIdle(SRunState &s);
  void StoreRunResults(SRunState &s); // device settings, times, the closing saves

  bool processInCaller_ = false;
  bool ranBefore_ = false; // a run of this worker began before (a queue's later runs)
  std::unordered_map<const SVariable *, int32_t> channelOf_;
};

// Waits until the performance counter reaches `target`: sleeps until about 1 ms before it,
// then reads the counter with a yield between reads. False when the thread was asked to end.
bool WaitForPerformanceCount(int64_t target, const TThread *thread,
                             SRunClock &clock = SRunClock::System());

// Chunks of every stream of the engine at a step of the stream axis, to the save stream.
void SaveStreamBuffers(SAcquisitionManager &engine, int32_t streamAxisType, int32_t streamAxisIndex);
// Removes the rejected point, line or scan from the current scan of every stream.
void NotifyDataStreams(SAcquisitionManager &engine, const SAxisRange &range,
                       const SAxisIndexes &indexes);
