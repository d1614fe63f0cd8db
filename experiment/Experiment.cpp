/*
 * Converts an experiment to a list of tagged items and applies such a list to it, keeping track of
 * what changed or failed. A read dispatches the items in order, ORs what they affect into the
 * status and leaves a mark per item; a changed-only write later sends just the marked ones. Those
 * marks stay until they are cleared as a whole, so callers write first and clear afterwards. The
 * order of a write matters to the reader, because axes must exist before the triggers and streams
 * that depend on them are applied.
 */
#include "experiment/Experiment.h"

#include "core/MailBox.h"
#include "streams/DataStream.h"
#include "experiment/Axis.h"
#include "experiment/Variable.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <utility>

namespace {

// Indexed by item id, so each name must stand at the position of its enum value. The entry at 8
// fills the gap between ids 7 and 9; without it the later names would shift by one.
const char *const kItemNames[SExperiment::sidItemCount] = {
    "sidExpName",        "sidExpState",       "sidErrorEx",         "sidContainUnsavedData",
    "sidFileName",       "sidSampleInfo",     "sidExperimentInfo",  "sidProgText",
    "sidUnused",         "sidExpAxis",        "sidSetupAxis",       "sidScopePosition",
    "sidScopeOnStart",   "sidStreamProcPars", "sidMaxSeqPerShot",   "sidPackAxis",
    "sidWarmUp",         "sidWarmUpScans",    "sidWarmUpTime",      "sidTriggers",
    "sidStreamAxis",     "sidNoAutoSave",     "sidStartTime",       "sidFinishTime",
    "sidTotalTime",      "sidDevConfig",      "sidPulseConfig",     "sidStreamIndex",
    "sidStreams",        "sidDeviceSettings"};

// The order of a write.
constexpr int kWriteOrder[] = {0,  1,  2,  4,  5,  6,  7,  9,  19, 20, 21, 10, 28, 11,
                               12, 13, 14, 15, 16, 17, 18, 29, 22, 23, 24, 25, 26, 3};

constexpr int32_t kKindPlain = 0;
constexpr int32_t kKindDecision = 2;
// A decision variable's streamIndex is this base plus its place in decisionStreams: 1002 means
// entry 2.
constexpr int32_t kDecisionStreamBase = 1000;

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

SSerialBlock Nested(int32_t tag) { return SSerialBlock(tag); }

} // namespace

const char *SExperiment::ItemName(int id) {
  return id >= 0 && id < sidItemCount ? kItemNames[id] : "";
}

SExperiment::SExperiment() {
  SetDefaults();
  // SetDefaults neither fills the program text nor creates sweep axes, so a new experiment gets
  // both here.
  programText.assign(1, "detect a");
  sweepAxes.EnsureStandardAxes();
  SetAllChanged();
}

SExperiment::~SExperiment() {
  program.Clear();
  deviceSettings.clear();
  // The body runs before any member is destroyed, so this call is made while the axis lists still
  // exist. Left to the members, the streams would go after the axes, being declared before them.
  DeleteStreams(0);
}

// Starts by dropping old marks and failure bits and ends by marking everything, so the next
// changed-only write sends the whole state. The program text, streams, device settings and
// information lists keep their contents. Takes no experiment lock itself.
void SExperiment::SetDefaults() {
  ClearChanged();
  readyState = 0;
  streamRunState = 0;
  timeFormat = 2;
  dataState = 2;
  streamAxis = 256;
  name = "Experiment";
  runProgress[0] = 1.0;
  runProgress[1] = 0.0;
  runProgress[2] = 1.0;
  runProgress[3] = 1.0;
  noAutoSave = false;
  programCompiled = false;
  program.Clear();
  scopePosition = 0;
  scopeOnStart = true;
  maxSeqPerShot = packAxis = warmUp = warmUpScans = 0;
  warmUpTime = 0.0;
  // The set-up list is emptied first, so repeated calls do not pile up further copies of the three
  // axes.
  setupAxes.DeleteAll();
  const struct {
    int32_t type;
    const char *name;
  } setup[] = {{0x100001, "presetup"}, {0x100002, "postsetup"}, {0x100003, "eachpoint"}};
  for (const auto &s : setup) {
    SAxis *axis = setupAxes.CreateAxis(1, nullptr, s.type);
    if (axis)
      axis->SetName(s.name);
  }
  startTime = finishTime = Now();
  totalTime = 0;
  SetAllChanged();
}

