// What a sequence takes up from the one before it: the placements of the same pulse commands
// (their events kept instead of placed again), the check and merge of only the channels' changed
// events, and the devices' programming resumed at the first event that differs from the program
// they took last.
#include "core/CVException.h"
#include "core/MailBox.h"
#include "devices/DeviceClock.h"
#include "devices/SequenceMerge.h"
#include "devices/Spectrometer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

using namespace sequencemerge;

namespace {
// Saves repeated work between sequences by keeping whatever a change cannot have touched.
// BeginPlacements compares the commands with a signature of the last ones; while calls agree,
// ReplayPlacement only steps through the record, and SettlePlacements drops the events past the
// first mismatch. CheckChangedChannels reads the marks this leaves in check_ and merges merged_
// again from the earliest change on. ResumeDevicePrograms then cuts the devices back to the shared
// part, and RecordSentProgram notes the result after sending. The steps share placements_, check_,
// sent_ and merged_, so their callers hold PulseCS.
constexpr long double kNever = std::numeric_limits<long double>::infinity();

// Values are compared by their bytes. An 80-bit long double has 10 bytes of value; the rest of its
// storage is padding that may differ between equal numbers and would spoil the match.
template <class V> void PushBits(std::vector<uint64_t> &signature, const V &value) {
  uint64_t words[2] = {0, 0};
  static_assert(sizeof(V) <= sizeof words);
  std::memcpy(words, &value, std::is_same_v<V, long double> ? 10 : sizeof(V));
  signature.push_back(words[0]);
  signature.push_back(words[1]);
}

// Kinds whose check a sequence can resume where a channel's events changed.
bool ResumableKind(const SVirtChannel &c) {
  // The excluded kinds need the whole channel or more: ckConnect and ckPotential have checks of
  // their own in CheckSequences, a ckFlexUp end moves to a later edge of the merged list, and
  // ckUpDown alternates from one placement to the next.
  return !(c.Flags & 0xf0) && c.Kind != ckConnect && c.Kind != ckPotential &&
         c.Kind != ckFlexUp && c.Kind != ckUpDown;
}
} // namespace

// ---- placements ----

void SSpectrometer::BeginPlacements() {
  // Builds the signature of the present commands, then goes one of two ways: if it equals the last
  // one, the channels keep their events and a replay starts; otherwise every channel is reset and
  // recording starts from nothing.
  SPlacements &p = placements_;
  std::vector<uint64_t> &signature = signatureScratch_;
  std::vector<SVirtChannel *> &channels = channelScratch_;
  signature.clear();
  channels.clear();
  // Everything a placement reads besides its arguments.
  bool replayable = true, incremental = true;
  const std::hash<std::string> hash;
  for (SPulseCommand &command : Commands) {
    signature.push_back(hash(command.Name));
    signature.push_back(hash(command.Shadow));
    signature.push_back(command.Patterns.size());
    for (SPattern &pattern : command.Patterns) {
      // A shape pattern bars replay because the signature holds nothing of the shapes themselves.
      replayable = replayable && pattern.PatternType != ptShape;
      signature.push_back(uint64_t(uint32_t(pattern.PatternType)) |
                          uint64_t(pattern.Movable) << 32 | uint64_t(pattern.HasNoStates()) << 33);
      PushBits(signature, pattern.Offset);
      PushBits(signature, pattern.Tail);
      signature.push_back(uint64_t(uint32_t(pattern.DefaultState)) |
                          uint64_t(pattern.StateCount) << 32);
      signature.push_back(pattern.Channels.size());
      for (SVirtChannel &c : pattern.Channels) {
        // Placing a ckUpDown pulse flips UpDownLevel. A replayed call places nothing, so the level
        // would fall out of step.
        replayable = replayable && c.Kind != ckUpDown;
        incremental = incremental && ResumableKind(c);
        channels.push_back(&c);
        // The address ties the record to this very channel object, so an equal channel built
        // elsewhere does not match.
        signature.push_back(reinterpret_cast<uintptr_t>(&c));
        signature.push_back(reinterpret_cast<uintptr_t>(c.LinkedChannel));
        signature.push_back(uint64_t(uint32_t(c.Kind)) | uint64_t(uint32_t(c.Flags)) << 32);
        PushBits(signature, c.Lead);
        PushBits(signature, c.Trail);
        PushBits(signature, c.Length);
        signature.push_back(c.States.size());
        // Packs the states 64 to a word, with the last word pushed even when empty: 70 states give
        // one full word and one holding 6 bits. The size pushed before them tells trailing off
        // states from absent ones.
        uint64_t word = 0;
        std::size_t bit = 0;
        for (const bool on : c.States) {
          word |= uint64_t(on) << (bit % 64);
          if (++bit % 64 == 0) {
            signature.push_back(word);
            word = 0;
          }
        }
        signature.push_back(word);
      }
    }
  }
  bool same = p.valid && replayable && signature == p.signature && channels == p.channels;
  if (p.replaying) {
    // Begun again before anything was placed or read: the last events still wait.
    if (same && p.cursor == 0 && PlacementsTellEvents())
      return;
    // A replay already under way is first cut to the calls matched so far. If the record is still
    // valid after that, the shorter list can itself be replayed.
    SettlePlacements();
    same = same && p.valid;
  }
  p.incremental = incremental;
  if (same && PlacementsTellEvents()) {
    // The channels keep their last events until the placements show which of them stay.
    p.replaying = true;
    p.cursor = 0;
    return;
  }
  for (SVirtChannel *c : channels)
    c->Reset();
  p.valid = replayable;
  p.replaying = false;
  p.signature.swap(signature);
  p.channels.swap(channels);
  p.calls.clear();
  p.states.clear();
  p.counts.clear();
  // The check's marks are positions in event lists that have just been emptied.
  check_.valid = false;
}

