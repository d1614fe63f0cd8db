/*
 * Keeps the up/down events of an output channel together with its settings and limits, checks and
 * reshapes the event list, and moves both in and out as tagged items. The sequence operations walk
 * the events front to back and expect time order, which SortEvents restores. MeasureDutyCycle
 * leaves its results in the channel, and MarkTooLong and CheckLimits build on the same pairing and
 * limits, so CheckLimits belongs after a measurement. Setters and the item reader note changes per
 * item in ChangeFlags and in summary in ChangedMask until ClearChanged. Events point back to their
 * channel, so copying and moving must re-point them.
 */
#include "ppl/VirtChannel.h"

#include "core/ByteCoding.h"
#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "ppl/TransferItems.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;
using namespace ppltransfer;

namespace {

// Indexed directly by the kind code in ChannelKindName, so the order has to follow the ck codes.
const char *const kKindNames[ckKindCount] = {"exact",  "connect", "potential", "up",
                                             "down",   "up_down", "flex_up",   "space"};

std::string Seconds(long double t) {
  return FormatValueWithUnit(static_cast<double>(t), "s", fvAutoPrefix, -12, true);
}

} // namespace

// ---- SChannelEvent ----

void SChannelEvent::WriteSerialBlock(SSerialBlock &block) const {
  block.Pack({SSerialBlock(0, Time), SSerialBlock(1, State), SSerialBlock(2, Tag)});
}

namespace {

// An event's items read in place: a sequence carries thousands of events, and copying each
// item out of the list would cost more than reading it.
bool ReadEventItems(SChannelEvent &e, SSerialView block) {
  // Reused from call to call so that reading an event normally allocates nothing. The views point
  // into the block's bytes and mean nothing once that block is gone, so nothing may keep them past
  // this call.
  thread_local std::vector<SSerialView> items;
  block.Unpack(items);
  for (const SSerialView &it : items) {
    // Items are stored as they come: when a later one turns out too short, the fields read before
    // it keep their new values. Tags other than 0, 1 and 2 are passed over.
    bool ok = true;
    if (it.Tag == 0) {
      // The size is checked before decoding because GetExtended gets a bare pointer and no length.
      // A payload longer than needed is accepted.
      if ((ok = it.Data.size() >= corvane::kExtendedSize))
        e.Time = corvane::GetExtended(it.Data.data());
    } else if (it.Tag == 1 || it.Tag == 2) {
      if ((ok = it.Data.size() >= 4))
        (it.Tag == 1 ? e.State : e.Tag) = corvane::GetI32(it.Data.data());
    }
    if (!ok)
      return false;
  }
  return true;
}

} // namespace

bool SChannelEvent::ReadSerialBlock(SSerialBlock &block) {
  return ReadEventItems(*this, SSerialView(block.Tag, block.Data));
}

// ---- SPulse ----

void SPulse::SetAddress(const std::string &text) {
  // "out1@dev1" gives OutputName "out1" and DeviceName "dev1"; the split is at the first '@', so
  // "a@b@c" gives "a" and "b@c". Without an '@' the names and Split keep their former values. The
  // indices go back to -1 in either case, since they belonged to the old address.
  Address = text;
  DeviceIndex = -1;
  OutputIndex = -1;
  auto at = text.find('@');
  if (at != std::string::npos) {
    OutputName = text.substr(0, at);
    DeviceName = text.substr(at + 1);
    Split = 0;
  }
}

void SPulse::WriteSerialBlock(SSerialBlock &block) const {
  // Address is not sent; a reader gets the two names and indices and keeps whatever Address it
  // had.
  block.Pack({SSerialBlock(0, DeviceName), SSerialBlock(1, OutputName),
              SSerialBlock(2, DeviceIndex), SSerialBlock(3, OutputIndex),
              SSerialBlock(4, int32_t(Split))});
}

int32_t SPulse::ReadSerialBlock(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  // 1 means read in full, 2 means an item was too short. SVirtChannel::ReadSerialBlock tests the
  // returned value for 2. Items before the short one stay applied.
  ReadMask = 1;
  for (const auto &it : items) {
    bool ok = true;
    int32_t v = 0;
    switch (it.Tag) {
    case 0:
      DeviceName = it.Data;
      break;
    case 1:
      OutputName = it.Data;
      break;
    case 2:
      ok = it.GetValue(DeviceIndex);
      break;
    case 3:
      ok = it.GetValue(OutputIndex);
      break;
    case 4:
      ok = it.GetValue(v);
      if (ok)
        Split = v != 0 ? 1 : 0;
      break;
    default:
      break;
    }
    if (!ok) {
      ReadMask = 2;
      break;
    }
  }
  return ReadMask;
}

// ---- SVirtChannel: copying ----

