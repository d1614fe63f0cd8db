#include "ppl/AWGEngine.h"

#include "core/CVException.h"
#include "platform/rtl/Exception.h"
#include "platform/win/Windows.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <unistd.h>

bool SAWGChannel::Allocate(int32_t points, int32_t limit) {
  Free();
  if (points < 0)
    return false;
  try {
    if (kind == kAnalog || kind == kIQ)
      I.reset(new float[std::size_t(points)]()); // zeroed: no sample is ever undefined
    if (kind == kIQ)
      Q.reset(new float[std::size_t(points)]());
  } catch (const std::bad_alloc &) {
    Free();
    return false;
  }
  bufferSize = points;
  memoryLimit = limit;
  return true;
}

void SAWGChannel::Free() {
  I.reset();
  Q.reset();
  bufferSize = 0;
}

void SAWGEngine::ClearChannels() {
  recordValid_ = false;
  channels.clear();
}

void SAWGEngine::SetChannel(int32_t index, int32_t kind, float idleValue) {
  if (index < 0)
    return;
  recordValid_ = false;
  if (std::size_t(index) >= channels.size())
    channels.resize(std::size_t(index) + 1);
  channels[std::size_t(index)].kind = kind;
  channels[std::size_t(index)].idleValue = idleValue;
  uint8_t bit = 1;
  for (SAWGChannel &c : channels) {
    if (c.kind != SAWGChannel::kMarker)
      continue;
    c.markerBit = bit;
    bit = uint8_t(bit << 1);
  }
}

bool SAWGEngine::AllocateMemory(int32_t points, int32_t size) {
  recordValid_ = false;
  bool ok = true;
  for (SAWGChannel &c : channels)
    ok = c.Allocate(points, size) && ok;
  markerArray.reset();
  markerArraySize = 0;
  memorySize = size;
  if (points >= 0) {
    markerArray.reset(new (std::nothrow) uint8_t[std::size_t(points) + 1]());
    if (markerArray)
      markerArraySize = points;
    else
      ok = false;
  } else {
    ok = false;
  }
  if (!ok)
    errorState = 1;
  return ok;
}

void SAWGEngine::SetBlockParameters(int32_t alignment, int32_t unit, int32_t gap) {
  recordValid_ = false;
  blockAlignment = std::max(alignment, 1);
  blockUnit = std::max(unit, 1);
  minimumGap = gap;
}

void SAWGEngine::SetTimeOrigin(long double t) {
  const bool record = OpenRecord();
  timeOrigin = t;
  if (record)
    Record(-1, true, false, 0, false);
}

void SAWGEngine::SetTimeOffset(long double t) {
  const bool record = OpenRecord();
  bool moved = false;
  struct SRecordOnExit {
    SAWGEngine &e;
    bool record;
    bool &moved;
    ~SRecordOnExit() {
      if (record)
        e.Record(-1, true, false, 0, moved);
    }
  } onExit{*this, record, moved};
  const long double shift = t - timeOffset;
  timeOffset = t;
  const int64_t slot = int64_t(currentSequence) + reservedSequences;
  if (slot < 0 || slot >= int64_t(sequenceTable.size()) || sequenceTable[std::size_t(slot)].empty()) {
    // Nothing placed yet: the first event opens the sequence at the new zero.
    sequencePoint = 0;
    compressedPoints = 0;
    return;
  }
  // Events already placed were counted from the old zero: move the channels back by the shift,
  // so a later event lands at its time from the new zero (what lay before it is overwritten).
  if (samplePeriod <= 0)
    return;
  moved = true;
  const long double points = std::floor(shift / samplePeriod + 0.5L);
  const int64_t s = points > 1e15L ? int64_t(1e15) : points < -1e15L ? int64_t(-1e15) : int64_t(points);
  SetLastEventTime(lastEventTime - shift);
  auto back = [&](int32_t position) {
    return int32_t(std::clamp<int64_t>(int64_t(position) - s, -int64_t(compressedPoints), INT32_MAX));
  };
  for (SAWGChannel &c : channels)
    c.position = back(c.position);
  sequencePoint = back(sequencePoint);
}