// Compares addresses only and never follows a recorded pointer, so it can be asked even when the
// channels of the record are gone. Both a missing and an additional channel give false.
bool SSpectrometer::PlacementChannelsCurrent() {
  std::size_t i = 0;
  const std::vector<SVirtChannel *> &channels = placements_.channels;
  for (SPulseCommand &command : Commands)
    for (SPattern &pattern : command.Patterns)
      for (SVirtChannel &c : pattern.Channels)
        if (i >= channels.size() || channels[i++] != &c)
          return false;
  return i == channels.size();
}

// Returns true when the call equals the recorded one at the cursor, whose events are then already
// in the channels. At the first difference, or past the end of the record, it settles and returns
// false, and AddPulseCommand places this call and the following ones.
bool SSpectrometer::ReplayPlacement(int32_t sequence, int32_t command, long double start,
                                    long double length, const int32_t *states,
                                    int32_t stateCount) {
  SPlacements &p = placements_;
  if (!p.replaying)
    return false;
  // With echoes on, calls are placed again, since PlaceCommand writes an echo for each command and
  // a replay would leave it out.
  if (p.cursor < p.calls.size() && !GetMailBox()->PassesFilter("Spectrometer", mlEcho)) {
    const SPlacements::SCall &c = p.calls[p.cursor];
    // A null state list is recorded as -1, which keeps it apart from a list of length 0.
    const int32_t n = states ? stateCount : -1;
    if (c.sequence == sequence && c.command == command && c.start == start &&
        c.length == length && c.stateCount == n &&
        (n <= 0 || std::equal(states, states + n, p.states.begin() + c.states))) {
      ++p.cursor;
      return true;
    }
  }
  SettlePlacements();
  return false;
}

// Ends a replay by trimming each channel to the events of the matched calls. counts holds one row
// of n totals per call: with n = 2, rows (1,0), (2,1), (4,1) and cursor 2, channel 0 has last = 4
// and keep = 2, so events 2 and 3 go and channel 1 loses nothing.
void SSpectrometer::SettlePlacements() {
  SPlacements &p = placements_;
  if (!p.replaying)
    return;
  p.replaying = false;
  if (!PlacementChannelsCurrent()) { // the configuration changed meanwhile
    p.valid = false;
    check_.valid = false;
    return;
  }
  const std::size_t n = p.channels.size();
  const bool all = p.cursor >= p.calls.size();
  const bool tracked = check_.valid && check_.clean.size() == n;
  auto countAfter = [&](std::size_t calls, std::size_t i) {
    return calls == 0 ? std::size_t(0) : std::size_t(p.counts[(calls - 1) * n + i]);
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<SChannelEvent> &events = p.channels[i]->Events;
    const std::size_t last = countAfter(p.calls.size(), i);
    const std::size_t keep = all ? last : countAfter(p.cursor, i);
    if (events.size() < last) { // changed some other way: nothing is known of it
      p.valid = false;
      check_.valid = false;
      continue;
    }
    if (events.size() > last)
      p.valid = false; // events given some other way stay, after the kept ones
    if (keep < last) {
      // The time must be read before the erase. It tells the check from where merged_ still
      // contains removed events, even if nothing new is placed in this channel.
      if (tracked)
        check_.removed[i] = std::min(check_.removed[i], events[keep].Time);
      events.erase(events.begin() + static_cast<std::ptrdiff_t>(keep),
                   events.begin() + static_cast<std::ptrdiff_t>(last));
    }
    if (tracked)
      check_.clean[i] = std::min(check_.clean[i], keep);
  }
  if (!all) {
    // The states go first, because their new length is read from the call that the next line cuts
    // off.
    p.states.resize(p.calls[p.cursor].states);
    p.calls.resize(p.cursor);
    p.counts.resize(p.cursor * n);
  }
}

