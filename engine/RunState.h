// The state of one experiment run, shared by the steps of the run loop from the set-up to the
// end of the run: the daemon's parts the run drives, the axes and their roles, the loop's flags,
// counters and times, and the file identity of the automatic saves.
#pragma once
#include "experiment/Experiment.h"
#include "streams/DataHeader.h"
#include "streams/RunRecords.h"
#include "streams/StreamBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class SAcquisitionManager;
class SAxis;
class SBufferedSaveStream;
class SCounterEvent;
class SDemon;
class SMailBox;
class SRunClock;
class SSpectrometer;
class SSystemDevice;

struct SRunState {
  // The innermost sweep axis: the loop measures a point when it reaches it.
  static constexpr std::size_t kInnermost = 1;

  SRunState(SDemon &demon, SExperiment &experiment, SMailBox *mailBox)
      : d(demon), e(experiment), axes(experiment.sweepAxes), log(mailBox) {}

  // What the run drives (borrowed).
  SDemon &d;
  SExperiment &e;
  SAxisVector &axes;
  SMailBox *log = nullptr;
  SSpectrometer *spec = nullptr;
  SAcquisitionManager *engine = nullptr;
  SBufferedSaveStream *save = nullptr;
  SCounterEvent *counter = nullptr;
  SSystemDevice *system = nullptr;
  SRunClock *clock = nullptr; // of the repetition timing
  bool queue = false; // the run is one job of a queue

  // Axes: the signal axis (first), the parameter axis (last), X, Y and Z when present, the
  // last packed axis, the stream axis of streaming during the scan, the decision range and the
  // axis the loop is at.
  SAxis *signal = nullptr;
  SAxis *param = nullptr;
  SAxis *axisX = nullptr, *axisY = nullptr, *axisZ = nullptr;
  std::size_t packEnd = 0;
  SAxis *streamSlice = nullptr;
  SAxisRange range;
  std::size_t cur = 0;
  std::vector<int32_t> positions; // sweep positions of the point being measured
  // The index vector of the current axis; its trace position advances trigger by trigger as a
  // sequence's data is routed.
  SAxisIndexes pointIndexes{};

  // Settings of a shot group and what follows from them.
  SRunSettings run;
  int32_t triggers = 1;      // triggers per point
  int32_t repsPerGroup = 0;  // repetitions per shot group
  int32_t tracePosStep = 1;  // step of the trace position per trigger
  int32_t weightCount = 1;   // trace weight count of the data indexes
  double shotGroupTime = 0.0;

  // Flags of the run and of the loop.
  bool started = false;       // the devices were started
  bool scanCompleted = false; // a counted scan ended
  bool fileSaveEachScan = false;
  bool streamDuringScan = false;
  bool warmUpByTime = false;
  bool haveCounter = false; // the performance counter's frequency could be read
  bool programChanged = false;
  bool settingsChanged = false;
  bool firstShot = true;
  bool lastSequence = false;
  bool setAxisArguments = true;
  bool firstPass = true;

  // Counters within a shot group.
  int32_t sequenceIndex = 0;
  int32_t traceOffset = 0;

  // Times: performance-counter frequency and last trigger, warm-up start and last save ticks.
  int64_t freq = 0;
  int64_t lastTrigger = 0;
  uint32_t warmUpStart = 0;
  uint32_t lastSave = 0;

  // Identity of the automatic saves and of streaming.
  SFileID file;

  // Sequences per shot x multiplier x shots, over the triggers per point.
  int32_t RepetitionsPerShotGroup() const;
  // Trace position 0 and the X, Y and Z indexes at their axes' positions (0 when absent).
  SAxisIndexes IndexVector() const;
};
