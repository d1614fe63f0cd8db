// The spectrometer's sequence building: pulse commands placed as channel events, the special
// events of the pulse program, and the check, merge and programming of a finished sequence
// into the devices' outputs.
#include "core/CVException.h"
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "devices/DeviceClock.h"
#include "devices/SequencePoster.h"
#include "devices/Spectrometer.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <mutex>

namespace {
constexpr const char *kSender = "Spectrometer";
// The sender as the mail box's filter takes it, made once rather than for every command placed.
const std::string &SenderName() {
  static const std::string name = kSender;
  return name;
}
// Width of a flexible pulse whose channel has no length of its own.
constexpr long double kFlexWidth = 1e-9L;
// Duty cycles of sequences other than the first of a shot group are measured against this.
constexpr long double kNoRepetition = 1e12L;

bool IsActive(const SDevice *d) { return d && d->GetStatus() > 3; }

struct EarlierEvent {
  bool operator()(const SChannelEvent &a, const SChannelEvent &b) const { return a.Time < b.Time; }
};

// Keys compare in the order of the times, but as doubles: loading an extended value is slow,
// and the merge loads every time once per pass.
using SMergeKey = SEventTimeKey;

struct EarlierKey {
  bool operator()(const SMergeKey &a, const SMergeKey &b) const {
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
  }
};

// The keys of the events; false when a time does not split exactly (not a finite double, or a
// remainder too small for one), and the events are then merged by their times themselves.
bool MakeMergeKeys(const std::vector<SChannelEvent> &events, std::vector<SMergeKey> &keys) {
  if (events.size() > std::numeric_limits<uint32_t>::max())
    return false;
  keys.resize(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const long double t = events[i].Time;
    const double hi = static_cast<double>(t);
    if (!std::isfinite(hi))
      return false;
    const long double rest = t - hi; // exact: hi is t rounded
    const double lo = static_cast<double>(rest);
    if (static_cast<long double>(lo) != rest)
      return false;
    keys[i] = SMergeKey{hi, lo, static_cast<uint32_t>(i)};
  }
  return true;
}

// Merges the sorted runs [fa, ra) and [fb, rb) into `out` from both ends at once, so that two
// independent chains of comparisons run side by side. Equal items keep the first run's first.
template <class T, class Less>
void MergeBothEnds(const T *fa, const T *ra, const T *fb, const T *rb, T *out, Less less) {
  const std::size_t n = static_cast<std::size_t>(ra - fa) + static_cast<std::size_t>(rb - fb);
  T *front = out, *back = out + n;
  for (std::size_t k = n / 2; k > 0; --k) {
    // The front takes the smaller head, the back the larger tail (the second run's on ties).
    // Neither passes what the other took: both stop at the middle.
    const bool second = fb != rb && (fa == ra || less(*fb, *fa));
    *front++ = second ? *fb : *fa;
    fb += second;
    fa += !second;
    const bool first = ra != fa && (rb == fb || less(*(rb - 1), *(ra - 1)));
    *--back = first ? *(ra - 1) : *(rb - 1);
    ra -= first;
    rb -= !first;
  }
  if (n & 1) {
    const bool second = fb != rb && (fa == ra || less(*fb, *fa));
    *front = second ? *fb : *fa;
  }
}

// Merges consecutive sorted runs (their starts in `runs`) into one list in order; equal items
// keep the order of the runs, as one stable sort of the whole list would. Adjacent runs are
// merged pairwise, back and forth between the list and `scratch`, whose storage is kept for
// the next sequence.
template <class T, class Less>
void MergeRuns(std::vector<T> &items, std::vector<std::size_t> &runs, std::vector<T> &scratch,
               Less less) {
  runs.push_back(items.size());
  if (runs.size() <= 2)
    return;
  scratch.resize(items.size());
  std::vector<T> *from = &items, *to = &scratch;
  while (runs.size() > 2) {
    std::size_t kept = 0; // runs of the next pass, written over the front of `runs`
    std::size_t i = 0;
    for (; i + 2 < runs.size(); i += 2) {
      const T *base = from->data();
      MergeBothEnds(base + runs[i], base + runs[i + 1], base + runs[i + 1], base + runs[i + 2],
                    to->data() + runs[i], less);
      runs[kept++] = runs[i];
    }
    if (i + 1 < runs.size()) { // an odd run left over
      std::copy(from->data() + runs[i], from->data() + runs[i + 1], to->data() + runs[i]);
      runs[kept++] = runs[i];
    }
    runs[kept++] = items.size();
    runs.resize(kept);
    std::swap(from, to);
  }
  if (from != &items)
    items.swap(scratch);
}

template <class F> void ForEachChannel(std::vector<SPulseCommand> &commands, F &&f) {
  for (auto &command : commands)
    for (auto &pattern : command.Patterns)
      for (auto &channel : pattern.Channels)
        f(channel);
}
} // namespace