float *SAWGEngine::GetChannelData(int32_t index, bool quadrature) {
  if (index < 0 || std::size_t(index) >= channels.size())
    return nullptr;
  SAWGChannel &c = channels[std::size_t(index)];
  return quadrature ? c.Q.get() : c.I.get();
}

void SAWGEngine::Reset() {
  for (SAWGChannel &c : channels) {
    c.position = 0;
    if (c.kind == SAWGChannel::kMarker)
      recordValid_ = false; // the marker bits are cleared below
  }
  memoryMark = 0;
  sequencePoint = 0;
  sequenceStartTime = 0;
  sequenceTable.resize(std::size_t(reservedSequences));
  for (auto &slot : sequenceTable)
    slot.clear();
  if (markerArray)
    std::fill(markerArray.get(), markerArray.get() + markerArraySize, uint8_t(0));
}

void SAWGEngine::GrowTable(int32_t slot) { sequenceTable.resize(std::size_t(slot) + 1); }

void SAWGEngine::AddGlobalSequence(int32_t slot) {
  if (slot < 0)
    return;
  auto &blocks = SlotFor(slot);
  blocks.clear();
  SAWGPattern_Block b;
  b.start = memoryMark;
  b.length = blockUnit;
  b.repeats = 1;
  b.offset = 0;
  b.global = 1;
  blocks.push_back(b);
  if (building_)
    recordValid_ = false;
  for (std::size_t i = 0; i < channels.size() && recordValid_; ++i) {
    // The last sequence's samples under the idle ones, for a sequence that resumes it.
    SAWGChannel &c = channels[i];
    if (c.kind == SAWGChannel::kMarker) {
      recordValid_ = false;
      break;
    }
    const int64_t from = std::max<int64_t>(b.start, 0);
    const int64_t to = std::min<int64_t>(int64_t(b.start) + b.length, c.bufferSize);
    if (from >= to)
      continue;
    // The entries and their arrays are used again from one shot group to the next.
    if (stashCount_ == stash_.size())
      stash_.emplace_back();
    SStash &kept = stash_[stashCount_++];
    kept.channel = i;
    kept.from = from;
    kept.I.clear();
    kept.Q.clear();
    if (c.I)
      kept.I.assign(c.I.get() + from, c.I.get() + to);
    if (c.Q)
      kept.Q.assign(c.Q.get() + from, c.Q.get() + to);
  }
  for (SAWGChannel &c : channels)
    FillChannel(c, b.start, int64_t(b.start) + b.length);
  memoryMark += b.length;
  if (sequenceCallback)
    sequenceCallback(*this, 0, b.start, b.length);
}

void SAWGEngine::ComputeUsedMemory() {
  int32_t mark = 0;
  const std::size_t reserved = std::min(sequenceTable.size(), std::size_t(reservedSequences));
  for (std::size_t s = 0; s < reserved; ++s)
    for (const SAWGPattern_Block &b : sequenceTable[s])
      mark = std::max(mark, b.start + b.length);
  memoryMark = mark;
  for (std::size_t s = reserved; s < sequenceTable.size(); ++s)
    sequenceTable[s].clear();
}

void SAWGEngine::BeginSequence(int32_t n) {
  currentSequence = n;
  const int32_t slot = n + reservedSequences;
  if (slot >= 0)
    SlotFor(slot).clear();
  for (SAWGChannel &c : channels)
    c.position = 0;
  sequencePoint = 0;
  sequenceStartTime = 0;
  SetLastEventTime(0);
  timeOrigin = -1;
  timeOffset = 0;
  building_ = true;
  recordOpen_ = false;
}

void SAWGEngine::FillIdle(SAWGChannel &c, int64_t from, int64_t to) {
  recordValid_ = false;
  FillChannel(c, from, to);
}

void SAWGEngine::FillChannel(SAWGChannel &c, int64_t from, int64_t to) {
  from = std::max<int64_t>(from, 0);
  if (c.kind == SAWGChannel::kMarker) {
    to = std::min<int64_t>(to, markerArraySize);
    if (!markerArray)
      return;
    for (int64_t i = from; i < to; ++i) {
      if (c.idleValue > 0.5f)
        markerArray[std::size_t(i)] |= c.markerBit;
      else
        markerArray[std::size_t(i)] &= uint8_t(~c.markerBit);
    }
    return;
  }
  to = std::min<int64_t>(to, c.bufferSize);
  if (from >= to)
    return;
  if (c.I)
    std::fill(c.I.get() + from, c.I.get() + to, c.idleValue);
  if (c.Q)
    std::fill(c.Q.get() + from, c.Q.get() + to, c.idleValue);
}