// Must run after the call's events were placed: the row added to counts holds each channel's total
// so far, from which SettlePlacements later finds where to cut.
void SSpectrometer::RecordPlacement(int32_t sequence, int32_t command, long double start,
                                    long double length, const int32_t *states,
                                    int32_t stateCount) {
  SPlacements &p = placements_;
  if (!p.valid)
    return;
  SPlacements::SCall c;
  c.sequence = sequence;
  c.command = command;
  c.start = start;
  c.length = length;
  c.stateCount = states ? stateCount : -1;
  c.states = static_cast<uint32_t>(p.states.size());
  if (states && stateCount > 0)
    p.states.insert(p.states.end(), states, states + stateCount);
  p.calls.push_back(c);
  for (const SVirtChannel *channel : p.channels)
    p.counts.push_back(static_cast<uint32_t>(channel->Events.size()));
}

// True when each channel holds exactly as many events as the last row of counts says, or none if
// no call is recorded. Only the number is compared, not the events.
bool SSpectrometer::PlacementsTellEvents() const {
  const SPlacements &p = placements_;
  if (!p.valid)
    return false;
  const std::size_t n = p.channels.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t placed = p.calls.empty() ? 0 : p.counts[(p.calls.size() - 1) * n + i];
    if (p.channels[i]->Events.size() != placed)
      return false;
  }
  return true;
}

// ---- the check of what changed ----