// Every path takes the three locks in this same order; a path that took a list's lock first could
// deadlock with this one.
void SExperiment::Lock() {
  lock_.Enter();
  sweepAxes.lock.Enter();
  setupAxes.lock.Enter();
}

bool SExperiment::TryLock() {
  if (!lock_.TryEnter())
    return false;
  // Only the outer lock is tried. The list locks are entered with a waiting call, which does not
  // stall as long as other threads reach them through the outer lock too.
  sweepAxes.lock.Enter();
  setupAxes.lock.Enter();
  return true;
}

void SExperiment::Unlock() {
  // A thread that gets the outer lock here simply waits at the list locks until they are released
  // below.
  lock_.Leave();
  sweepAxes.lock.Leave();
  setupAxes.lock.Leave();
}

void SExperiment::SetLive(bool live) {
  SExperimentLock guard(*this);
  sweepAxes.SetLive(live);
  setupAxes.SetLive(live);
}

// The trigger count is kept in the sweep list alone; the experiment has no copy that could differ
// from it.
int32_t SExperiment::GetTriggers() const { return sweepAxes.triggers; }

void SExperiment::SetTriggers(int32_t triggers) { sweepAxes.SetLengths(triggers); }

void SExperiment::SetDataState(int32_t state) {
  // The mark is written and cleared for the clients under the lock (the service tick), and
  // the run thread, a save for a client and the daemon set the state from their own threads.
  SExperimentLock guard(*this);
  dataState = state;
  itemFlags[sidContainUnsavedData] = 1;
}

void SExperiment::Write(STCPIPSerialBlock &target, int mode) {
  // The cast selects the overload below; without it this function would call itself without end.
  Write(static_cast<SSerialBlock &>(target), mode);
}

// Collects the items first and packs them in one go at the end. The marks are not reset here, so a
// second changed-only write sends the same items again until ClearChanged is called.
void SExperiment::Write(SSerialBlock &target, int mode) {
  SExperimentLock guard(*this);
  const bool full = mode == 0 || mode == 2;
  if (!full)
    MarkChangedAxisLists();
  std::vector<SSerialBlock> items;
  items.reserve(std::size(kWriteOrder));
  // The reader applies items in this order. Triggers (19) and streams (28) follow the sweep axes
  // (9), whose read may rebuild the streams, and the data state (3) comes last because a
  // structural change of the sweep axes sets it to 2. Ids 8 and 27 are absent: 27 occurs only
  // inside the streams item.
  for (int id : kWriteOrder) {
    if (!full && itemFlags[id] == 0)
      continue;
    switch (id) {
    case sidExpName: items.emplace_back(id, name); break;
    case sidExpState: items.emplace_back(id, readyState); break;
    case sidErrorEx: items.emplace_back(id, errorText); break;
    case sidContainUnsavedData: items.emplace_back(id, dataState); break;
    case sidFileName: items.emplace_back(id, headerFileName); break;
    case sidSampleInfo:
    case sidExperimentInfo: {
      SSerialBlock b = Nested(id);
      (id == sidSampleInfo ? sampleInfo : experimentInfo).Write(b, !full);
      items.push_back(std::move(b));
      break;
    }
    case sidProgText: {
      SSerialBlock b = Nested(id);
      SerializeStringList(b, programText);
      items.push_back(std::move(b));
      break;
    }
    case sidExpAxis:
    case sidSetupAxis: {
      SSerialBlock b = Nested(id);
      (id == sidExpAxis ? sweepAxes : setupAxes).Write(b, !full);
      items.push_back(std::move(b));
      break;
    }
    case sidTriggers: items.emplace_back(id, GetTriggers()); break;
    case sidStreamAxis: items.emplace_back(id, streamAxis); break;
    case sidNoAutoSave: items.emplace_back(id, int32_t(noAutoSave ? 1 : 0)); break;
    case sidStreams: {
      std::vector<SSerialBlock> entries;
      entries.reserve(streams.size() * 2);
      // Each stream gives two entries, its index and then its content, so two streams yield the
      // tags 27, 28, 27, 28. A changed-only write still sends an entry for every stream.
      for (std::size_t i = 0; i < streams.size(); ++i) {
        entries.emplace_back(sidStreamIndex, static_cast<int32_t>(i));
        SSerialBlock s(sidStreams);
        streams[i]->Write(s, !full);
        entries.push_back(std::move(s));
      }
      SSerialBlock b = Nested(id);
      b.Pack(entries);
      items.push_back(std::move(b));
      break;
    }
    case sidScopePosition: items.emplace_back(id, scopePosition); break;
    case sidScopeOnStart: items.emplace_back(id, int32_t(scopeOnStart ? 1 : 0)); break;
    case sidStreamProcPars: {
      SSerialBlock b = Nested(id);
      scopeIntegration.Write(b, !full);
      items.push_back(std::move(b));
      break;
    }
    case sidMaxSeqPerShot: items.emplace_back(id, maxSeqPerShot); break;
    case sidPackAxis: items.emplace_back(id, packAxis); break;
    case sidWarmUp: items.emplace_back(id, warmUp); break;
    case sidWarmUpScans: items.emplace_back(id, warmUpScans); break;
    case sidWarmUpTime: items.emplace_back(id, warmUpTime); break;
    case sidDeviceSettings: {
      std::vector<SSerialBlock> entries;
      entries.reserve(deviceSettings.size() + 1);
      // The count goes first under tag -1, followed by the settings tagged from 0: three settings
      // make four entries. Each one is written whole even in a changed-only write, since the
      // reader rebuilds the list from scratch.
      entries.emplace_back(-1, static_cast<int32_t>(deviceSettings.size()));
      for (std::size_t i = 0; i < deviceSettings.size(); ++i) {
        SSerialBlock s(static_cast<int32_t>(i));
        deviceSettings[i].Write(s, false);
        entries.push_back(std::move(s));
      }
      SSerialBlock b = Nested(id);
      b.Pack(entries);
      items.push_back(std::move(b));
      break;
    }
    case sidStartTime: items.emplace_back(id, startTime); break;
    case sidFinishTime: items.emplace_back(id, finishTime); break;
    case sidTotalTime: items.emplace_back(id, totalTime); break;
    case sidDevConfig: items.emplace_back(id, devConfigFile); break;
    case sidPulseConfig: items.emplace_back(id, pulseConfigFile); break;
    default: break;
    }
  }
  target.Pack(items);
}