// ---- placing pulse commands ----

bool SSpectrometer::AddPulseCommand(int32_t sequence, int32_t command, long double start,
                                    long double length, const int32_t *states,
                                    int32_t stateCount) {
  std::lock_guard<TCriticalSection> guard(PulseCS);
  if (command < 0 || command >= static_cast<int32_t>(Commands.size())) {
    GetMailBox()->Post(kSender, mlError, "Incorrect pulse command %d.", command);
    return false;
  }
  const SPulseCommand &c = Commands[static_cast<std::size_t>(command)];
  if (!c.Shadow.empty()) {
    const std::vector<const SPulseCommand *> chain = ShadowChain(c.Name);
    // The chain stops at a missing command or where it would come back: only the latter
    // leaves a base named by an existing command.
    const SPulseCommand &innermost = chain.empty() ? c : *chain.front();
    if (!innermost.Shadow.empty() && CommandIndex(innermost.Shadow) != 255) {
      GetMailBox()->Post(kSender, mlError,
                         "Pulse command '%s': its base commands lead back to themselves.",
                         c.Name.c_str());
      return false;
    }
    for (const SPulseCommand *base : chain)
      if (!PlaceCommand(sequence, *base, start, length, states, stateCount))
        return false;
  }
  return PlaceCommand(sequence, c, start, length, states, stateCount);
}

bool SSpectrometer::PlaceCommand(int32_t sequence, const SPulseCommand &command,
                                 long double start, long double length, const int32_t *states,
                                 int32_t stateCount) {
  SMailBox *mb = GetMailBox();
  if (mb->PassesFilter(SenderName(), mlEcho))
    mb->Post(kSender, mlEcho, "%s, (%d) %gns, at %gns", command.Name.c_str(), stateCount,
             static_cast<double>(length * 1e9L), static_cast<double>(start * 1e9L));
  // Patterns are reached through the command's own vector so shapes can be taken by address.
  SPulseCommand &cmd = const_cast<SPulseCommand &>(command);
  for (std::size_t j = 0; j < cmd.Patterns.size(); ++j) {
    SPattern &pattern = cmd.Patterns[j];
    if (pattern.PatternType == ptDisabled)
      continue;
    long double t = start, L = length;
    if (pattern.Movable) {
      t += pattern.Offset;
      L += pattern.Tail;
    }
    const int32_t s = static_cast<int32_t>(j) < stateCount && states
                          ? states[j]
                          : pattern.DefaultState;
    auto refuse = [&] {
      mb->Post(kSender, mlError, "state %d does not exist in command '%s', pattern '%s'", s,
               command.Name.c_str(), pattern.Name.c_str());
      return false;
    };
    if (s < 0)
      return refuse();
    const SPulseEventShape *shape = nullptr;
    if (pattern.PatternType == ptShape) {
      if (static_cast<std::size_t>(s) >= pattern.ShapeStates.size())
        return refuse();
      shape = pattern.GetShape(s, -1);
    }
    for (std::size_t k = 0; k < pattern.Channels.size(); ++k) {
      SVirtChannel &own = pattern.Channels[k];
      SVirtChannel *target = (own.Flags & 0x20) ? own.LinkedChannel : &own;
      if (!target)
        break;
      bool on = false;
      if (pattern.PatternType == ptBitwise) {
        on = k < 31 && ((static_cast<uint32_t>(s) >> k) & 1u) != 0;
      } else if (pattern.PatternType == ptShape) {
        on = !target->States.empty() && target->States[0];
      } else if (static_cast<uint32_t>(s) < pattern.StateCount) {
        on = static_cast<std::size_t>(s) < target->States.size() &&
             target->States[static_cast<std::size_t>(s)];
      } else if (!pattern.HasNoStates()) { // only a state beyond the table asks
        return refuse();
      }
      const long double lead = target->Length;
      switch (target->Kind) {
      case ckPotential:
        target->AddEvent(t, sequence, on ? sbUp : sbDown, true);
        target->AddEvent(t + L, sequence, sbDontCare, false);
        break;
      case ckUp:
        if (!on)
          break;
        if (lead != 0)
          target->AddPulse(t, t + lead, sequence);
        else
          target->AddEvent(t, sequence, sbUp, true);
        break;
      case ckDown:
        if (!on)
          break;
        if (lead != 0)
          target->AddPulse(t - lead, t, sequence);
        else
          target->AddEvent(t, sequence, sbDown, true);
        break;
      case ckUpDown:
        if (!on)
          break;
        if (target->UpDownLevel)
          target->AddEvent(t, sequence, sbUp, true);
        else if (lead == 0)
          target->AddEvent(t, sequence, sbDown, true);
        target->UpDownLevel = !target->UpDownLevel;
        break;
      case ckFlexUp:
        if (!on)
          break;
        target->AddEvent(t, sequence, sbUp, true);
        target->AddEvent(t + (lead > 0 ? lead : kFlexWidth), sequence, sbFlexEnd, false);
        break;
      case ckSpace:
        target->AddEvent(t + L, sequence, sbNoChange, true);
        break;
      default:
        if (!on)
          break;
        if (shape)
          target->AddShapedPulse(t, t + L, sequence, shape);
        else
          target->AddPulse(t, t + L, sequence);
        break;
      }
    }
  }
  return true;
}

