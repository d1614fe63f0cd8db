// The arbitrary-waveform engine: turns the channel events of pulse sequences into sample memory
// as a waveform generator holds it (one float array per analog channel, I and Q arrays, one bit
// per marker channel in a shared byte array) with a block list per sequence, storing long idle
// stretches once with a repeat count. The simulated digitizer renders its traces through it.
#pragma once
#include "ppl/PulseShape.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One output of the engine.
class SAWGChannel {
public:
  enum Kind : int32_t { kAnalog = 0, kIQ = 1, kMarker = 2 };

  // Frees old arrays and allocates this channel's (none for a marker channel). False when the
  // allocation failed (the channel is then left empty).
  bool Allocate(int32_t points, int32_t memoryLimit);
  void Free();

  std::unique_ptr<float[]> I;
  std::unique_ptr<float[]> Q;
  uint8_t markerBit = 0;
  int32_t bufferSize = 0;
  int32_t memoryLimit = 0;
  int32_t kind = kAnalog;
  int32_t position = 0; // sequence point up to which the channel is filled
  float idleValue = 0;
};

// One memory block of a sequence.
struct SAWGPattern_Block {
  int32_t start = 0;   // memory address
  int32_t length = 0;  // points
  int32_t repeats = 1;
  int32_t offset = 0;  // index in the channel arrays of the block's first point
  int32_t global = 0;  // 1 for blocks of global sequences
};

// What every event needs of the sample period and the minimum gap, worked out once for each
// pair of them.
struct SAWGEventScale {
  long double gapBound = 0; // an idle stretch shorter than this is surely within the minimum gap
  double gapBoundBelow = 0; // the double at or below gapBound
  double period = 0;        // the period as the shape routines take it
  double reach = 0;         // shape ends are kept within +-reach (10^9 periods)
  bool positive = false;    // the period is a positive number
  bool clampInDouble = false; // reach is positive, so the end can be clamped after rounding

  static SAWGEventScale For(long double samplePeriod, int32_t minimumGap);
  // The end the shape routines take for time T: T within 10^9 periods, as a double; `rounded`
  // is double(T).
  double ShapeEnd(double rounded, long double T, long double samplePeriod) const;
  double ShapeEnd(long double T, long double samplePeriod) const {
    return ShapeEnd(double(T), T, samplePeriod);
  }
  // True only when b - a, for extended values rounding to the doubles a and b, surely comes
  // out below `bound` in extended precision: the double difference, widened by more than every
  // rounding involved, is below it. False for infinities and NaNs.
  static bool SurelyBelow(double b, double a, double bound) {
    const double slack = (std::fabs(a) + std::fabs(b)) * 0x1p-50 + 0x1p-1000;
    return (b - a) + slack < bound;
  }
};

class SAWGEngine {
public:
  // Receives (engine, 0, start, length) for every memory range a sequence adds.
  using SSequenceCallback = std::function<void(SAWGEngine &, int32_t, int32_t, int32_t)>;

  // Configuration.
  void ClearChannels();
  void SetChannel(int32_t index, int32_t kind, float idleValue);
  bool AllocateMemory(int32_t points, int32_t memorySize);
  void SetBlockParameters(int32_t alignment, int32_t unit, int32_t minimumGap);
  // A period that is not a positive number leaves the old one.
  void SetSampleTime(long double period) {
    if (period > 0 && period < 1e300L)
      samplePeriod = period;
  }
  void SetReservedSequences(int32_t n) { reservedSequences = n < 0 ? 0 : n; }
  int32_t GetReservedSequences() const { return reservedSequences; }
  void SetTimeOrigin(long double t);
  // The origin truncated to an integer; negative when not set.
  int64_t GetTimeOrigin() const { return int64_t(timeOrigin); }
  // Event times from now on are counted from t. Channels already filled in this sequence move
  // back by the change, so sequence point p is p sample periods after t; with nothing placed
  // yet the sequence starts there.
  void SetTimeOffset(long double t);
  // The channel's Q array with quadrature set, else its I array; null for a channel without.
  float *GetChannelData(int32_t index, bool quadrature);
  void SetSequenceCallback(SSequenceCallback cb) { sequenceCallback = std::move(cb); }