void SVirtChannel::Adopt(const SVirtChannel *from) {
  // Compares addresses only, never looking into `from`, so it also works when `from` has just been
  // moved out of. Events that refer to some other channel keep their pointer.
  for (auto &e : Events)
    if (e.Channel == from)
      e.Channel = this;
}

// The members are listed by hand here, in the move constructor and in the move assignment; a new
// field has to be added to all three or it is silently lost on a copy or move. LinkedChannel is
// taken over as it is, so the copy refers to the same linked channel as the original.
SVirtChannel::SVirtChannel(const SVirtChannel &o)
    : Events(o.Events), States(o.States), HardChannels(o.HardChannels),
      LinkedChannel(o.LinkedChannel), EventCursor(o.EventCursor), PulseCursor(o.PulseCursor),
      Kind(o.Kind), Name(o.Name), HardChannelText(o.HardChannelText), Lead(o.Lead),
      Trail(o.Trail), ConnectSpace(o.ConnectSpace), Length(o.Length),
      DutyCycleLimit(o.DutyCycleLimit), MeasuredDutyCycle(o.MeasuredDutyCycle),
      MaxLength(o.MaxLength), MeasuredLongest(o.MeasuredLongest), UpDownLevel(o.UpDownLevel),
      Flags(o.Flags), CheckFlags(o.CheckFlags), Ok(o.Ok), Resolved(o.Resolved),
      ChangedMask(o.ChangedMask) {
  std::copy(std::begin(o.ChangeFlags), std::end(o.ChangeFlags), ChangeFlags);
  // The copied events still name `o` as their channel; without this they would dangle once `o` is
  // destroyed.
  Adopt(&o);
}

// Being noexcept lets a growing std::vector of channels move its elements instead of copying their
// event lists.
SVirtChannel::SVirtChannel(SVirtChannel &&o) noexcept
    : Events(std::move(o.Events)), States(std::move(o.States)),
      HardChannels(std::move(o.HardChannels)), LinkedChannel(o.LinkedChannel),
      EventCursor(o.EventCursor), PulseCursor(o.PulseCursor), Kind(o.Kind),
      Name(std::move(o.Name)), HardChannelText(std::move(o.HardChannelText)), Lead(o.Lead),
      Trail(o.Trail), ConnectSpace(o.ConnectSpace), Length(o.Length),
      DutyCycleLimit(o.DutyCycleLimit), MeasuredDutyCycle(o.MeasuredDutyCycle),
      MaxLength(o.MaxLength), MeasuredLongest(o.MeasuredLongest), UpDownLevel(o.UpDownLevel),
      Flags(o.Flags), CheckFlags(o.CheckFlags), Ok(o.Ok), Resolved(o.Resolved),
      ChangedMask(o.ChangedMask) {
  std::copy(std::begin(o.ChangeFlags), std::end(o.ChangeFlags), ChangeFlags);
  Adopt(&o);
}

SVirtChannel &SVirtChannel::operator=(const SVirtChannel &o) {
  if (this != &o) {
    // The copy is made first, so an allocation failure leaves this channel untouched. Event
    // pointers are changed twice on the way: from `o` to the temporary, then from the temporary to
    // this channel.
    SVirtChannel copy(o);
    *this = std::move(copy);
  }
  return *this;
}

SVirtChannel &SVirtChannel::operator=(SVirtChannel &&o) noexcept {
  if (this == &o)
    return *this;
  Events = std::move(o.Events);
  States = std::move(o.States);
  HardChannels = std::move(o.HardChannels);
  LinkedChannel = o.LinkedChannel;
  EventCursor = o.EventCursor;
  PulseCursor = o.PulseCursor;
  Kind = o.Kind;
  Name = std::move(o.Name);
  HardChannelText = std::move(o.HardChannelText);
  Lead = o.Lead;
  Trail = o.Trail;
  ConnectSpace = o.ConnectSpace;
  Length = o.Length;
  DutyCycleLimit = o.DutyCycleLimit;
  MeasuredDutyCycle = o.MeasuredDutyCycle;
  MaxLength = o.MaxLength;
  MeasuredLongest = o.MeasuredLongest;
  UpDownLevel = o.UpDownLevel;
  Flags = o.Flags;
  CheckFlags = o.CheckFlags;
  Ok = o.Ok;
  Resolved = o.Resolved;
  ChangedMask = o.ChangedMask;
  std::copy(std::begin(o.ChangeFlags), std::end(o.ChangeFlags), ChangeFlags);
  // Has to follow the move of Events, as it works on the events now held here.
  Adopt(&o);
  return *this;
}

// ---- settings ----