// Raises only flags that are 0, so a status or failure value already stored for a list survives.
// The caller holds the experiment's lock.
void SExperiment::MarkChangedAxisLists() {
  for (auto [list, item] : {std::pair{&sweepAxes, int(sidExpAxis)}, std::pair{&setupAxes, int(sidSetupAxis)}})
    if (itemFlags[item] == 0 && list->HoldsChangedAxis())
      itemFlags[item] = 1;
}

bool SExperiment::HasChanges() {
  SExperimentLock guard(*this);
  MarkChangedAxisLists();
  return status != 0 || std::any_of(std::begin(itemFlags), std::end(itemFlags), [](int32_t f) { return f != 0; });
}

// Translates the list's status bits into the experiment's, whose values differ: 0x120 from the
// list becomes esRebind and esSweepPositions, 0x840. The untranslated status is stored as the
// item's flag, so on failure GetErrorItems finds bit 2 there.
bool SExperiment::ReadSweepList(SSerialBlock &item) {
  const int32_t s = sweepAxes.Read(item);
  itemFlags[sidExpAxis] = s;
  if (s & esFailed)
    return false;
  if (s & 0x10)
    status |= esSweepStructure;
  if (s & 0x20)
    status |= esRebind;
  if (s & 0x40)
    status |= esValues;
  if (s & 0x100)
    status |= esSweepPositions;
  if (s & 0x10000)
    status |= esVisible;
  // Tests the accumulated status rather than s, so a structure bit left since the last
  // ClearChanged, or set by SetAllChanged (0x6F0 contains 0x10), also leads to a rebuild.
  if (status & esSweepStructure) {
    SetDataState(2);
    BuildStreams();
    UpdateSignalAxisText();
    status |= esLayout;
  }
  // Done after a possible rebuild, so the conditions go into the decision streams as they stand
  // then.
  if (s & 0x200)
    CopyDecisionConditions();
  return true;
}

// The caller must keep the returned object in a named variable: a discarded one releases the mutex
// at once. Without a run's lock it is empty and owns nothing.
std::unique_lock<std::recursive_mutex> SExperiment::LockDecisions() {
  return decisionLock ? std::unique_lock<std::recursive_mutex>(*decisionLock)
                      : std::unique_lock<std::recursive_mutex>();
}