// ---- sequence services ----

void SSpectrometer::BeginSequence(int32_t sequence, int32_t index, bool programChanged) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d) && d->TestCommandMask(cpPulseOutputs)) {
      SDeviceClock::SCommand clock;
      d->SetOutputMode(sequence, static_cast<uint32_t>(index), programChanged);
    }
  if (sequence == -1000)
    return;
  std::lock_guard<TCriticalSection> guard(PulseCS);
  if (programChanged)
    ForEachChannel(Commands, [](SVirtChannel &c) { c.Reset(); });
  ChannelEvents.clear();
}

void SSpectrometer::ResetPatterns() {
  std::lock_guard<TCriticalSection> guard(PulseCS);
  for (auto &command : Commands)
    command.ResetShapeStates();
}

void SSpectrometer::AddSequenceEvent(int32_t code, long double time, double value) {
  // The value travels in the state word's low 31 bits, marked special by bit 31.
  const int32_t v = value >= 0x7fffffff ? 0x7fffffff
                    : value <= -0x7fffffff ? -0x7fffffff
                    : value != value       ? 0
                                           : static_cast<int32_t>(value);
  const uint32_t word = (static_cast<uint32_t>(v) & 0x7fffffffu) | ceSpecial;
  std::lock_guard<TCriticalSection> guard(PulseCS);
  ChannelEvents.emplace_back(time, static_cast<int32_t>(word), code, nullptr);
}

void SSpectrometer::ShiftEvents(long double offset) {
  std::lock_guard<TCriticalSection> guard(PulseCS);
  ForEachChannel(Commands, [&](SVirtChannel &c) { c.ShiftEvents(offset); });
  for (auto &e : ChannelEvents)
    e.Time += offset;
}

long double SSpectrometer::SequenceSpan() {
  std::lock_guard<TCriticalSection> guard(PulseCS);
  bool any = false;
  long double first = 0, last = 0;
  ForEachChannel(Commands, [&](SVirtChannel &c) {
    // The first and last events in the order they were added (0 for a channel without any).
    const long double a = c.Events.empty() ? 0 : c.Events.front().Time;
    const long double b = c.Events.empty() ? 0 : c.Events.back().Time;
    if (!any) {
      first = a;
      last = b;
      any = true;
    } else {
      first = std::min(first, a);
      last = std::max(last, b);
    }
  });
  if (!any)
    return 0;
  if (first != 0)
    ShiftEvents(-first);
  return last - first;
}

// ---- check, merge and programming ----