  // Building.
  void Reset();
  void AddGlobalSequence(int32_t slot);
  void ComputeUsedMemory();
  void BeginSequence(int32_t n);
  // Fills the channel up to the event with the shape record (code 0 for a stretch without a
  // pulse). Throws Exception when the sequence memory is exceeded (error state 2).
  // The time is taken by reference: an extended value passed by value is stored and loaded
  // again at every call, and this runs for every edge of every sequence.
  void AddEvent(int32_t channel, const long double &eventTime, const SPulseEventShape &shape);
  // Closes sequence n; throws CVException when its slot does not exist.
  void EndSequence(int32_t n);

  // Resuming a sequence: the engine keeps, for the sequence it built last, the state each step
  // (an event, a time origin or offset) left behind. Called right after BeginSequence, before
  // any step, Resume takes up the state after the first `steps` of them, which the caller
  // vouches are the new sequence's first steps as well: their samples are still in the arrays
  // and are not rendered again. False, with nothing changed, when that cannot be done exactly
  // (the engine was reconfigured meanwhile, a later step moved a channel back, the new place in
  // memory would overflow, ...): the caller then gives every step.
  bool Resume(std::size_t steps);
  // Whether Resume(steps) would take the steps up; changes nothing.
  bool CanResume(std::size_t steps) const;
  // Steps of the sequence being built (or of the last one built).
  std::size_t StepCount() const { return steps_.size(); }

  // Fills buffer indices [from, to) of a channel with its idle value.
  void FillIdle(SAWGChannel &channel, int64_t from, int64_t to);
  // Writes block k of a slot into "<dump directory>/awgengine<slot>-<k>.dat".
  void Dump(int32_t slot, int32_t blockIndex, const SAWGPattern_Block &block);

  const std::vector<SAWGPattern_Block> *Blocks(int32_t sequence) const;
  const uint8_t *MarkerData() const { return markerArray.get(); }