void SAWGEngine::FinishBlock(SAWGPattern_Block &b) {
  if (b.length != 0)
    return;
  const int64_t a = int64_t(memoryMark) + sequencePoint + compressedPoints;
  int64_t length = (a - b.start) / blockAlignment * blockAlignment;
  length = std::max<int64_t>(length, blockUnit);
  if (b.start + length < a)
    length += blockAlignment;
  b.length = int32_t(length);
  for (SAWGChannel &c : channels)
    FillChannel(c, int64_t(compressedPoints) + c.position, int64_t(b.offset) + b.length);
}

SAWGEventScale SAWGEventScale::For(long double samplePeriod, int32_t minimumGap) {
  SAWGEventScale s;
  // 1 - 2^-50 lies far beyond the rounding of the product and of the quotient (2^-64 each), so
  // a delta below this bound always divides to fewer than minimumGap periods. Only a delta near
  // the gap needs the division itself; without a usable period or gap none is below it.
  constexpr double kBelow = 1.0 - 0x1p-50;
  s.gapBound = minimumGap > 0 && samplePeriod >= 1e-300 && samplePeriod <= 1e300
                   ? (long double)minimumGap * samplePeriod * kBelow
                   : -std::numeric_limits<long double>::infinity();
  // The double at or below the bound.
  s.gapBoundBelow = double(s.gapBound);
  if ((long double)s.gapBoundBelow > s.gapBound)
    s.gapBoundBelow = std::nextafter(s.gapBoundBelow, -std::numeric_limits<double>::infinity());
  s.period = double(samplePeriod);
  s.reach = double(1e9L * samplePeriod);
  s.positive = samplePeriod > 0;
  s.clampInDouble = s.reach > 0;
  return s;
}

double SAWGEventScale::ShapeEnd(double rounded, long double T, long double samplePeriod) const {
  // Rounding to double keeps the order of values, so clamping the rounded time between the
  // rounded bounds gives the rounded clamped time, whenever the bounds stay apart.
  if (clampInDouble)
    return std::clamp(rounded, -reach, reach);
  const long double r = 1e9L * samplePeriod;
  return double(std::clamp(T, -r, r));
}

bool SAWGEngine::ScaleIsCurrent() const {
  return scaleTaken_ && scaleGap_ == minimumGap &&
         std::memcmp(scalePeriod_, &samplePeriod, sizeof scalePeriod_) == 0;
}

void SAWGEngine::TakeScale() {
  scale_ = SAWGEventScale::For(samplePeriod, minimumGap);
  std::memcpy(scalePeriod_, &samplePeriod, sizeof scalePeriod_);
  scaleGap_ = minimumGap;
  scaleTaken_ = true;
}