void SVirtChannel::SetHardChannels(const std::string &text) {
  HardChannelText = text;
  // Pulses are rebuilt from the text, so indices resolved earlier are dropped and LinkedChannel is
  // cleared too. A protect channel keeps its text but gets no pulses from it.
  HardChannels.clear();
  LinkedChannel = nullptr;
  if (!IsProtect()) {
    std::vector<std::string> pieces;
    // "a@d1; b@d2" becomes two pulses; the empty pieces between neighbouring separators are
    // skipped below.
    SplitString(text, pieces, 0, " ;[]", "");
    for (const auto &p : pieces) {
      if (p.empty())
        continue;
      SPulse pulse;
      pulse.SetAddress(p);
      HardChannels.push_back(std::move(pulse));
    }
  }
  // Flag 1 is the item of the text and flag 7 that of the pulse count, both of which changed.
  ChangeFlags[1] = 1;
  ChangeFlags[7] = 1;
  ChangedMask |= cmStructure;
}

void SVirtChannel::SetStateCount(int n) {
  // A negative count is taken as 0. An unchanged count returns without marking a change; otherwise
  // surviving states keep their values and added ones start false.
  if (n < 0)
    n = 0;
  if (static_cast<std::size_t>(n) == States.size())
    return;
  States.resize(static_cast<std::size_t>(n), false);
  ChangeFlags[4] = 1;
  ChangedMask |= cmChanged;
}

void SVirtChannel::SetResolved(bool flag) {
  Resolved = flag;
  // Just the item's flag is set; ChangedMask stays as it was, as it also does when item 2 is read
  // from a block.
  ChangeFlags[2] = 1;
}

// ---- events ----

namespace {
// One counter per thread, so EndBeforeBeginReports tells a thread about its own reports and needs
// no lock.
thread_local uint64_t tEndBeforeBeginReports = 0;
} // namespace

void SVirtChannel::ReportEndBeforeBegin() {
  ++tEndBeforeBeginReports;
  GetMailBox()->Post("SVirtChannel", mlError, "End of pulse before the begin.");
}

uint64_t SVirtChannel::EndBeforeBeginReports() { return tEndBeforeBeginReports; }

void SVirtChannel::Reset() {
  Events.clear();
  // Settings, pulses and cursors survive a reset; the event list is emptied and the up/down level
  // returns to its starting value.
  UpDownLevel = true;
}

void SVirtChannel::ShiftEvents(long double offset) {
  for (auto &e : Events)
    e.Time += offset;
}

bool SVirtChannel::SortEvents() {
  auto earlier = [](const SChannelEvent &a, const SChannelEvent &b) { return a.Time < b.Time; };
  // Pulses are mostly placed in time order already.
  if (std::is_sorted(Events.begin(), Events.end(), earlier))
    return false;
  // Stable, so events at equal times keep the order in which they were added; an up and a down at
  // the same instant would otherwise be free to swap. The result tells whether anything was
  // reordered.
  std::stable_sort(Events.begin(), Events.end(), earlier);
  return true;
}

SPulse *SVirtChannel::CurrentPulse() {
  // Null for a cursor outside the list and for a pulse not yet resolved. The pointer goes into
  // HardChannels and is invalid after the list is rebuilt or resized.
  if (PulseCursor < 0 || static_cast<std::size_t>(PulseCursor) >= HardChannels.size())
    return nullptr;
  SPulse &p = HardChannels[static_cast<std::size_t>(PulseCursor)];
  return p.IsResolved() ? &p : nullptr;
}

// ---- sequence operations ----

bool SVirtChannel::CheckSequence() { return CheckSequenceFrom(0, false); }

// Passes when ups and downs alternate and the channel ends low; other states are ignored. `high`
// is the level before event `from`, so a caller can go on after a prefix it has already checked.
// The first event that breaks the alternation is marked, whereas a pulse left open at the end
// fails without a mark.
bool SVirtChannel::CheckSequenceFrom(std::size_t from, bool high) {
  for (std::size_t i = from; i < Events.size(); ++i) {
    SChannelEvent &e = Events[i];
    const int32_t s = e.StateOf();
    if (s == sbUp) {
      if (high) {
        e.Mark(ceSeqError);
        return false;
      }
      high = true;
    } else if (s == sbDown) {
      if (!high) {
        e.Mark(ceSeqError);
        return false;
      }
      high = false;
    }
  }
  return !high;
}

