// The pulse channel model: hard-channel addresses (SPulse), channel events (SChannelEvent) and
// the virtual channels (SVirtChannel) pulses are placed on, with their sequence checks,
// listings, transfer items and text commands.
#pragma once
#include "console/FunctionArgument.h"
#include "console/RValue.h"
#include "core/SerialBlock.h"
#include "ppl/PulseShape.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class SVirtChannel;

// Channel kinds.
enum : int32_t {
  ckExact = 0,
  ckConnect = 1,
  ckPotential = 2,
  ckUp = 3,
  ckDown = 4,
  ckUpDown = 5,
  ckFlexUp = 6,
  ckSpace = 7,
  ckKindCount = 8,
};

// Event states: the low 24 bits of an event's state word.
enum : int32_t {
  sbNoChange = 0,
  sbUp = 1,
  sbDown = 2,
  sbDontCare = 3,
  sbFlexEnd = 4, // end of a flexible high level: the level may fall here at the latest
};

// Bits of the state word above the state.
inline constexpr uint32_t ceStateMask = 0x00FFFFFF;
inline constexpr uint32_t ceTooLong = 0x02000000;   // pulse longer than the channel's maximum
inline constexpr uint32_t ceSeqError = 0x04000000;  // sequence error at this event
inline constexpr uint32_t ceErrorMarks = 0x7F000000;
inline constexpr uint32_t ceSpecial = 0x80000000;   // special event; value in bits 0-30

// Change-mask bits used by the channel, pattern, command and configuration readers.
inline constexpr int32_t cmReadError = 0x2;
inline constexpr int32_t cmTiming = 0x10;
inline constexpr int32_t cmStructure = 0x20;
inline constexpr int32_t cmSource = 0x40;
inline constexpr int32_t cmChanged = 0x10000;
inline constexpr int32_t cmMovable = 0x20000;
inline constexpr int32_t cmMovableTiming = 0x40000;
inline constexpr int32_t cmTimeBase = 0x80000;

class SChannelEvent {
public:
  long double Time = 0; // seconds from the start of the sequence
  int32_t State = 0;    // state word
  int32_t Tag = 0;      // 0 program pulses, -1 reptime, -2/-3 end/begin of run, -2000.. special
  SVirtChannel *Channel = nullptr;          // owner; none for special events
  const SPulseEventShape *Shape = nullptr;  // shape of a shaped pulse's start event

  SChannelEvent() = default;
  SChannelEvent(long double time, int32_t state, int32_t tag, SVirtChannel *channel,
                const SPulseEventShape *shape = nullptr)
      : Time(time), State(state), Tag(tag), Channel(channel), Shape(shape) {}

  int32_t StateOf() const { return static_cast<int32_t>(static_cast<uint32_t>(State) & ceStateMask); }
  bool HasError() const { return (static_cast<uint32_t>(State) & ceErrorMarks) != 0; }
  void Mark(uint32_t bits) { State = static_cast<int32_t>(static_cast<uint32_t>(State) | bits); }

  // Items 0 time (extended), 1 state word, 2 tag.
  void WriteSerialBlock(SSerialBlock &block) const;
  // False when an item is too short (what was read before stays).
  bool ReadSerialBlock(SSerialBlock &block);
};

// One hard channel: a device output addressed as "output@device".
class SPulse {
public:
  int32_t DeviceIndex = -1;
  int32_t OutputIndex = -1;
  std::string Address;
  uint8_t Split = 1; // 0 once the address was split at "@"
  std::string DeviceName = "?";
  std::string OutputName = "?";
  int32_t ReadMask = 0; // 1 read, 2 read error

  SPulse() = default;
  ~SPulse() = default;
  // Stores the text, unresolves, and takes output and device name from "output@device".
  void SetAddress(const std::string &text);
  bool IsResolved() const { return DeviceIndex != -1 && OutputIndex != -1; }
  // Items 0 device name, 1 output name, 2 device index, 3 output index, 4 split flag.
  void WriteSerialBlock(SSerialBlock &block) const;
  // Returns the read mask (1, or 2 when an item was too short).
  int32_t ReadSerialBlock(SSerialBlock &block);
};

class SVirtChannel {
public:
  static constexpr int kItemCount = 19;

  std::vector<SChannelEvent> Events;
  std::vector<bool> States; // one bit per pattern state
  std::vector<SPulse> HardChannels;
  SVirtChannel *LinkedChannel = nullptr; // protect channels: the channel named by the text
  int EventCursor = 0;
  int PulseCursor = 0;
  int32_t Kind = ckExact;
  std::string Name; // number "@" pattern "@" command
  std::string HardChannelText;
  long double Lead = 0;
  long double Trail = 0;
  long double ConnectSpace = 0;
  long double Length = 0;
  double DutyCycleLimit = 100; // %
  double MeasuredDutyCycle = 0;
  long double MaxLength = 1;
  long double MeasuredLongest = 0;
  bool UpDownLevel = true;
  int32_t Flags = 0; // bit 0 polarity; 0xf0 protect: 0x10 blank linked, 0x20 send to linked
  int32_t CheckFlags = 0; // bit 0 duty cycle exceeded, bit 1 maximum length exceeded
  bool Ok = true;
  bool Resolved = false;
  int32_t ChangedMask = 0;
  int32_t ChangeFlags[kItemCount] = {};