  std::vector<SAWGChannel> channels;
  std::unique_ptr<uint8_t[]> markerArray;
  int32_t markerArraySize = 0;
  int32_t memorySize = 0;
  int32_t memoryMark = 0;       // G: where the next sequence starts ("GlobalSequenceAWGStart")
  int32_t sequencePoint = 0;    // P ("SequenceAWGPoint")
  int32_t compressedPoints = 0; // C, buffer index = C + sequence point ("AWGPointCompressed")
  long double timeOrigin = -1;
  long double sequenceStartTime = 0;
  long double samplePeriod = 1e-9L;
  long double timeOffset = 0;
  int32_t currentSequence = 0;
  int32_t reservedSequences = 0;
  int32_t blockAlignment = 1;
  int32_t blockUnit = 1;
  int32_t minimumGap = 0x0fffffff;
  SSequenceCallback sequenceCallback;
  std::vector<std::vector<SAWGPattern_Block>> sequenceTable;
  int32_t errorState = 0; // 0 ok, 1 allocation failed, 2 memory exceeded
  bool dump = false;
  std::string dumpDirectory; // empty: the engine's private temporary folder

private:
  // The state one step of a sequence left: the engine's counters, the stepped channel's
  // position being the sequence point. Kept small: one is stored for every event of every
  // sequence. The latest full record at or before a step is the snapshot of the highest
  // step not above it; what only steps with a snapshot change (the compressed points) is
  // kept there.
  struct SStep {
    SStep() {} // left unset: Record writes every field
    unsigned char lastEventTime[10]; // the extended value's bytes, without its padding
    int16_t channel;                 // -1 for a time origin or offset
    // Most of (point + 1 - memory limit) so far, counted from the sequence's start; INT32_MIN
    // for none, INT32_MAX for a value that does not fit (never resumed).
    int32_t excess;
    int32_t sequencePoint;
    int32_t distinct; // channels stepped since the snapshot
  };
  static_assert(sizeof(SStep) == 24);
  // What a step that changes more than one channel leaves (the first event of a sequence, a
  // compressed stretch, a time origin or offset): every position and the blocks, with their
  // starts counted from the sequence's place in memory.
  struct SSnapshot {
    std::vector<int32_t> positions;
    std::vector<SAWGPattern_Block> blocks;
    long double timeOrigin = -1;
    long double timeOffset = 0;
    std::size_t step = 0;
    int32_t compressedPoints = 0;
  };
  // The snapshot a kept step resumes from.
  std::size_t SnapshotOf(std::size_t step) const;
  // The event scale for the current sample period and minimum gap.
  const SAWGEventScale &Scale() {
    if (!ScaleIsCurrent())
      TakeScale();
    return scale_;
  }
  bool ScaleIsCurrent() const;
  void TakeScale();
  // Samples of the last sequence that a global sequence overwrote with idle ones afterwards;
  // a resumed sequence puts them back where its kept steps had rendered them.
  struct SStash {
    std::size_t channel;
    int64_t from;
    std::vector<float> I, Q;
  };
  // The engine's set-up a record is only valid for.
  struct SRecordSetUp {
    long double samplePeriod = 0;
    int32_t blockAlignment = 0, blockUnit = 0, minimumGap = 0, reservedSequences = 0;
    std::vector<const float *> arrays; // I and Q of every channel, with its size and kind
    std::vector<int32_t> layout;
  };
  void TakeSetUp(SRecordSetUp &setUp) const;
  bool SetUpIsRecorded() const;
  // Opens the record of a new sequence at its first step; false when none is being built.
  bool OpenRecord();
  // `compressed`: an idle stretch was stored compressed; the channel going back from
  // `positionBefore`, or a time offset moving every channel back, makes the record one that
  // is never resumed.
  void Record(int32_t channel, bool global, bool compressed, int32_t positionBefore,
              bool timeShifted);
  void Snapshot();
  void FillChannel(SAWGChannel &channel, int64_t from, int64_t to);

  std::vector<SStep> steps_;
  std::vector<SSnapshot> snapshots_;
  std::size_t snapshotCount_ = 0;
  std::size_t barrier_ = 0; // steps up to the last one that compressed a stretch
  bool rewound_ = false;    // a step moved a channel back
  std::vector<SStash> stash_; // the first stashCount_ are in use
  std::size_t stashCount_ = 0;
  SRecordSetUp recordSetUp_;
  int32_t recordMark_ = 0;    // memory mark of the recorded sequence
  bool recordValid_ = false;  // the record and the arrays agree
  bool building_ = false;     // between BeginSequence and EndSequence
  bool recordOpen_ = false;   // a step of the current sequence was recorded or resumed
  std::vector<uint8_t> touched_; // channels stepped since the latest snapshot
  int32_t touchedCount_ = 0;
  std::vector<uint8_t> seen_; // scratch of Resume

  // The time of the last event, counted from the time offset, and its double.
  long double lastEventTime = 0;
  double lastEventTimeD_ = 0;
  void SetLastEventTime(long double t) { SetLastEventTime(t, double(t)); }
  void SetLastEventTime(long double t, double rounded) {
    lastEventTime = t;
    lastEventTimeD_ = rounded;
  }
  static bool IsPositiveZero(const long double &t) {
    static constexpr unsigned char kZero[10] = {};
    return std::memcmp(&t, kZero, sizeof kZero) == 0;
  }
  SAWGEventScale scale_;
  unsigned char scalePeriod_[10] = {}; // the sample period scale_ was worked out for
  int32_t scaleGap_ = 0;
  bool scaleTaken_ = false;
  void FinishBlock(SAWGPattern_Block &block);
  // Every event looks its slot up: the table grows out of line.
  std::vector<SAWGPattern_Block> &SlotFor(int32_t slot) {
    if (std::size_t(slot) >= sequenceTable.size())
      GrowTable(slot);
    return sequenceTable[std::size_t(slot)];
  }
  void GrowTable(int32_t slot);
};