void SAWGEngine::AddEvent(int32_t channel, const long double &x, const SPulseEventShape &shape) {
  const bool record = OpenRecord();
  if (channel < 0 || std::size_t(channel) >= channels.size()) {
    recordValid_ = false;
    throw CVException("AWGEngine::AddEvent. Channel index is out of range.");
  }
  const SAWGEventScale &scale = Scale();
  // Extended values cost several times what doubles do to load and store, and every edge
  // passes here: the offsets are subtracted only when set (t - (+0) is t, whatever t), and the
  // stretch since the last event is measured in extended precision only when the double
  // estimate cannot tell it apart from the minimum gap.
  const long double xs = IsPositiveZero(timeOffset) ? x : x - timeOffset;
  const bool fromStart = IsPositiveZero(sequenceStartTime);
  const long double T = fromStart ? xs : xs - sequenceStartTime;
  const double xd = double(xs);
  const double Td = fromStart ? xd : double(T);
  long double delta = 0;
  const bool compress =
      !SAWGEventScale::SurelyBelow(xd, lastEventTimeD_, scale.gapBoundBelow) && scale.positive &&
      !((delta = xs - lastEventTime) < scale.gapBound) &&
      delta / samplePeriod > (long double)minimumGap;
  SetLastEventTime(xs, xd);
  const int32_t slot = currentSequence + reservedSequences;
  if (slot < 0) {
    recordValid_ = false;
    throw CVException("AWGEngine::AddEvent. Sequence number is out of range.");
  }
  auto &blocks = SlotFor(slot);
  const std::size_t blocksBefore = blocks.size();
  bool compressed = false;
  const int32_t G = memoryMark;
  auto newBlock = [&](int32_t start, int32_t offset) {
    SAWGPattern_Block b;
    b.start = start;
    b.offset = offset;
    blocks.push_back(b);
  };
  if (blocks.empty()) {
    newBlock(G, 0);
    compressedPoints = 0;
    sequencePoint = 0;
  } else if (blocks.back().length != 0) {
    newBlock(G + sequencePoint + compressedPoints, sequencePoint + compressedPoints);
  }

  // An idle stretch longer than the minimum gap is stored once, as one block unit repeated.
  if (compress) {
    long double points = delta / samplePeriod;
    compressed = true;
    if (blocks.back().start != G + sequencePoint + compressedPoints) {
      FinishBlock(blocks.back());
      const SAWGPattern_Block &last = blocks.back();
      const int32_t end = last.start + last.length;
      newBlock(end, end - G);
      const int32_t before = sequencePoint;
      sequencePoint = end - G - compressedPoints;
      // The closed block was padded with idle samples up to its end: the channels go on from
      // there, and the padding is part of the idle stretch, so later samples keep their time
      // and nothing is written into the repeated unit.
      for (SAWGChannel &c : channels)
        c.position = std::max(c.position, sequencePoint);
      points -= sequencePoint - before;
    }
    const int64_t n = points <= 0 ? 0 : points < (long double)INT32_MAX ? int64_t(points) : INT32_MAX;
    const int64_t k = n / blockUnit;
    const int64_t nk = k * blockUnit;
    SAWGPattern_Block &compressed = blocks.back();
    compressed.length = blockUnit;
    compressed.repeats = int32_t(k);
    // The repeated unit holds idle samples at the compressed block's own place in the arrays.
    for (SAWGChannel &c : channels) {
      FillChannel(c, compressed.offset, int64_t(compressed.offset) + blockUnit);
      c.position += int32_t(nk);
    }
    compressedPoints += int32_t(blockUnit - nk);
    sequencePoint += int32_t(nk);
    newBlock(G + sequencePoint + compressedPoints, sequencePoint + compressedPoints);
  }

  SAWGChannel &c = channels[std::size_t(channel)];
  const int32_t positionBefore = c.position;
  const double dt = scale.period;
  // The shape routines count points in int: an end far beyond any buffer is kept where the
  // count cannot overflow (it is cut at the buffer end anyway).
  const double Tshape = scale.ShapeEnd(Td, T, samplePeriod);
  switch (c.kind) {
  case SAWGChannel::kIQ:
    if (c.I && c.Q)
      SynthesizePulseShapeFloatIQ(c.I.get(), c.Q.get(), c.bufferSize, compressedPoints,
                                  shape.Kind, shape, double(timeOrigin), dt, c.position,
                                  Tshape, c.idleValue);
    break;
  case SAWGChannel::kAnalog:
    if (!c.I)
      break;
    if (shape.Kind == psNoPattern || shape.Kind == psSquare)
      FillFlatStretchFloat(c.I.get(), c.bufferSize, compressedPoints, c.position, Tshape, dt,
                           FlatStretchValue(shape.Kind, shape, c.idleValue));
    else
      SynthesizePulseShapeFloat(c.I.get(), c.bufferSize, compressedPoints, shape.Kind, shape,
                                double(timeOrigin), dt, c.position, Tshape, c.idleValue);
    break;
  default: {
    const long double ep = std::floor(T / samplePeriod + 0.5L);
    int32_t eventPoint = ep > (long double)INT32_MAX ? INT32_MAX : ep < 0 ? 0 : int32_t(ep);
    eventPoint = std::min(eventPoint, markerArraySize - compressedPoints);
    if (c.position < -compressedPoints)
      c.position = -compressedPoints;
    if (shape.Kind == psSquare && markerArray) {
      const bool on = shape.Pars[0] > 0.5;
      for (int64_t i = int64_t(compressedPoints) + c.position;
           i < int64_t(compressedPoints) + eventPoint; ++i) {
        if (i < 0 || i >= markerArraySize)
          continue;
        if (on)
          markerArray[std::size_t(i)] |= c.markerBit;
        else
          markerArray[std::size_t(i)] &= uint8_t(~c.markerBit);
      }
    } else {
      FillChannel(c, int64_t(compressedPoints) + c.position, int64_t(compressedPoints) + eventPoint);
    }
    c.position = eventPoint;
    break;
  }
  }
  sequencePoint = c.position;

  if (int64_t(G) + sequencePoint + compressedPoints + 1 >= c.memoryLimit) {
    recordValid_ = false;
    errorState = 2;
    throw Exception("AWGEngine::AWG memory is exceeded.  GlobalSequenceAWGStart " +
                    std::to_string(G) + " SequenceAWGPoint " + std::to_string(sequencePoint) +
                    " AWGPointCompressed " + std::to_string(compressedPoints) +
                    " Memory available " + std::to_string(c.bufferSize));
  }
  if (record) {
    const bool global = compressed || blocks.size() != blocksBefore;
    Record(channel, global, compressed, positionBefore, false);
  }
}