bool SVirtChannel::CompileConnect() {
  // 1. Merge nested pulses into the outermost one.
  if (Events.size() > 1) {
    std::size_t i = 0;
    while (i < Events.size()) {
      if (Events[i].StateOf() == sbUp) {
        // Counts the ups still open inside the outer pulse, so the down that ends the scan is the
        // outer one's own. Up 0, Up 1, Dn 2, Dn 3: depth goes to 1, back to 0 at Dn 2, and Dn 3
        // ends the scan.
        int depth = 0;
        std::size_t j = i + 1;
        for (; j < Events.size(); ++j) {
          const int32_t s = Events[j].StateOf();
          if (s == sbUp) {
            ++depth;
          } else if (s == sbDown) {
            if (depth == 0)
              break;
            --depth;
          }
        }
        if (j == Events.size())
          return false;
        // Drops what lies strictly between the outer up and its down, leaving the two side by
        // side. In the example Up 0, Dn 3 remain, and the walk goes on after them.
        Events.erase(Events.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     Events.begin() + static_cast<std::ptrdiff_t>(j));
        i += 2;
      } else {
        // Between pulses a non-up event is accepted only directly before an up; a stray one
        // elsewhere, or at the end, makes the sequence invalid.
        if (i + 1 >= Events.size() || Events[i + 1].StateOf() != sbUp)
          return false;
        ++i;
      }
    }
  }
  // 2. Close gaps shorter than the connect space.
  for (std::size_t i = 0; i + 1 < Events.size();) {
    // With a ConnectSpace of 5, Up 0, Dn 10, Up 12, Dn 20 becomes Up 0, Dn 20, as 12 < 15. A gap
    // of exactly ConnectSpace stays. The index is not advanced after erasing, so the next down is
    // tested against its own following gap.
    if (Events[i].StateOf() == sbDown && Events[i + 1].StateOf() == sbUp &&
        Events[i + 1].Time < Events[i].Time + ConnectSpace) {
      Events.erase(Events.begin() + static_cast<std::ptrdiff_t>(i),
                   Events.begin() + static_cast<std::ptrdiff_t>(i + 2));
    } else {
      ++i;
    }
  }
  // 3. Alternation.
  return CheckSequence();
}

bool SVirtChannel::CheckPotentialSequence() {
  if (Events.empty())
    return true;
  const int32_t s0 = Events.front().StateOf();
  if (s0 == sbDontCare || s0 == sbNoChange) {
    GetMailBox()->Post(
        "SVirtChannel", mlError,
        "First event of potential channel has to be different from sbDontCare or sbNoChange.");
    return false;
  }
  // Starting from a low level makes a leading down redundant, so it is removed like any other
  // event that does not change the level.
  int32_t level = sbDown;
  bool removed = false;
  std::size_t i = 0;
  while (i < Events.size()) {
    SChannelEvent &e = Events[i];
    const int32_t s = e.StateOf();
    if ((s == sbUp || s == sbDown) && s != level) {
      // A level change is accepted at the front or after at least one redundant event was dropped.
      // Up, NoChange, Down passes and shrinks to Up, Down; a bare Up, Down fails with the Down
      // marked.
      if (i != 0 && !removed) {
        e.Mark(ceSeqError); // two pulses overlap
        return false;
      }
      level = s;
      removed = false;
      ++i;
      continue;
    }
    if (i + 1 == Events.size() && level == sbUp) {
      // The last event, although it brings no change, is kept when the level is still up and
      // becomes the sequence's flexible end. Only the state bits are replaced, so marks on the
      // event survive.
      e.State = static_cast<int32_t>((static_cast<uint32_t>(e.State) & ~ceStateMask) |
                                     static_cast<uint32_t>(sbFlexEnd));
      return true;
    }
    Events.erase(Events.begin() + static_cast<std::ptrdiff_t>(i));
    removed = true;
  }
  return true;
}

// Cuts the linked channel low during each window of this channel. A window opens at the first
// event with state bit 1 and closes at the next one without it; further ups inside are ignored,
// and a window still open at the end has no effect. Linked Up 0, Dn 10 with a window from 3 to 5
// becomes Up 0, Dn 3, Up 5, Dn 10.
bool SVirtChannel::ApplyBlanking(SVirtChannel &linked) {
  std::vector<SChannelEvent> &L = linked.Events;
  bool open = false;
  long double start = 0;
  for (const auto &e : Events) {
    if (e.StateOf() & 1) {
      if (!open) {
        open = true;
        start = e.Time;
      }
      continue;
    }
    if (!open)
      continue;
    open = false;
    const long double end = e.Time;
    std::size_t k = 0;
    // Events at exactly the start count as before the window, so `k` is the first one after it.
    // When there is none, nothing remains to be cut for this window.
    while (k < L.size() && L[k].Time <= start)
      ++k;
    if (k == L.size())
      continue;
    if (L[k].StateOf() & 2) { // linked channel high at the window's start
      L.insert(L.begin() + static_cast<std::ptrdiff_t>(k),
               SChannelEvent(start, sbDown, L[k].Tag, &linked));
      // Steps past the inserted down, which would otherwise be erased with the window's events.
      ++k;
    }
    std::size_t j = k;
    while (j < L.size() && L[j].Time <= end)
      ++j;
    // Removes the events after the start up to and including the end. If a linked pulse began in
    // the window, its up is gone, and the insertion below gives it a new one at the window's end:
    // Up 4, Dn 10 becomes Up 5, Dn 10.
    L.erase(L.begin() + static_cast<std::ptrdiff_t>(k), L.begin() + static_cast<std::ptrdiff_t>(j));
    // No linked event is left after this window, so later windows have nothing to cut.
    if (k == L.size())
      return true;
    if (L[k].StateOf() & 2) // still high at the window's end
      L.insert(L.begin() + static_cast<std::ptrdiff_t>(k),
               SChannelEvent(end, sbUp, L[k].Tag, &linked));
  }
  return true;
}