void SExperiment::CopyDecisionConditions() {
  const auto evaluating = LockDecisions();
  for (SAxis *axis : sweepAxes) {
    for (SVariable *v : *axis) {
      if (v->kind != kKindDecision)
        continue;
      // With three decision streams, streamIndex 1002 gives k = 2 and is copied; 1003 or anything
      // below 1000 is skipped.
      const int32_t k = v->streamIndex - kDecisionStreamBase;
      if (k < 0 || static_cast<std::size_t>(k) >= decisionStreams.size())
        continue;
      auto *d = static_cast<SDecision *>(v);
      // Assigns only the SCondition part, leaving the other members of the decision stream as they
      // are.
      static_cast<SCondition &>(decisionStreams[static_cast<std::size_t>(k)]) =
          static_cast<const SCondition &>(*d);
    }
  }
}

// Differs from the sweep list in that a structural change only asks for a new layout: the streams
// and the data state are left alone.
bool SExperiment::ReadSetupList(SSerialBlock &item) {
  const int32_t s = setupAxes.Read(item);
  itemFlags[sidSetupAxis] = s;
  if (s & esFailed)
    return false;
  if (s & 0x10)
    status |= esLayout;
  if (s & 0x20)
    status |= esRebind;
  if (s & 0x40)
    status |= esValues;
  if (s & 0x100)
    status |= esSetupPositions;
  if (s & 0x10000)
    status |= esVisible;
  return true;
}

// An index entry selects the stream for the content entries after it. Content before any index, or
// for an index with no stream, is ignored, as no streams are created here. An unreadable index
// fails the item, but streams read before it keep their new values.
bool SExperiment::ReadStreams(SSerialBlock &item) {
  std::vector<SSerialBlock> entries;
  item.Unpack(entries);
  int32_t current = -1;
  for (auto &e : entries) {
    if (e.Tag == sidStreamIndex) {
      if (!e.GetValue(current))
        return false;
    } else if (e.Tag == sidStreams) {
      if (current >= 0 && static_cast<std::size_t>(current) < streams.size())
        streams[static_cast<std::size_t>(current)]->Read(e);
    }
  }
  itemFlags[sidStreams] = 1;
  status |= esVisible;
  return true;
}

bool SExperiment::ReadDeviceSettings(SSerialBlock &item) {
  std::vector<SSerialBlock> entries;
  item.Unpack(entries);
  int32_t count = 0;
  // Checked before the clear, so an item without a readable leading number leaves the present
  // settings in place.
  if (entries.empty() || !entries[0].GetValue(count))
    return false;
  deviceSettings.clear();
  deviceSettings.reserve(entries.size() - 1);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    deviceSettings.emplace_back();
    deviceSettings.back().Read(entries[i]);
  }
  return true;
}

bool SExperiment::ReadKeepsStructure(const SSerialBlock &item) const {
  switch (item.Tag) {
  case sidExpAxis:
    return sweepAxes.ReadKeepsStructure(item);
  case sidSetupAxis:
    return setupAxes.ReadKeepsStructure(item);
  case sidProgText:
  case sidTriggers:
  case sidStreams:
    return false;
  // Unknown tags end up here too, as Read ignores them.
  default:
    return true;
  }
}

uint64_t SExperiment::AxesHeldBytes() const { return sweepAxes.HeldBytes() + setupAxes.HeldBytes(); }

uint64_t SExperiment::AxesBytesAfterRead(const SSerialBlock &source) const {
  // Unpacks a copy, so the caller's block can still be read afterwards.
  SSerialBlock copy = source;
  std::vector<SSerialBlock> items;
  copy.Unpack(items);
  return AxesBytesAfterItems(items);
}

// A list missing from the message counts with what it holds now, and one that occurs repeatedly
// with its largest result. Sweep items of 10 and 30 MB with a set-up list holding 5 MB give 35 MB.
uint64_t SExperiment::AxesBytesAfterItems(const std::vector<SSerialBlock> &items) const {
  uint64_t sweep = 0, setup = 0;
  bool sweepSeen = false, setupSeen = false;
  for (const auto &item : items) {
    if (item.Tag == sidExpAxis) {
      sweep = std::max(sweep, sweepAxes.BytesAfterRead(item));
      sweepSeen = true;
    } else if (item.Tag == sidSetupAxis) {
      setup = std::max(setup, setupAxes.BytesAfterRead(item));
      setupSeen = true;
    }
  }
  return (sweepSeen ? sweep : sweepAxes.HeldBytes()) + (setupSeen ? setup : setupAxes.HeldBytes());
}