void SAWGEngine::EndSequence(int32_t n) {
  const int64_t slot = int64_t(n) + reservedSequences;
  if (slot < 0 || slot >= int64_t(sequenceTable.size()))
    throw CVException("SAWGEngine::EndSequence access to not available sequence.");
  auto &blocks = sequenceTable[std::size_t(slot)];
  if (!blocks.empty()) {
    FinishBlock(blocks.back());
    const int32_t old = memoryMark;
    memoryMark = blocks.back().start + blocks.back().length;
    if (sequenceCallback)
      sequenceCallback(*this, 0, old, memoryMark - old);
    if (dump)
      for (std::size_t k = 0; k < blocks.size(); ++k)
        Dump(int32_t(slot), int32_t(k), blocks[k]);
  }
  compressedPoints = 0;
  sequencePoint = 0;
  building_ = false;
}

// ---- the record of the last sequence ----

void SAWGEngine::TakeSetUp(SRecordSetUp &r) const {
  r.arrays.clear();
  r.layout.clear();
  r.samplePeriod = samplePeriod;
  r.blockAlignment = blockAlignment;
  r.blockUnit = blockUnit;
  r.minimumGap = minimumGap;
  r.reservedSequences = reservedSequences;
  r.arrays.reserve(channels.size() * 2);
  r.layout.reserve(channels.size() * 3);
  for (const SAWGChannel &c : channels) {
    r.arrays.push_back(c.I.get());
    r.arrays.push_back(c.Q.get());
    r.layout.push_back(c.kind);
    r.layout.push_back(c.bufferSize);
    r.layout.push_back(c.memoryLimit);
  }
}

bool SAWGEngine::SetUpIsRecorded() const {
  const SRecordSetUp &r = recordSetUp_;
  if (r.samplePeriod != samplePeriod || r.blockAlignment != blockAlignment ||
      r.blockUnit != blockUnit || r.minimumGap != minimumGap ||
      r.reservedSequences != reservedSequences || r.arrays.size() != channels.size() * 2)
    return false;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const SAWGChannel &c = channels[i];
    if (r.arrays[2 * i] != c.I.get() || r.arrays[2 * i + 1] != c.Q.get() ||
        r.layout[3 * i] != c.kind || r.layout[3 * i + 1] != c.bufferSize ||
        r.layout[3 * i + 2] != c.memoryLimit)
      return false;
  }
  return true;
}

bool SAWGEngine::OpenRecord() {
  if (!building_) {
    recordValid_ = false; // a step outside a sequence: the arrays are no sequence's any more
    return false;
  }
  if (!recordOpen_) {
    recordOpen_ = true;
    steps_.clear();
    snapshotCount_ = 0;
    barrier_ = 0;
    rewound_ = false;
    stashCount_ = 0;
    TakeSetUp(recordSetUp_);
    recordValid_ = channels.size() <= std::size_t(INT16_MAX); // a step keeps its channel in 16 bits
  }
  return recordValid_;
}