bool SVirtChannel::MeasureDutyCycle(long double repetitionTime) {
  return MeasureDutyCycleFrom(repetitionTime, 0, SDutyState(), nullptr, nullptr);
}

// Can resume in mid-list: `state` is the running sum, longest pulse, last up time and level just
// before event `from`. Entry k of `kept` is that state before event k * kDutyStride, so after a
// change a caller can restart from the last entry that is still valid instead of from event 0.
bool SVirtChannel::MeasureDutyCycleFrom(long double repetitionTime, std::size_t from,
                                        const SDutyState &state, std::vector<SDutyState> *kept,
                                        SDutyState *end) {
  // Clears the bits of the previous check; CheckLimits sets them again from the new measurement.
  CheckFlags = 0;
  // Kept in locals: a member would go through memory at every event.
  long double sum = state.sum, up = state.up, longest = state.longest;
  bool high = state.high;
  const std::size_t size = Events.size();
  // The first event whose state is kept, and the next after it.
  std::size_t next = SIZE_MAX;
  if (kept && from < size) {
    // Rounds `from` up to a multiple of the stride. For illustration, a stride of 64 and `from`
    // 100 give 128: entries 0 and 1 are retained and new ones are appended from index 2. `kept`
    // must already hold the entries below that index, or the resize would fill them with default
    // states.
    next = (from + kDutyStride - 1) / kDutyStride * kDutyStride;
    if (next < size) {
      kept->resize(next / kDutyStride);
      kept->reserve((size - 1) / kDutyStride + 1);
    }
  }
  for (std::size_t i = from; i < size; ++i) {
    // Stored before the event is counted, so resuming at `i` does not count it twice.
    if (i == next) {
      kept->push_back(SDutyState{sum, longest, up, high});
      next += kDutyStride;
    }
    const SChannelEvent &e = Events[i];
    const int32_t s = e.StateOf();
    // Repeated ups or downs are skipped, so a nested pulse is measured from its first up to its
    // first down. A pulse still up at the end adds nothing to the sum.
    if (s == sbUp && !high) {
      up = e.Time;
      high = true;
    } else if (s == sbDown && high) {
      const long double d = e.Time - up;
      sum += d;
      longest = std::max(longest, d);
      high = false;
    }
  }
  MeasuredLongest = longest;
  if (end)
    *end = SDutyState{sum, longest, up, high};
  // In percent: 2 ms of pulses in a repetition time of 100 ms give 2. Both limits below are
  // inclusive. With no pulses and a repetition time of zero the quotient is NaN, which fails the
  // comparison and leaves Ok false.
  MeasuredDutyCycle = static_cast<double>(sum / repetitionTime * 100);
  Ok = MeasuredLongest <= MaxLength && MeasuredDutyCycle <= DutyCycleLimit;
  return Ok;
}

// Pairs ups and downs as the duty cycle measurement does, so the pulses marked are those that
// exceed the limit there. Both ends of a pulse are marked, and one of exactly MaxLength is not.
void SVirtChannel::MarkTooLong() {
  std::size_t up = 0;
  bool high = false;
  for (std::size_t i = 0; i < Events.size(); ++i) {
    const int32_t s = Events[i].StateOf();
    if (s == sbUp && !high) {
      up = i;
      high = true;
    } else if (s == sbDown && high) {
      if (Events[i].Time - Events[up].Time > MaxLength) {
        Events[up].Mark(ceTooLong);
        Events[i].Mark(ceTooLong);
      }
      high = false;
    }
  }
}

std::string SVirtChannel::CheckLimits() {
  // Relies on Ok from the last measurement and measures nothing itself. In CheckFlags 2 stands for
  // the length and 1 for the duty cycle; both can be set, and the texts are then joined.
  if (Ok)
    return "Channel " + Name + " is ok.";
  std::string text;
  if (LengthExceeded()) {
    CheckFlags |= 2;
    text += "Channel " + Name + ". Pulse duration (" + Seconds(MeasuredLongest) +
            ") exceeds the maximum allowed for this channel (" + Seconds(MaxLength) + "). ";
  }
  if (DutyExceeded()) {
    CheckFlags |= 1;
    text += "Channel " + Name + ". Duty cycle (" +
            FormatValueWithUnit(MeasuredDutyCycle, "%", 4, -1, true) +
            ") is exceeded the maximum allowed for this channel (" +
            FormatValueWithUnit(DutyCycleLimit, "%", 4, -1, true) + "). ";
  }
  return text;
}

