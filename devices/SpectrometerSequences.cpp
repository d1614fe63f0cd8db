// The spectrometer's sequence building: pulse commands placed as channel events, the special
// events of the pulse program, and the check, merge and programming of a finished sequence
// into the devices' outputs.
#include "core/CVException.h"
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "devices/DeviceClock.h"
#include "devices/SequenceMerge.h"
#include "devices/SequencePoster.h"
#include "devices/Spectrometer.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <mutex>

using namespace sequencemerge;

namespace {
constexpr const char *kSender = "Spectrometer";
// The sender as the mail box's filter takes it, made once rather than for every command placed.
const std::string &SenderName() {
  static const std::string name = kSender;
  return name;
}
// Width of a flexible pulse whose channel has no length of its own.
constexpr long double kFlexWidth = 1e-9L;

bool IsActive(const SDevice *d) { return d && d->GetStatus() > 3; }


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
  if (ReplayPlacement(sequence, command, start, length, states, stateCount))
    return true; // its events are the last sequence's
  const uint64_t reports = SVirtChannel::EndBeforeBeginReports();
  const bool placed = PlacePulseCommand(sequence, command, start, length, states, stateCount);
  if (placed && reports == SVirtChannel::EndBeforeBeginReports())
    RecordPlacement(sequence, command, start, length, states, stateCount);
  else
    placements_.valid = false; // a refusal or a report: never taken up silently
  return placed;
}

bool SSpectrometer::PlacePulseCommand(int32_t sequence, int32_t command, long double start,
                                      long double length, const int32_t *states,
                                      int32_t stateCount) {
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
    BeginPlacements(); // the channels start empty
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
  SettlePlacements();
  if (offset != 0) { // no event is where it was placed
    placements_.valid = false;
    check_.valid = false;
  }
  ForEachChannel(Commands, [&](SVirtChannel &c) { c.ShiftEvents(offset); });
  for (auto &e : ChannelEvents)
    e.Time += offset;
}

long double SSpectrometer::SequenceSpan() {
  std::lock_guard<TCriticalSection> guard(PulseCS);
  SettlePlacements();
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
    SettlePlacements();
    if (!PlacementsTellEvents())
      placements_.valid = false;
    // The program the devices hold is the merged list until this check changes it.
    const bool wasSent = mergedSent_;
    mergedSent_ = false;
    if (!wasSent && sent_.offset > 0)
      sent_.valid = false; // part of the sent program was the merged list, since changed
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
    std::vector<SVirtChannel *> &collected = collected_;
    std::size_t known = 0; // leading merged events that are the last merged list's
    if (!CheckChangedChannels(index, wasSent, collected, known)) {
    known = 0;
    auto fail = [&](const std::string &text) {
      if (!errors.empty())
        errors += '\n';
      errors += text;
      valid = false;
    };
    bool reordered = false, modifies = false;
    ForEachChannel(Commands, [&](SVirtChannel &c) {
      reordered = c.SortEvents() || reordered;
      modifies = modifies || c.Kind == ckConnect || c.Kind == ckPotential || (c.Flags & 0x10);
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
    collected.clear();
    collectedIndex_.clear();
    std::size_t at = 0;
    ForEachChannel(Commands, [&](SVirtChannel &c) {
      if (!(c.Flags & 0xf0) && !c.Events.empty()) {
        collected.push_back(&c);
        collectedIndex_.push_back(at);
      }
      ++at;
    });
    // The duty-cycle states the check of the next sequence resumes from.
    const bool seed = placements_.incremental && PlacementChannelsCurrent();
    if (seed) {
      check_.duty.resize(placements_.channels.size());
      check_.dutyEnd.resize(placements_.channels.size());
    }
    bool reported = false;
    const long double rep = index == 0 ? repTime_ : kNoRepetitionTime;
    for (std::size_t j = 0; j < collected.size(); ++j) {
      SVirtChannel *c = collected[j];
      const std::size_t i = collectedIndex_[j];
      // A repetition time of 0 sets no limit on the duty cycle.
      if (!c->MeasureDutyCycleFrom(rep > 0 ? rep : kNoRepetitionTime, 0,
                                   SVirtChannel::SDutyState(), seed ? &check_.duty[i] : nullptr,
                                   seed ? &check_.dutyEnd[i] : nullptr)) {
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
    if (wasSent) { // kept whole for the comparison with what the devices hold
      sent_.events.swap(merged_);
      sent_.offset = 0;
    }
    merged_.clear();
    std::vector<SMergeSource> &runs = mergeSources_; // the sorted runs, one per channel
    runs.clear();
    for (SVirtChannel *c : collected)
      runs.push_back({c->Events.data(), c->Events.data() + c->Events.size(), nullptr});
    if (!ChannelEvents.empty()) {
      std::stable_sort(ChannelEvents.begin(), ChannelEvents.end(), EarlierEvent());
      if (collected.empty()) {
        GetMailBox()->Post(kSender, mlWarning,
                           "%d sequence event(s) dropped: no channel of the sequence carries "
                           "them.",
                           static_cast<int>(ChannelEvents.size()));
      } else {
        runs.push_back({ChannelEvents.data(), ChannelEvents.data() + ChannelEvents.size(),
                        collected.front()});
      }
    }
    merge_.Merge(runs, merged_);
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
    // The channels keep their placed events unless the check changed them.
    if (modifies || reordered || !valid)
      placements_.valid = false;
    KeepCheckState(valid, collected);
    if (!valid) {
      PostSequence(outbox, tcpSequenceErrorInfo, merged_, errors, 0xFFFF);
      return errors;
    }
    }
    // The devices that take part, looked up once: null for one that is absent, inactive or
    // not in sequences.
    std::vector<SDevice *> &programmable = programmable_;
    programmable.assign(static_cast<std::size_t>(SSpecImage::GetDeviceCount()), nullptr);
    for (std::size_t i = 0; i < programmable.size(); ++i) {
      SDevice *d = GetDevice(static_cast<int32_t>(i));
      programmable[i] = IsActive(d) && d->TestCommandMask(cpPulseOutputs) ? d : nullptr;
    }
    const std::size_t resumed = ResumeDevicePrograms(sequence, collected, wasSent ? known : 0);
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
    RecordSentProgram(sequence);
  }
}