void SAWGEngine::Snapshot() {
  if (snapshotCount_ == snapshots_.size())
    snapshots_.emplace_back();
  SSnapshot &s = snapshots_[snapshotCount_++];
  s.positions.resize(channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i)
    s.positions[i] = channels[i].position;
  s.blocks.clear();
  const int64_t slot = int64_t(currentSequence) + reservedSequences;
  if (slot >= 0 && slot < int64_t(sequenceTable.size()))
    for (SAWGPattern_Block b : sequenceTable[std::size_t(slot)]) {
      b.start -= memoryMark;
      s.blocks.push_back(b);
    }
  s.timeOrigin = timeOrigin;
  s.timeOffset = timeOffset;
  s.step = steps_.size();
  s.compressedPoints = compressedPoints;
  touched_.assign(channels.size(), 0);
  touchedCount_ = 0;
}

void SAWGEngine::Record(int32_t channel, bool global, bool compressed, int32_t positionBefore,
                        bool timeShifted) {
  if (global || snapshotCount_ == 0)
    Snapshot();
  if (compressed)
    barrier_ = steps_.size() + 1;
  // Samples rendered before a channel went back stay beyond its position until rendered over
  // again, or are written over by later steps: no step of such a record is a clean place to
  // resume from.
  if (channel >= 0 ? channels[std::size_t(channel)].position < positionBefore : timeShifted)
    rewound_ = true;
  int32_t excess = steps_.empty() ? INT32_MIN : steps_.back().excess;
  if (channel >= 0) {
    const int64_t e = int64_t(sequencePoint) + compressedPoints + 1 -
                      channels[std::size_t(channel)].memoryLimit;
    excess = std::max(excess, int32_t(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX)));
  }
  if (channel >= 0 && !global && !touched_[std::size_t(channel)]) {
    touched_[std::size_t(channel)] = 1;
    ++touchedCount_;
  }
  // Written in place, field by field: a step put together aside and copied in as a whole is
  // read back before its parts have left the store queue.
  SStep &s = steps_.emplace_back();
  std::memcpy(s.lastEventTime, &lastEventTime, sizeof s.lastEventTime);
  s.channel = int16_t(channel);
  s.excess = excess;
  // A stepped channel's position is the sequence point (the event's point).
  s.sequencePoint = sequencePoint;
  s.distinct = touchedCount_;
}

bool SAWGEngine::CanResume(std::size_t kept) const {
  if (!building_ || recordOpen_ || !recordValid_ || rewound_ || kept > steps_.size() ||
      barrier_ > kept)
    return false;
  if (int64_t(currentSequence) + reservedSequences < 0)
    return false;
  if (kept == 0)
    return true;
  // The kept steps checked their points against the memory from the old place; here they
  // must fit from the new one.
  const int32_t excess = steps_[kept - 1].excess;
  if (excess == INT32_MAX || (excess > INT32_MIN && int64_t(memoryMark) + excess >= 0))
    return false;
  return SetUpIsRecorded();
}