void SSpectrometer::PostSequence(SSequenceOutbox &outbox, int32_t type,
                                 const std::vector<SChannelEvent> &events,
                                 const std::string &text, int32_t mask) {
  if (!poster_.load())
    return;
  auto message = std::make_unique<STCPIPSerialBlock>(type);
  WriteSequenceBlock(*message, events, text);
  message->Finalize();
  outbox.emplace_back(std::move(message), mask);
}

void SSpectrometer::CheckSequences(int32_t sequence, int32_t index, bool programChanged,
                                   bool last, SCounterEvent *counter) {
  // The messages are built under the pulse lock and posted after it.
  SSequenceOutbox outbox;
  std::size_t programmedFrom = SIZE_MAX; // first event the devices were sent, when they were
  const std::string failure = !programChanged ? std::string() : [&]() -> std::string {
    std::lock_guard<TCriticalSection> guard(PulseCS);
    if (reportMode_ == 1 && index == 0) {
      std::vector<SChannelEvent> raw;
      ForEachChannel(Commands, [&](SVirtChannel &c) {
        if (!(c.Flags & 0x10))
          raw.insert(raw.end(), c.Events.begin(), c.Events.end());
      });
      std::stable_sort(raw.begin(), raw.end(), EarlierEvent());
      PostSequence(outbox, tcpSequenceInfo, raw, std::string(), 0x10000);
    }
    bool valid = true;
    std::string errors;
    auto fail = [&](const std::string &text) {
      if (!errors.empty())
        errors += '\n';
      errors += text;
      valid = false;
    };
    ForEachChannel(Commands, [&](SVirtChannel &c) {
      c.SortEvents();
      switch (c.Kind) {
      case ckExact:
        if (!c.CheckSequence())
          fail("Channel " + c.Name +
               ": Sequence of events failure. The possible reason is an overlap of pulses.");
        break;
      case ckConnect:
        if (!c.CompileConnect())
          fail("Channel " + c.Name + ": Sequence of events failure.");
        break;
      case ckPotential:
        if (!c.CheckPotentialSequence())
          fail(c.Name + ": Overlap of potential pulses.");
        break;
      default: break;
      }
    });
    ForEachChannel(Commands, [&](SVirtChannel &c) {
      if ((c.Flags & 0x10) && c.LinkedChannel)
        c.ApplyBlanking(*c.LinkedChannel);
    });
    std::vector<SVirtChannel *> collected;
    ForEachChannel(Commands, [&](SVirtChannel &c) {
      if (!(c.Flags & 0xf0) && !c.Events.empty())
        collected.push_back(&c);
    });
    bool reported = false;
    const long double rep = index == 0 ? repTime_ : kNoRepetition;
    for (SVirtChannel *c : collected) {
      // A repetition time of 0 sets no limit on the duty cycle.
      if (!c->MeasureDutyCycle(rep > 0 ? rep : kNoRepetition)) {
        if (c->LengthExceeded())
          c->MarkTooLong();
        if (!reported) {
          errors += errors.empty() ? "" : "\n";
          errors += "Sequence validation failed. ";
          reported = true;
        }
        errors += c->CheckLimits();
        valid = false;
      }
      c->ResetEventCursor();
      c->ResetPulseCursor();
      c->List(false, false);
    }
    // One stable sort of the channels' events followed by the sorted special events orders
    // the same as sorting the channels' events and then again with the special ones.
    merged_.clear();
    std::vector<std::size_t> &runs = mergeRuns_; // starts of the sorted runs, one per channel
    runs.clear();
    for (SVirtChannel *c : collected) {
      runs.push_back(merged_.size());
      merged_.insert(merged_.end(), c->Events.begin(), c->Events.end());
    }
    if (!ChannelEvents.empty()) {
      std::stable_sort(ChannelEvents.begin(), ChannelEvents.end(), EarlierEvent());
      if (collected.empty()) {
        GetMailBox()->Post(kSender, mlWarning,
                           "%d sequence event(s) dropped: no channel of the sequence carries "
                           "them.",
                           static_cast<int>(ChannelEvents.size()));
      } else {
        runs.push_back(merged_.size());
        for (SChannelEvent e : ChannelEvents) {
          e.Channel = collected.front();
          merged_.push_back(e);
        }
      }
    }
    if (runs.size() > 1 && MakeMergeKeys(merged_, mergeKeys_)) {
      MergeRuns(mergeKeys_, runs, mergeKeyScratch_, EarlierKey());
      mergeScratch_.resize(merged_.size());
      for (std::size_t i = 0; i < mergeKeys_.size(); ++i)
        mergeScratch_[i] = merged_[mergeKeys_[i].index];
      merged_.swap(mergeScratch_);
    } else {
      MergeRuns(merged_, runs, mergeScratch_, EarlierEvent());
    }
    // A flexible end falls at the next real edge after it, or stays where it is.
    for (std::size_t i = 0; i < merged_.size(); ++i) {
      SChannelEvent &e = merged_[i];
      if ((static_cast<uint32_t>(e.State) & ceSpecial) || e.StateOf() != sbFlexEnd)
        continue;
      for (std::size_t j = i + 1; j < merged_.size(); ++j) {
        const SChannelEvent &n = merged_[j];
        const int32_t s = (static_cast<uint32_t>(n.State) & ceSpecial) ? -1 : n.StateOf();
        if (s != sbFlexEnd && s != sbNoChange) {
          e.Time = n.Time;
          break;
        }
      }
      e.State = static_cast<int32_t>((static_cast<uint32_t>(e.State) & ~ceStateMask) | sbDown);
    }
    if (!valid) {
      PostSequence(outbox, tcpSequenceErrorInfo, merged_, errors, 0xFFFF);
      return errors;
    }
    // The devices that take part, looked up once: null for one that is absent, inactive or
    // not in sequences.
    std::vector<SDevice *> &programmable = programmable_;
    programmable.assign(static_cast<std::size_t>(SSpecImage::GetDeviceCount()), nullptr);
    for (std::size_t i = 0; i < programmable.size(); ++i) {
      SDevice *d = GetDevice(static_cast<int32_t>(i));
      programmable[i] = IsActive(d) && d->TestCommandMask(cpPulseOutputs) ? d : nullptr;
    }
    const std::size_t resumed = ResumeDevicePrograms(sequence, collected);
    for (std::size_t i = resumed; i < merged_.size(); ++i) {
      const SChannelEvent &e = merged_[i];
      sent_.eventCalls.push_back(static_cast<uint32_t>(sent_.calls.size()));
      SVirtChannel *c = e.Channel;
      if (!c)
        continue;
      const bool special = (static_cast<uint32_t>(e.State) & ceSpecial) != 0;
      int32_t state = special ? e.State : e.StateOf();
      if (!special && c->Polarity() && (state == sbUp || state == sbDown))
        state = state == sbUp ? sbDown : sbUp;
      bool placed = c->HardChannels.empty(); // a channel without outputs programs nothing
      for (const SPulse &binding : c->HardChannels) {
        SDevice *d = static_cast<uint32_t>(binding.DeviceIndex) < programmable.size()
                         ? programmable[static_cast<std::size_t>(binding.DeviceIndex)]
                         : nullptr;
        if (!d) {
          placed = true; // left out for this channel
          break;
        }
        int32_t r = 0;
        {
          SDeviceClock::SCommand clock; // the device's own programming
          r = d->ProgramOutputs(e.Tag, binding.OutputIndex, e.Time, state, e.Shape);
        }
        const auto called = static_cast<uint32_t>(binding.DeviceIndex);
        sent_.calls.push_back(called);
        if (sent_.onlyDevice != static_cast<int32_t>(called))
          sent_.onlyDevice = sent_.onlyDevice == -1 ? static_cast<int32_t>(called) : -2;
        if (r == 1) {
          placed = true;
          break;
        }
        if (r < 0)
          break;
      }
      if (!placed) {
        const std::string text = "EndOfProgram: " + c->Name + ": Error during pulse creation.";
        PostSequence(outbox, tcpSequenceErrorInfo, merged_, text, 0xFFFF);
        return text;
      }
    }
    if (reportMode_ == 2 && index == 0)
      PostSequence(outbox, tcpSequenceInfo, merged_, std::string(), 0x10000);
    programmedFrom = resumed;
    return std::string();
  }();
  if (SSequencePoster *poster = poster_.load())
    for (auto &[message, mask] : outbox)
      poster->Post(message.release(), mask);
  if (!failure.empty())
    throw CVException(failure);
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); d && d->TestCommandMask(cpPulseOutputs)) {
      SDeviceClock::SCommand clock;
      d->SendProgram(sequence, index, counter, last);
    }
  if (programmedFrom != SIZE_MAX) {
    std::lock_guard<TCriticalSection> guard(PulseCS);
    RecordSentProgram(sequence, programmedFrom);
  }
}