// The status is not reset at the start, so the result also carries bits from earlier reads. Items
// applied before a failing one are not rolled back.
int32_t SExperiment::Read(SSerialBlock &source) {
  SExperimentLock guard(*this);
  std::vector<SSerialBlock> items;
  source.Unpack(items);
  // What the axes would hold afterwards, both lists together: a message asking for more than
  // they may hold is refused before anything changes.
  if (const uint64_t bytes = AxesBytesAfterItems(items); bytes > ReceivedAxesBudget()) {
    status |= esFailed;
    for (const auto &item : items)
      if (item.Tag == sidExpAxis || item.Tag == sidSetupAxis)
        itemFlags[item.Tag] = esFailed;
    GetMailBox()->Post("SExperiment", 2,
                       "The received experiment needs %llu MB for its axes, more than they may hold; nothing was changed.",
                       static_cast<unsigned long long>(bytes >> 20));
    return status;
  }
  for (auto &item : items) {
    const int32_t id = item.Tag;
    int32_t iv = 0;
    double dv = 0.0;
    bool ok = true;
    switch (id) {
    case sidExpName:
      name = item.Data;
      itemFlags[id] = 1;
      status |= esVisible;
      break;
    case sidExpState:
      // This break leaves the switch, not the loop, so a value that cannot be read reaches the
      // failure handling after the switch.
      if (!(ok = item.GetValue(iv)))
        break;
      if (iv != readyState) {
        readyState = iv;
        itemFlags[id] = 1;
        status |= esVisible;
      }
      break;
    case sidErrorEx:
      errorText = item.Data;
      itemFlags[id] = 1;
      break;
    case sidContainUnsavedData:
      if (!(ok = item.GetValue(iv)))
        break;
      dataState = iv;
      itemFlags[id] = 1;
      status |= esVisible;
      break;
    case sidFileName:
      headerFileName = item.Data;
      itemFlags[id] = 1;
      break;
    case sidSampleInfo:
    case sidExperimentInfo: {
      // The list's own status goes into the flag only: a refused list (a count its items cannot
      // hold) is named by GetErrorItems, and the items after it are still read.
      itemFlags[id] = (id == sidSampleInfo ? sampleInfo : experimentInfo).Read(item);
      break;
    }
    case sidProgText: {
      // Read into a local list first, so a damaged item leaves the old program text intact.
      std::vector<std::string> lines;
      if (!(ok = DeserializeStringList(item, lines)))
        break;
      programText = std::move(lines);
      programCompiled = false;
      itemFlags[id] = 1;
      status |= esVisible | esRecompile;
      break;
    }
    case sidExpAxis:
      if (!ReadSweepList(item)) {
        // Returns directly because the item's flag already holds the list's own status, which the
        // common failure handling would overwrite with a plain 2.
        status |= esFailed;
        return status;
      }
      break;
    case sidSetupAxis:
      if (!ReadSetupList(item)) {
        status |= esFailed;
        return status;
      }
      break;
    case sidScopePosition:
    case sidScopeOnStart:
      if (!(ok = item.GetValue(iv)))
        break;
      if (id == sidScopePosition)
        scopePosition = iv;
      else
        scopeOnStart = iv != 0;
      itemFlags[id] = 1;
      status |= esScope;
      break;
    case sidStreamProcPars: {
      const int32_t s = scopeIntegration.Read(item);
      itemFlags[id] = s;
      if (s & esFailed) {
        status |= esFailed;
        return status;
      }
      // Plain variables of the first sweep axis carry their own copy of these settings and must
      // follow the change. The count is checked because an empty list has no axis 0.
      if (sweepAxes.GetCount() > 0)
        for (SVariable *v : *sweepAxes.GetAxis(0))
          if (v->kind == kKindPlain)
            v->scope = scopeIntegration;
      status |= esScopeIntegration;
      break;
    }
    case sidMaxSeqPerShot:
    case sidPackAxis:
      if (!(ok = item.GetValue(iv)))
        break;
      (id == sidMaxSeqPerShot ? maxSeqPerShot : packAxis) = iv;
      itemFlags[id] = 1;
      status |= esVisible | esPacking;
      break;
    case sidWarmUp:
    case sidWarmUpScans:
      if (!(ok = item.GetValue(iv)))
        break;
      (id == sidWarmUp ? warmUp : warmUpScans) = iv;
      itemFlags[id] = 1;
      status |= esVisible | esWarmUp;
      break;
    case sidWarmUpTime:
      if (!(ok = item.GetValue(dv)))
        break;
      warmUpTime = dv;
      itemFlags[id] = 1;
      status |= esVisible | esWarmUp;
      break;
    case sidTriggers:
      if (!(ok = item.GetValue(iv)))
        break;
      // Acts on the sweep axes just read when both items come in one message. The compiled program
      // no longer counts as valid, so CheckReady gives 0 until it is compiled again.
      sweepAxes.SetLengths(iv);
      programCompiled = false;
      itemFlags[id] = 1;
      status |= esVisible | esRecompile;
      break;
    case sidStreamAxis:
      if (!(ok = item.GetValue(iv)))
        break;
      // 0 stands for the default, 256; other values are taken as they are.
      streamAxis = iv == 0 ? 256 : iv;
      itemFlags[id] = 1;
      status |= esVisible;
      break;
    case sidNoAutoSave:
      if (!(ok = item.GetValue(iv)))
        break;
      noAutoSave = iv != 0;
      itemFlags[id] = 1;
      status |= esVisible;
      break;
    case sidStartTime:
    case sidFinishTime:
    case sidTotalTime:
      if (!(ok = item.GetValue(iv)))
        break;
      (id == sidStartTime ? startTime : id == sidFinishTime ? finishTime : totalTime) = iv;
      itemFlags[id] = 1;
      break;
    case sidDevConfig:
      devConfigFile = item.Data;
      itemFlags[id] = 1;
      break;
    case sidPulseConfig:
      pulseConfigFile = item.Data;
      itemFlags[id] = 1;
      break;
    case sidStreams:
      ok = ReadStreams(item);
      break;
    case sidDeviceSettings:
      ok = ReadDeviceSettings(item);
      break;
    default:
      break;
    }
    if (!ok) {
      // Only the cases above can clear ok, so id is within the array here; an unknown tag never
      // gets this far.
      itemFlags[id] = 2;
      status |= esFailed;
      return status;
    }
  }
  return status;
}