bool SAWGEngine::Resume(std::size_t kept) {
  if (!CanResume(kept))
    return false;
  if (kept == 0)
    return true; // the first step opens a new record
  const int64_t slot = int64_t(currentSequence) + reservedSequences;
  const SStep &last = steps_[kept - 1];
  const std::size_t snapshot = SnapshotOf(kept - 1);
  const SSnapshot &snap = snapshots_[snapshot];
  // Each channel's position is the one its last kept step left, or the snapshot's.
  seen_.assign(channels.size(), 0);
  int32_t left = last.distinct;
  for (std::size_t j = kept; j-- > snap.step + 1 && left > 0;) {
    const SStep &s = steps_[j];
    if (s.channel < 0 || seen_[std::size_t(s.channel)])
      continue;
    seen_[std::size_t(s.channel)] = 1;
    channels[std::size_t(s.channel)].position = s.sequencePoint;
    --left;
  }
  for (std::size_t i = 0; i < channels.size(); ++i)
    if (!seen_[i])
      channels[i].position = snap.positions[i];
  // Later steps count the channels stepped since the snapshot on from here.
  touched_.swap(seen_);
  touchedCount_ = last.distinct;
  auto &blocks = SlotFor(int32_t(slot));
  blocks = snap.blocks;
  for (SAWGPattern_Block &b : blocks)
    b.start += memoryMark;
  long double time;
  std::memcpy(&time, last.lastEventTime, sizeof last.lastEventTime);
  SetLastEventTime(time);
  sequencePoint = last.sequencePoint;
  compressedPoints = snap.compressedPoints;
  timeOrigin = snap.timeOrigin;
  timeOffset = snap.timeOffset;
  // What a global sequence overwrote since goes back where the kept steps rendered it; the
  // rest is rendered again (the latest stash first, so the oldest samples win).
  for (std::size_t k = stashCount_; k-- > 0;) {
    const SStash &kept = stash_[k];
    SAWGChannel &c = channels[kept.channel];
    const int64_t to = std::min<int64_t>(int64_t(compressedPoints) + c.position, c.bufferSize);
    for (auto [array, saved] : {std::pair{c.I.get(), &kept.I}, std::pair{c.Q.get(), &kept.Q}}) {
      const int64_t n = std::min<int64_t>(to - kept.from, int64_t(saved->size()));
      if (array && n > 0)
        std::copy(saved->begin(), saved->begin() + n, array + kept.from);
    }
  }
  stashCount_ = 0;
  steps_.resize(kept);
  snapshotCount_ = snapshot + 1;
  recordOpen_ = true;
  return true;
}

std::size_t SAWGEngine::SnapshotOf(std::size_t step) const {
  // Snapshots are taken in step order, the first one at the first step.
  const auto end = snapshots_.begin() + std::ptrdiff_t(snapshotCount_);
  const auto after = std::upper_bound(snapshots_.begin(), end, step,
                                      [](std::size_t j, const SSnapshot &s) { return j < s.step; });
  return std::size_t(after - snapshots_.begin()) - 1;
}

const std::vector<SAWGPattern_Block> *SAWGEngine::Blocks(int32_t sequence) const {
  const int64_t slot = int64_t(sequence) + reservedSequences;
  if (slot < 0 || slot >= int64_t(sequenceTable.size()))
    return nullptr;
  return &sequenceTable[std::size_t(slot)];
}

namespace {

// Fixed-point text with a '.' whatever the process locale.
void AppendFixed(std::string &line, double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  line.append(buf, r.ptr);
}

} // namespace

void SAWGEngine::Dump(int32_t slot, int32_t blockIndex, const SAWGPattern_Block &block) {
  const std::string dir = dumpDirectory.empty() ? GetPrivateTempFolder() : dumpDirectory;
  const std::string path =
      dir + "/awgengine" + std::to_string(slot) + "-" + std::to_string(blockIndex) + ".dat";
  // Never follow a planted link; the latest sequence replaces what an earlier run left.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  std::string text, line;
  for (int64_t q = block.offset; q < int64_t(block.offset) + block.length; ++q) {
    line.clear();
    AppendFixed(line, double(q * samplePeriod * 1e6L), 5);
    int r = 0;
    for (const SAWGChannel &c : channels) {
      const bool inside = q >= 0 && q < c.bufferSize;
      if (c.kind == SAWGChannel::kAnalog) {
        line += ' ';
        AppendFixed(line, 0.49 * (inside && c.I ? c.I[std::size_t(q)] : 0.0f) + r, 3);
        ++r;
      } else if (c.kind == SAWGChannel::kIQ) {
        line += ' ';
        AppendFixed(line, 0.49 * (inside && c.I ? c.I[std::size_t(q)] : 0.0f) + r, 3);
        line += ' ';
        AppendFixed(line, 0.49 * (inside && c.Q ? c.Q[std::size_t(q)] : 0.0f) + r + 1, 3);
        r += 2;
      } else {
        const bool set = markerArray && q >= 0 && q < markerArraySize &&
                         (markerArray[std::size_t(q)] & c.markerBit);
        line += ' ';
        AppendFixed(line, set ? r + 0.49 : double(r), 2);
        ++r;
      }
    }
    line += '\n';
    text += line;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      break;
    done += std::size_t(n);
  }
  ::close(fd);
}