std::string EventStateText(int32_t state) {
  switch (state) {
  case sbUp:
    return "Up";
  case sbDown:
    return "Dn";
  case sbDontCare:
    return "DontCare";
  // Any state without its own case ends up here, sbFlexEnd included.
  default:
    return "No change";
  }
}

void SVirtChannel::List(bool markEvent, bool markPulse) const {
  SMailBox *mb = GetMailBox();
  // Tested first so that no text is built for a long event list when the message would be dropped.
  if (!mb->PassesFilter("SVirtChannel", mlEcho))
    return;
  mb->Post("SVirtChannel", mlEcho, "--  %-22s-----------------", Name.c_str());
  std::string line = std::to_string(Events.size()) + " event(s): ";
  for (std::size_t i = 0; i < Events.size(); ++i) {
    const SChannelEvent &e = Events[i];
    const bool here = markEvent && static_cast<int>(i) == EventCursor;
    if (i)
      line += ", ";
    // Square brackets show the entry at the cursor, round ones the others.
    line += here ? "[" : "(";
    line += Seconds(e.Time) + "," + EventStateText(e.StateOf());
    if (e.HasError())
      line += "(error)";
    if (e.Shape)
      line += ",shape";
    line += here ? "]" : ")";
  }
  mb->Post("SVirtChannel", mlEcho, "%s", line.c_str());
  line = std::to_string(HardChannels.size()) + " hard channel(s): ";
  for (std::size_t i = 0; i < HardChannels.size(); ++i) {
    const bool here = markPulse && static_cast<int>(i) == PulseCursor;
    if (i)
      line += ", ";
    line += here ? "[" : "(";
    line += HardChannels[i].OutputName + "@" + HardChannels[i].DeviceName;
    line += here ? "]" : ")";
  }
  mb->Post("SVirtChannel", mlEcho, "%s", line.c_str());
}

// ---- transfer ----

void SVirtChannel::WriteSerialBlock(SSerialBlock &block, bool onlyChanged) const {
  // Events and CheckFlags are not written here; WriteSequenceBlock sends those.
  std::vector<SSerialBlock> items;
  auto want = [&](int id) { return !onlyChanged || ChangeFlags[id] != 0; };
  if (want(0))
    items.emplace_back(0, Name);
  if (want(1))
    items.emplace_back(1, HardChannelText);
  if (want(2))
    items.emplace_back(2, int32_t(Resolved ? 1 : 0));
  if (want(17))
    items.emplace_back(17, Flags);
  if (want(3))
    items.emplace_back(3, Kind);
  // Counts, states and pulses go out even in an update: the reader resets all states on a count,
  // so they have to follow it complete.
  items.emplace_back(4, static_cast<int32_t>(States.size()));
  for (bool b : States)
    items.emplace_back(6, int32_t(b ? 1 : 0));
  if (want(9))
    items.emplace_back(9, Lead);
  if (want(10))
    items.emplace_back(10, Trail);
  if (want(11))
    items.emplace_back(11, ConnectSpace);
  if (want(12))
    items.emplace_back(12, Length);
  if (want(13))
    items.emplace_back(13, DutyCycleLimit);
  if (want(14))
    items.emplace_back(14, MaxLength);
  // Must come after item 1. Reading the text rebuilds the pulses with indices of -1, and these
  // items then restore the resolved ones.
  items.emplace_back(7, static_cast<int32_t>(HardChannels.size()));
  for (const auto &p : HardChannels) {
    SSerialBlock it(8);
    p.WriteSerialBlock(it);
    items.push_back(std::move(it));
  }
  block.Pack(items);
}