bool SSpectrometer::CheckChangedChannels(int32_t index, bool sentMerged,
                                         std::vector<SVirtChannel *> &collected,
                                         std::size_t &known) {
  SCheckState &k = check_;
  const SPlacements &p = placements_;
  const std::size_t n = p.channels.size();
  // Each false from this method sends CheckSequences through its full check, which also composes
  // the error texts. That is why a failure here is returned without a report.
  if (!k.valid || !p.incremental || k.clean.size() != n || !PlacementChannelsCurrent())
    return false;
  auto earlier = EarlierEvent();
  const long double rep = index == 0 ? repTime_ : kNoRepetitionTime;
  collected.clear();
  long double cut = kNever;
  // The channel listings are echoes: asked once rather than by every channel.
  const bool listing = GetMailBox()->PassesFilter("SVirtChannel", mlEcho);
  for (std::size_t i = 0; i < n; ++i) {
    SVirtChannel &c = *p.channels[i];
    const std::size_t size = c.Events.size();
    const std::size_t from = std::min(k.clean[i], size);
    const bool changed = from < size || k.removed[i] != kNever;
    if (from < size) {
      // Starts one event early so that the joint is tested too: with from = 3, event 2 is compared
      // with event 3.
      if (!std::is_sorted(c.Events.begin() + static_cast<std::ptrdiff_t>(from ? from - 1 : 0),
                          c.Events.end(), earlier))
        return false;
      cut = std::min(cut, c.Events[from].Time);
    }
    cut = std::min(cut, k.removed[i]);
    if (changed && c.Kind == ckExact) {
      // The level the unchanged events leave: they were a valid sequence.
      bool high = false;
      // Walks back over events that are neither up nor down; with none found the level counts as
      // low.
      for (std::size_t j = from; j-- > 0;) {
        const int32_t s = c.Events[j].StateOf();
        if (s == sbUp || s == sbDown) {
          high = s == sbUp;
          break;
        }
      }
      if (!c.CheckSequenceFrom(from, high))
        return false;
    }
    if (size == 0 || (c.Flags & 0xf0))
      continue;
    collected.push_back(&c);
    std::vector<SVirtChannel::SDutyState> &kept = k.duty[i];
    const long double limit = rep > 0 ? rep : kNoRepetitionTime;
    bool ok;
    if (!changed) {
      // Nothing of an unchanged channel is measured again, but the limit is still tested from its
      // end state, since it depends on index and on the repetition time.
      ok = c.MeasureDutyCycleFrom(limit, size, k.dutyEnd[i], nullptr, nullptr);
    } else {
      // Kept states lie kDutyStride events apart, so measuring restarts at the last one not after
      // the change. If the stride were 64 and from 150, j would be 2 and the start event 128. A j
      // beyond the list falls back to its last state.
      std::size_t j = from / SVirtChannel::kDutyStride;
      if (j >= kept.size())
        j = kept.empty() ? 0 : kept.size() - 1;
      // Copied, because the same list is handed over below to be updated.
      const SVirtChannel::SDutyState start = kept.empty() ? SVirtChannel::SDutyState() : kept[j];
      ok = c.MeasureDutyCycleFrom(limit, j * SVirtChannel::kDutyStride, start, &kept,
                                  &k.dutyEnd[i]);
    }
    if (!ok)
      return false;
    c.ResetEventCursor();
    c.ResetPulseCursor();
    if (listing)
      c.List(false, false);
  }
  // The special events must be the last sequence's, carried by the same channel.
  if (!ChannelEvents.empty()) {
    std::stable_sort(ChannelEvents.begin(), ChannelEvents.end(), earlier);
    // Special events travel on the first collected channel, so a different first channel would
    // change merged events that lie before the cut.
    if (collected.empty() || collected.front() != k.carrier ||
        ChannelEvents.size() != k.specials.size())
      return false;
    for (std::size_t j = 0; j < ChannelEvents.size(); ++j) {
      const SChannelEvent &a = ChannelEvents[j], &b = k.specials[j];
      if (!(a.Time == b.Time && a.State == b.State && a.Tag == b.Tag))
        return false;
    }
  } else if (!k.specials.empty()) {
    return false;
  }
  // Merged events before the earliest change stay; the rest is merged again.
  known = merged_.size();
  if (sentMerged) {
    sent_.events.clear();
    sent_.offset = known;
  }
  if (cut != kNever) {
    // Events exactly at the cut are merged again as well, so that ties fall into order together:
    // times 0, 10, 20, 20, 30 with a cut of 20 leave known = 2.
    const auto at = std::lower_bound(
        merged_.begin(), merged_.end(), cut,
        [](const SChannelEvent &e, const long double &t) { return e.Time < t; });
    known = static_cast<std::size_t>(at - merged_.begin());
    if (sentMerged) { // what follows was sent: the devices' program is compared with it
      if (known == 0)
        sent_.events.swap(merged_); // all of it: no copy
      else
        sent_.events.assign(at, merged_.end());
      sent_.offset = known;
    }
    // After the swap above this also clears the old contents that merged_ received from sent_.
    merged_.resize(known);
    std::vector<SMergeSource> &runs = mergeSources_;
    runs.clear();
    auto from = [&](const std::vector<SChannelEvent> &events) {
      return std::lower_bound(events.data(), events.data() + events.size(), cut,
                              [](const SChannelEvent &e, const long double &t) {
                                return e.Time < t;
                              });
    };
    for (const SVirtChannel *c : collected)
      runs.push_back({from(c->Events), c->Events.data() + c->Events.size(), nullptr});
    // Added last, as in the full check, so that special events keep the same place among events of
    // equal time. The carrier is null only when there are no special events.
    runs.push_back({from(ChannelEvents), ChannelEvents.data() + ChannelEvents.size(),
                    collected.empty() ? nullptr : collected.front()});
    merge_.Merge(runs, merged_);
  }
  for (std::size_t i = 0; i < n; ++i) {
    k.clean[i] = p.channels[i]->Events.size();
    k.removed[i] = kNever;
  }
  return true;
}

// Called after a full check to set the starting point for the next one: all present events count
// as clean, unless the check failed or some channel cannot be resumed.
void SSpectrometer::KeepCheckState(bool kept, const std::vector<SVirtChannel *> &collected) {
  SCheckState &k = check_;
  k.valid = kept && placements_.incremental && PlacementChannelsCurrent();
  if (!k.valid)
    return;
  const std::size_t n = placements_.channels.size();
  k.clean.resize(n);
  k.removed.assign(n, kNever);
  for (std::size_t i = 0; i < n; ++i)
    k.clean[i] = placements_.channels[i]->Events.size();
  k.specials = ChannelEvents;
  k.carrier = collected.empty() ? nullptr : collected.front();
}