  SVirtChannel() = default;
  // Copies every member; events that belonged to the source belong to the copy.
  SVirtChannel(const SVirtChannel &o);
  SVirtChannel(SVirtChannel &&o) noexcept;
  SVirtChannel &operator=(const SVirtChannel &o);
  SVirtChannel &operator=(SVirtChannel &&o) noexcept;
  virtual ~SVirtChannel() = default;

  bool IsProtect() const { return (Flags & 0xf0) != 0; }
  bool Polarity() const { return (Flags & 1) != 0; }

  void SetHardChannels(const std::string &text);
  void SetStateCount(int n);
  void SetResolved(bool flag);

  // Inline: the interpreter places every pulse through these, and its times are extended
  // precision values that a call would pass through memory.
  void AddPulse(long double start, long double end, int32_t tag) {
    AddShapedPulse(start, end, tag, nullptr);
  }
  void AddShapedPulse(long double start, long double end, int32_t tag,
                      const SPulseEventShape *shape) {
    start += Lead;
    end += Trail;
    if (std::fabs(end - start) < 1e-12L)
      return;
    if (end < start) {
      ReportEndBeforeBegin();
      return;
    }
    Events.emplace_back(start, sbUp, tag, this, shape);
    Events.emplace_back(end, sbDown, tag, this, nullptr);
  }
  void AddEvent(long double time, int32_t tag, int32_t state, bool isStart) {
    Events.emplace_back(time + (isStart ? Lead : Trail), state, tag, this, nullptr);
  }
  void Reset();
  void ShiftEvents(long double offset);
  // Stable sort by time (once per sequence, before the checks); true when the order changed.
  bool SortEvents();

  void ResetEventCursor() { EventCursor = 0; }
  void ResetPulseCursor() { PulseCursor = 0; }
  void NextPulse() { ++PulseCursor; }
  // The hard channel under the cursor when it is resolved, else none.
  SPulse *CurrentPulse();

  // Sequence operations (events sorted by time); false marks the failing event.
  bool CheckSequence();
  // CheckSequence from event `from` on, given the level the events before it leave.
  bool CheckSequenceFrom(std::size_t from, bool high);
  bool CompileConnect();
  bool CheckPotentialSequence();
  bool ApplyBlanking(SVirtChannel &linked);
  bool MeasureDutyCycle(long double repetitionTime);
  // What the duty-cycle measurement has gathered before an event.
  struct SDutyState {
    long double sum = 0;
    long double longest = 0;
    long double up = 0;
    bool high = false;
  };
  // Every kDutyStride-th event's state is kept for a measurement resumed there.
  static constexpr std::size_t kDutyStride = 8;
  // MeasureDutyCycle over events [from, end) from the state before `from`. `kept`, when given,
  // receives the state before event i at i / kDutyStride for every such i from `from` on (the
  // entries before stay), `end` the state after the last event.
  bool MeasureDutyCycleFrom(long double repetitionTime, std::size_t from,
                            const SDutyState &state, std::vector<SDutyState> *kept,
                            SDutyState *end);
  void MarkTooLong();
  bool LengthExceeded() const { return MaxLength < MeasuredLongest; }
  bool DutyExceeded() const { return MeasuredDutyCycle > DutyCycleLimit; }
  std::string CheckLimits();
  // Three log lines at level 0, only when the log passes them.
  void List(bool markEvent, bool markPulse) const;

  void WriteSerialBlock(SSerialBlock &block, bool onlyChanged) const;
  int32_t ReadSerialBlock(SSerialBlock &block);
  void ClearChanged();

  virtual consoleparserspc::SRValue DoCommand(std::string path,
                                              consoleparserspc::CNFunctionArguments &args,
                                              std::ostream &out);

  // Reports of a pulse ending before it begins made on this thread so far.
  static uint64_t EndBeforeBeginReports();

private:
  void Adopt(const SVirtChannel *from);
  static void ReportEndBeforeBegin();
};

// The events grouped by channel (in order of first appearance) with the given text.
void WriteSequenceBlock(SSerialBlock &block, const std::vector<SChannelEvent> &events,
                        const std::string &text);
// Recreates the channels and their events; false when the block was malformed.
bool ReadSequenceBlock(SSerialBlock &block, std::vector<SVirtChannel> &channels,
                       std::string &text);

// Display order: command name, then pattern name, then channel number.
bool CompareChannelNames(const SVirtChannel &a, const SVirtChannel &b);
bool CompareChannelNames(const SVirtChannel *a, const SVirtChannel *b);

// "exact" .. "space"; "unknown" for other kinds.
std::string ChannelKindName(int32_t kind);
std::string ChannelKindNameOf(const SVirtChannel &channel);
// "No change", "Up", "Dn", "DontCare"; sbFlexEnd lists as "No change".
std::string EventStateText(int32_t state);