// Applies items in order and stops at the first bad one, keeping what was read before it. The
// returned ChangedMask accumulates over calls until ClearChanged, so a cmReadError from an earlier
// read is still in it.
int32_t SVirtChannel::ReadSerialBlock(SSerialBlock &block) {
  // The items are read in place; only those other than events are copied out to be read.
  std::vector<SSerialView> items;
  block.Unpack(items);
  std::size_t stateIndex = 0, hardIndex = 0, eventIndex = 0;
  bool stateCountSeen = false;
  const int32_t setting = cmChanged | cmTiming;
  SSerialBlock it;
  for (const SSerialView &view : items) {
    const int id = view.Tag;
    // `it` is one buffer reused for the other items. For an event it still holds an earlier item,
    // so case 16 has to use `view`.
    if (id != 16) {
      it.Tag = view.Tag;
      it.Data.assign(view.Data);
    }
    bool ok = true;
    int32_t v = 0;
    switch (id) {
    case 0:
      Name = it.Data;
      break;
    case 1:
      SetHardChannels(it.Data);
      ChangedMask |= cmChanged | cmStructure;
      break;
    case 2:
      if ((ok = ReadInt(it, v)))
        Resolved = v != 0;
      break;
    case 3:
      if ((ok = ReadInt(it, v))) {
        Kind = v;
        ChangedMask |= setting;
      }
      break;
    case 4:
      // Checked before allocating: in a block of 10 items a count of 5000 is refused, being above
      // 10 + 1024.
      if ((ok = ReadInt(it, v) && CountFits(v, items.size()))) {
        States.assign(static_cast<std::size_t>(v), false);
        stateIndex = 0;
        stateCountSeen = true;
        ChangedMask |= setting;
      }
      break;
    case 5:
      // Lets an update address a single state by its position when no count came before. A
      // negative position is turned into one past the end, so the state that follows is ignored.
      if ((ok = ReadInt(it, v)) && !stateCountSeen)
        stateIndex = v < 0 ? States.size() : static_cast<std::size_t>(v);
      break;
    case 6:
      if (!(ok = ReadInt(it, v)))
        break;
      // Surplus states are ignored rather than treated as an error; pulses and events follow the
      // same rule.
      if (stateIndex < States.size()) {
        States[stateIndex++] = v != 0;
        ChangedMask |= setting;
      }
      break;
    case 7:
      if ((ok = ReadInt(it, v) && CountFits(v, items.size()))) {
        HardChannels.resize(static_cast<std::size_t>(v));
        hardIndex = 0;
      }
      break;
    case 8:
      if (hardIndex < HardChannels.size()) {
        ok = HardChannels[hardIndex++].ReadSerialBlock(it) != 2;
        ChangedMask |= setting;
      }
      break;
    case 9:
      ok = ReadExtended(it, Lead);
      break;
    case 10:
      ok = ReadExtended(it, Trail);
      break;
    case 11:
      ok = ReadExtended(it, ConnectSpace);
      break;
    case 12:
      ok = ReadExtended(it, Length);
      break;
    case 13:
      ok = ReadDouble(it, DutyCycleLimit);
      break;
    case 14:
      ok = ReadExtended(it, MaxLength);
      break;
    case 15:
      if ((ok = ReadInt(it, v) && CountFits(v, items.size()))) {
        // Creates the events with this channel as their owner; the items that follow carry just
        // time, state and tag.
        Events.assign(static_cast<std::size_t>(v), SChannelEvent(0, 0, 0, this));
        eventIndex = 0;
      }
      break;
    case 16:
      if (eventIndex < Events.size())
        ok = ReadEventItems(Events[eventIndex++], view);
      break;
    case 17:
      ok = ReadInt(it, Flags);
      break;
    case 18:
      ok = ReadInt(it, CheckFlags);
      break;
    default:
      // Unknown items are skipped without leaving a change mark.
      continue;
    }
    if (!ok) {
      // 2 in ChangeFlags tells a failed item from a changed one, which has 1.
      if (id >= 0 && id < kItemCount)
        ChangeFlags[id] = 2;
      ChangedMask |= cmReadError;
      return ChangedMask;
    }
    if ((id >= 9 && id <= 14) || id == 17 || id == 18)
      ChangedMask |= setting;
    // Items 1 and 7 are absent because SetHardChannels sets both flags when the text is read.
    if (id == 2 || id == 3 || id == 4 || id == 6 || (id >= 9 && id <= 14) || id == 17 ||
        id == 18)
      ChangeFlags[id] = 1;
  }
  return ChangedMask;
}

void SVirtChannel::ClearChanged() {
  ChangedMask = 0;
  std::fill(std::begin(ChangeFlags), std::end(ChangeFlags), 0);
}

// ---- sequence blocks ----

void WriteSequenceBlock(SSerialBlock &block, const std::vector<SChannelEvent> &events,
                        const std::string &text) {
  struct Group {
    const SVirtChannel *source;
    std::string name;
    std::vector<const SChannelEvent *> events;
  };
  // Groups go by channel name in order of first appearance, so two channels of the same name are
  // merged and the first supplies the flags and text. Events without a channel share the group
  // with the empty name.
  std::vector<Group> groups;
  for (const auto &e : events) {
    const std::string name = e.Channel ? e.Channel->Name : std::string();
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group &x) { return x.name == name; });
    if (g == groups.end()) {
      groups.push_back(Group{e.Channel, name, {}});
      // push_back may have moved the groups, so the iterator is taken anew.
      g = groups.end() - 1;
    }
    g->events.push_back(&e);
  }
  std::vector<SSerialBlock> items;
  items.emplace_back(0, static_cast<int32_t>(groups.size()));
  for (const auto &g : groups) {
    std::vector<SSerialBlock> ch;
    ch.emplace_back(0, g.name);
    ch.emplace_back(17, g.source ? g.source->Flags : 0);
    ch.emplace_back(1, g.source ? g.source->HardChannelText : std::string());
    // The count comes before the events because the reader creates its events from it and then
    // fills them in order.
    ch.emplace_back(15, static_cast<int32_t>(g.events.size()));
    ch.emplace_back(18, g.source ? g.source->CheckFlags : 0);
    for (const SChannelEvent *e : g.events) {
      SSerialBlock it(16);
      e->WriteSerialBlock(it);
      ch.push_back(std::move(it));
    }
    SSerialBlock one(1);
    one.Pack(ch);
    items.push_back(std::move(one));
  }
  if (!text.empty())
    items.emplace_back(2, text);
  block.Pack(items);
}