// ---- resumed programming ----

namespace {
// Whether a device takes the two events alike; shaped events are never taken as alike (a
// shape may have changed behind its pointer).
bool SameSentEvent(const SChannelEvent &a, const SChannelEvent &b) {
  // Channels are compared by address alone; their polarity and outputs are covered by the routing
  // list.
  return a.Time == b.Time && a.State == b.State && a.Tag == b.Tag && a.Channel == b.Channel &&
         !a.Shape && !b.Shape;
}
} // namespace

// Returns the index of the first merged event that must be programmed; 0 means starting afresh.
// The events shared with the sent program are turned into a number of calls per device, and each
// device concerned is cut back to its number.
std::size_t SSpectrometer::ResumeDevicePrograms(int32_t sequence,
                                                const std::vector<SVirtChannel *> &collected,
                                                std::size_t known) {
  routing_.clear();
  for (const SVirtChannel *c : collected) {
    routing_.push_back(reinterpret_cast<intptr_t>(c));
    routing_.push_back(c->Polarity());
    // The number of outputs goes in ahead of them, so lists divided differently among the channels
    // cannot look equal.
    routing_.push_back(static_cast<intptr_t>(c->HardChannels.size()));
    for (const SPulse &b : c->HardChannels) {
      routing_.push_back(b.DeviceIndex);
      routing_.push_back(b.OutputIndex);
    }
  }
  SSentProgram &sent = sent_;
  std::size_t kept = 0;
  // The sent events before the offset are not stored apart, so they can be relied on only if
  // merged_ has kept at least that many.
  if (sent.valid && sent.sequence == sequence && sent.devices == programmable_ &&
      sent.routing == routing_ && known >= sent.offset) {
    // The sent program's events before its offset are the kept merged ones.
    const std::size_t n = std::min(merged_.size(), sent.offset + sent.events.size());
    kept = std::min(known, n);
    // With offset 100 and 50 stored events, merged event 100 is compared with stored event 0; a
    // first difference at event 120 gives kept = 120.
    while (kept < n && SameSentEvent(merged_[kept], sent.events[kept - sent.offset]))
      ++kept;
  }
  // Number of device calls made before event k. If event 0 made two calls, event 1 none and event
  // 2 one, eventCalls is 0, 2, 2, so k = 2 gives 2 and k = 3 gives all 3.
  auto callsBefore = [&](std::size_t k) {
    return k < sent.eventCalls.size() ? std::size_t(sent.eventCalls[k]) : sent.calls.size();
  };
  if (kept > 0) {
    // Each device the kept events reached takes up its share, or none does.
    const std::size_t end = callsBefore(kept);
    deviceCalls_.assign(programmable_.size(), 0);
    // onlyDevice is the one device that took all calls, -1 for none yet and -2 for several. A
    // single device needs no counting.
    if (sent.onlyDevice >= 0) {
      if (static_cast<std::size_t>(sent.onlyDevice) < deviceCalls_.size())
        deviceCalls_[static_cast<std::size_t>(sent.onlyDevice)] = end;
    } else {
      for (std::size_t j = 0; j < end; ++j)
        if (sent.calls[j] < deviceCalls_.size())
          ++deviceCalls_[sent.calls[j]];
    }
    // All devices are asked before the first is cut back, so one that cannot resume leaves the
    // others untouched. A changed serial means that the device no longer holds the recorded
    // program.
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
  // The record stays invalid until RecordSentProgram, so a failure while programming cannot leave
  // it in use. Calls and event marks are cut to the kept part because CheckSequences appends to
  // them.
  sent.valid = false;
  sent.calls.resize(callsBefore(kept));
  sent.eventCalls.resize(kept);
  if (kept == 0)
    sent.onlyDevice = -1;
  return kept;
}

// Runs after SendProgram, so the serials are those the devices have once sent. Setting mergedSent_
// lets the next check take merged_ itself as the sent program instead of a copy.
void SSpectrometer::RecordSentProgram(int32_t sequence) {
  SSentProgram &sent = sent_;
  sent.routing.swap(routing_);
  sent.devices = programmable_;
  sent.serials.assign(programmable_.size(), 0);
  for (std::size_t i = 0; i < programmable_.size(); ++i)
    if (programmable_[i])
      sent.serials[i] = programmable_[i]->GetProgramSerial();
  sent.sequence = sequence;
  sent.valid = true;
  mergedSent_ = true;
}