// Also wipes the failure bits, so GetErrorItems has to be called before it.
void SExperiment::ClearChanged() {
  status = 0;
  for (auto &f : itemFlags)
    f = 0;
  sweepAxes.ClearChanged();
  setupAxes.ClearChanged();
  scopeIntegration.ClearChanged();
  for (auto &s : streams)
    s->ClearChanged();
  schemes.ClearChanged();
}

void SExperiment::SetAllChanged() {
  // Assigned, not ORed: an earlier esFailed disappears, and the flags become 1, which lacks the
  // failure bit 2.
  status = esAllChanged;
  for (auto &f : itemFlags)
    f = 1;
  schemes.MarkAllChanged();
}

// Flag value 1 means changed, bit 2 means failed: a flag of 2 at id 7 adds "sidProgText ". The
// axis lists and the scope integration add their own details when their status has that bit.
std::string SExperiment::GetErrorItems() {
  std::string text;
  for (int id = 0; id < sidItemCount; ++id)
    if (itemFlags[id] & 2) {
      text += kItemNames[id];
      text += ' ';
    }
  if (sweepAxes.status & 2)
    text += "ExpAxis " + sweepAxes.GetErrorItems();
  if (setupAxes.status & 2)
    text += "SetupAxis " + setupAxes.GetErrorItems();
  if (scopeIntegration.status & 2)
    text += "ProcPars " + scopeIntegration.GetErrorItems();
  return text;
}

void SExperiment::AddDeviceSettings(const std::string &device, const std::string &key,
                                    const std::string &value) {
  deviceSettings.emplace_back(device, key, value);
}

void SExperiment::SetReady(int32_t ready) {
  // An unchanged state leaves no mark, so repeated checks do not cause further changed-only
  // writes.
  if (ready == readyState)
    return;
  readyState = ready;
  itemFlags[sidExpState] = 1;
  status |= esVisible;
}

// Once one condition fails, the remaining axes and streams are no longer asked. Empty axis lists
// pass, and so does an empty stream list even when data is demanded.
int32_t SExperiment::CheckReady(bool streamsMustHoldData) {
  SExperimentLock guard(*this);
  bool ready = programCompiled && GetTriggers() > 0;
  for (SAxisVector *list : {&sweepAxes, &setupAxes})
    for (SAxis *a : *list)
      ready = ready && a->AllVariablesValid();
  if (ready && streamsMustHoldData)
    for (const auto &s : streams)
      ready = ready && s->IsAllocated();
  SetReady(ready ? 1 : 0);
  return readyState;
}