bool ReadSequenceBlock(SSerialBlock &block, std::vector<SVirtChannel> &channels,
                       std::string &text) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  std::size_t next = 0;
  for (auto &it : items) {
    if (it.Tag == 0) {
      int32_t n;
      if (!it.GetValue(n) || !CountFits(n, items.size()))
        return false;
      // Cleared before resizing so that each channel starts from its defaults, with nothing left
      // from an earlier read.
      channels.clear();
      channels.resize(static_cast<std::size_t>(n));
      next = 0;
    } else if (it.Tag == 1) {
      // Channels beyond the announced count, or ahead of any count, are skipped. If fewer arrive
      // than announced, the rest stay at their defaults.
      if (next >= channels.size())
        continue;
      // On failure the caller is left with a partly filled list.
      if (channels[next++].ReadSerialBlock(it) & cmReadError)
        return false;
    } else if (it.Tag == 2) {
      text = it.Data;
    }
  }
  return true;
}

// ---- names ----

namespace {
struct NameParts {
  std::string command, pattern;
  long number = 0;
};
NameParts Parts(const std::string &name) {
  NameParts p;
  std::vector<std::string> pieces;
  // A name has the form number@pattern@command. The three pieces are used below without a size
  // check, which relies on SplitString being asked for 3.
  SplitString(name, pieces, 3, "@", "");
  p.number = std::strtol(pieces[0].c_str(), nullptr, 10);
  p.pattern = pieces[1];
  p.command = pieces[2];
  return p;
}
} // namespace

// Orders by command, then pattern, then number. The number is compared as a value, so "2@p@c"
// comes before "10@p@c"; a number that cannot be parsed counts as 0.
bool CompareChannelNames(const SVirtChannel &a, const SVirtChannel &b) {
  const NameParts x = Parts(a.Name), y = Parts(b.Name);
  if (x.command != y.command)
    return x.command < y.command;
  if (x.pattern != y.pattern)
    return x.pattern < y.pattern;
  return x.number < y.number;
}

bool CompareChannelNames(const SVirtChannel *a, const SVirtChannel *b) {
  return CompareChannelNames(*a, *b);
}

std::string ChannelKindName(int32_t kind) {
  // The range test protects the table, since a kind read from a block is stored unchecked.
  return kind >= 0 && kind < ckKindCount ? kKindNames[kind] : "unknown";
}

std::string ChannelKindNameOf(const SVirtChannel &channel) { return ChannelKindName(channel.Kind); }

// ---- text commands ----

SRValue SVirtChannel::DoCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  using namespace consoleparserspc;
  const std::string word = ExtractDotField(path);
  // False without an argument or when it does not evaluate to a number; the commands then change
  // nothing and just answer with the current value.
  auto number = [&](double &v) {
    if (args.empty() || !args[0].EvaluateAs(out, vtDouble))
      return false;
    v = args[0].GetReal();
    return true;
  };
  double v = 0;
  if (word == "LIST" || word == "HELP") {
    for (const char *w : {"LIST", "LEAD", "TRAIL", "POLarity", "??", "??"})
      out << w << "\n";
    return SRValue(vtNoValue);
  }
  if (word == "LEAD") {
    if (number(v)) {
      Lead = v;
      ChangeFlags[9] = 1;
      ChangedMask |= cmChanged | cmTiming;
    }
    return SRValue(static_cast<double>(Lead));
  }
  if (word == "TRAIL") {
    if (number(v)) {
      Trail = v;
      ChangeFlags[10] = 1;
      ChangedMask |= cmChanged | cmTiming;
    }
    return SRValue(static_cast<double>(Trail));
  }
  if (word == "POLARITY" || word == "POL") {
    if (number(v)) {
      // Replaces bit 0 and keeps the other flags. The fraction is cut first, so 0.5 means 0 here,
      // while USE takes any nonzero value as true.
      Flags = (Flags & ~1) | (std::trunc(v) != 0 ? 1 : 0);
      ChangeFlags[17] = 1;
      ChangedMask |= cmChanged | cmTiming;
    }
    return SRValue(int32_t(Polarity() ? 1 : 0));
  }
  if (word == "USE") {
    // Acts on the first state alone; a channel without states ignores the value and answers 0. No
    // item flag is needed, as WriteSerialBlock always sends the states.
    if (number(v) && !States.empty()) {
      States[0] = v != 0;
      ChangedMask |= cmChanged | cmTiming;
    }
    return SRValue(int32_t(!States.empty() && States[0] ? 1 : 0));
  }
  return SRValue(vtError);
}