// ---- resumed programming ----

namespace {
// Whether a device takes the two events alike; shaped events are never taken as alike (a
// shape may have changed behind its pointer).
bool SameSentEvent(const SChannelEvent &a, const SChannelEvent &b) {
  return a.Time == b.Time && a.State == b.State && a.Tag == b.Tag && a.Channel == b.Channel &&
         !a.Shape && !b.Shape;
}
} // namespace

std::size_t SSpectrometer::ResumeDevicePrograms(int32_t sequence,
                                                const std::vector<SVirtChannel *> &collected) {
  routing_.clear();
  for (const SVirtChannel *c : collected) {
    routing_.push_back(reinterpret_cast<intptr_t>(c));
    routing_.push_back(c->Polarity());
    routing_.push_back(static_cast<intptr_t>(c->HardChannels.size()));
    for (const SPulse &b : c->HardChannels) {
      routing_.push_back(b.DeviceIndex);
      routing_.push_back(b.OutputIndex);
    }
  }
  SSentProgram &sent = sent_;
  std::size_t kept = 0;
  if (sent.valid && sent.sequence == sequence && sent.devices == programmable_ &&
      sent.routing == routing_) {
    const std::size_t n = std::min(merged_.size(), sent.events.size());
    while (kept < n && SameSentEvent(merged_[kept], sent.events[kept]))
      ++kept;
  }
  auto callsBefore = [&](std::size_t k) {
    return k < sent.eventCalls.size() ? std::size_t(sent.eventCalls[k]) : sent.calls.size();
  };
  if (kept > 0) {
    // Each device the kept events reached takes up its share, or none does.
    const std::size_t end = callsBefore(kept);
    deviceCalls_.assign(programmable_.size(), 0);
    if (sent.onlyDevice >= 0) {
      if (static_cast<std::size_t>(sent.onlyDevice) < deviceCalls_.size())
        deviceCalls_[static_cast<std::size_t>(sent.onlyDevice)] = end;
    } else {
      for (std::size_t j = 0; j < end; ++j)
        if (sent.calls[j] < deviceCalls_.size())
          ++deviceCalls_[sent.calls[j]];
    }
    bool able = true;
    for (std::size_t i = 0; i < deviceCalls_.size() && able; ++i)
      if (deviceCalls_[i] > 0) {
        SDevice *d = programmable_[i];
        SDeviceClock::SCommand clock;
        able = d && i < sent.serials.size() && d->GetProgramSerial() == sent.serials[i] &&
               d->CanResumeOutputs(deviceCalls_[i]);
      }
    for (std::size_t i = 0; i < deviceCalls_.size() && able; ++i)
      if (deviceCalls_[i] > 0) {
        SDeviceClock::SCommand clock;
        if (!programmable_[i]->ResumeOutputs(deviceCalls_[i]))
          throw CVException("Spectrometer: a device refused to resume its program.");
      }
    if (!able)
      kept = 0;
  }
  sent.valid = false;
  sent.calls.resize(callsBefore(kept));
  sent.eventCalls.resize(kept);
  sent.events.resize(kept);
  if (kept == 0)
    sent.onlyDevice = -1;
  return kept;
}

void SSpectrometer::RecordSentProgram(int32_t sequence, std::size_t from) {
  SSentProgram &sent = sent_;
  sent.events.resize(from);
  sent.events.insert(sent.events.end(), merged_.begin() + static_cast<std::ptrdiff_t>(from),
                     merged_.end());
  sent.routing.swap(routing_);
  sent.devices = programmable_;
  sent.serials.assign(programmable_.size(), 0);
  for (std::size_t i = 0; i < programmable_.size(); ++i)
    if (programmable_[i])
      sent.serials[i] = programmable_[i]->GetProgramSerial();
  sent.sequence = sequence;
  sent.valid = true;
}
