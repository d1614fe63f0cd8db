/*
 * Treats the experiment as sender and receiver of tagged item lists. One experiment, or a block
 * packed by hand, supplies the items; another reads them and returns a status word, while a flag
 * per item records what happened to it. Status bits add up over reads, and construction sets them
 * all, so the tests call ClearChanged before a Read whose bits they compare. Structural items have
 * side effects, such as rebuilding the streams, which makes the order of items matter.
 */
#include "streams/DataStream.h"
#include "experiment/Axis.h"
#include "experiment/Condition.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "tests/experiment/Helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The item tags in the order of a complete write. The stream list, 28, follows the sweep axes, 9,
// because its entries address streams that exist only once the axes have been read. The data
// state, 3, is last, since new axes set it to 2 and would overwrite the sender's value.
const std::vector<int32_t> kFullOrder = {0,  1,  2,  4,  5,  6,  7,  9,  19, 20, 21, 10, 28, 11,
                                         12, 13, 14, 15, 16, 17, 18, 29, 22, 23, 24, 25, 26, 3};

// Modes 0 and 2 write everything; mode 1 writes only what has changed.
SSerialBlock WriteOf(SExperiment &e, int mode) {
  SSerialBlock b;
  e.Write(b, mode);
  return b;
}

// Signal axis of `points` with the given plain variables, under an X axis of `xPoints`.
void Layout(SExperiment &e, int points, const std::vector<std::string> &signals, int xPoints,
            const std::vector<std::string> &onX) {
  SAxis *signal = e.sweepAxes.FindAxis(0x10001, true);
  signal->SetSize(points);
  for (const auto &n : signals)
    signal->CreateVariable(n, 0);
  if (xPoints > 0) {
    SAxis *x = e.sweepAxes.FindAxis(0x800, true);
    x->SetSize(xPoints);
    for (const auto &n : onX)
      x->CreateVariable(n, 0);
  }
}

} // namespace

// Pins the state of a new experiment: a signal axis and a parameter axis to sweep, three named
// set-up axes, and all status bits set, so that its first changed-only write is complete.
TEST(Experiment, DefaultsAndConstruction) {
  SExperiment e;
  EXPECT_STREQ(e.GetName(), "Experiment");
  EXPECT_EQ(e.programText, (std::vector<std::string>{"detect a"}));
  EXPECT_EQ(e.dataState, 2);
  EXPECT_EQ(e.streamAxis, 256);
  EXPECT_EQ(e.timeFormat, 2);
  EXPECT_FALSE(e.programCompiled);
  EXPECT_TRUE(e.scopeOnStart);
  EXPECT_EQ(e.status, SExperiment::esAllChanged);
  ASSERT_EQ(e.sweepAxes.GetCount(), 2);
  EXPECT_EQ(e.sweepAxes.GetAxis(0)->GetType(), 0x10001);
  EXPECT_EQ(e.sweepAxes.GetAxis(1)->GetType(), 0x100);
  ASSERT_EQ(e.setupAxes.GetCount(), 3);
  const char *names[] = {"presetup", "postsetup", "eachpoint"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e.setupAxes.GetAxis(i)->GetType(), 0x100001 + i);
    EXPECT_EQ(e.setupAxes.GetAxis(i)->GetName(), names[i]);
  }
  EXPECT_EQ(e.startTime, e.finishTime);
}

TEST(Experiment, WriteModes) {
  SExperiment e;
  EXPECT_EQ(TagsOf(WriteOf(e, 0)), kFullOrder);
  EXPECT_EQ(TagsOf(WriteOf(e, 2)), kFullOrder);
  // Every flag is set after construction, so a changed-only write is complete too.
  EXPECT_EQ(TagsOf(WriteOf(e, 1)), kFullOrder);
  e.ClearChanged();
  // With nothing changed, the write still leaves 8 bytes and no items, so an empty result is
  // recognised by its size.
  EXPECT_EQ(WriteOf(e, 1).Data.size(), 8u);
  EXPECT_EQ(TagsOf(WriteOf(e, 0)), kFullOrder);
  e.SetDataState(0);
  // Mode 7 leaves out unchanged items too: after the clear only the data state was touched, and it
  // goes out alone.
  EXPECT_EQ(TagsOf(WriteOf(e, 7)), (std::vector<int32_t>{3}));
  e.SetAllChanged();
  EXPECT_EQ(TagsOf(WriteOf(e, 1)), kFullOrder);
}

// A run moves an axis (or counts its repetitions) without marking the experiment's item of the
// list; a changed-only write carries the list all the same, and a client's copy follows.
TEST(Experiment, AnAxisChangedAloneGoesOutWithItsList) {
  struct Case {
    const char *what;
    int32_t item;
    std::function<void(SExperiment &)> change;
    std::function<int32_t(const SExperiment &)> seen;
  } cases[] = {
      {"a sweep axis moved", SExperiment::sidExpAxis, [](SExperiment &e) { e.sweepAxes.GetAxis(1)->SetPosition(2); },
       [](const SExperiment &e) { return e.sweepAxes.GetAxis(1)->position; }},
      {"a set-up axis's repetition", SExperiment::sidSetupAxis,
       [](SExperiment &e) { e.setupAxes.GetAxis(2)->SetCurrentRepetition(2); },
       [](const SExperiment &e) { return e.setupAxes.GetAxis(2)->currentRepetition; }},
  };
  for (const Case &c : cases) {
    // Asked for its changes first (the service tick) or written at once.
    for (bool asked : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (asked ? ", asked first" : ", written at once"));
      SExperiment e;
      // Four points and four repetitions make room for the value 2 that the changes set and the
      // copy is checked for.
      e.sweepAxes.GetAxis(1)->SetSize(4);
      e.setupAxes.GetAxis(2)->SetRepetitions(4);
      // The copy first gets everything, so that the later block, which holds a single list, finds
      // axes of the same layout to apply to.
      SSerialBlock whole = WriteOf(e, 0);
      SExperiment copy;
      copy.Read(whole);
      e.ClearChanged();
      EXPECT_FALSE(e.HasChanges());
      c.change(e);
      if (asked) {
        EXPECT_TRUE(e.HasChanges());
      }
      SSerialBlock changes = WriteOf(e, 1);
      EXPECT_EQ(TagsOf(changes), (std::vector<int32_t>{c.item}));
      copy.ClearChanged();
      copy.Read(changes);
      EXPECT_EQ(c.seen(copy), 2);
      // Clearing the experiment has to clear the marks inside its axes as well; otherwise the same
      // list would go out with the next write.
      e.ClearChanged();
      EXPECT_FALSE(e.HasChanges());
      EXPECT_EQ(WriteOf(e, 1).Data.size(), 8u);
    }
  }
}

// Gives the fields values that differ from the defaults, so an item lost on the way shows up in
// the comparison. X has no variables here, which leaves two streams, "re" and "im", on three axes.
TEST(Experiment, FullTransferRoundTrip) {
  SExperiment a;
  a.name = "Rabi";
  a.errorText = "none";
  a.headerFileName = "/data/rabi.exp";
  a.programText = {"TIME t", "detect a"};
  a.scopePosition = 12;
  a.scopeOnStart = false;
  a.maxSeqPerShot = 3;
  a.packAxis = 4;
  a.warmUp = 1;
  a.warmUpScans = 5;
  a.warmUpTime = 2.5;
  a.streamAxis = 0x800;
  a.noAutoSave = true;
  a.startTime = 1000;
  a.finishTime = 2000;
  a.totalTime = 900;
  a.devConfigFile = "spec.cfg";
  a.pulseConfigFile = "puls.cfp";
  a.dataState = 1;
  a.AddDeviceSettings("Field", "Center", "3400 G");
  a.AddDeviceSettings("aliases", "B0", "Center@Field");
  Layout(a, 1024, {"re", "im"}, 10, {});
  a.SetTriggers(4);
  a.BuildStreams();
  // Set after BuildStreams, as the stream must exist first. On the receiving side the rebuild
  // would likewise lose this value if the stream list came before the axes.
  a.streams[1]->SetDwellTime(5e-9);

  SSerialBlock b = WriteOf(a, 0);
  SExperiment c;
  c.ClearChanged();
  const int32_t st = c.Read(b);
  EXPECT_EQ(st & SExperiment::esFailed, 0) << c.GetErrorItems();
  EXPECT_EQ(c.name, "Rabi");
  EXPECT_EQ(c.errorText, "none");
  EXPECT_EQ(c.headerFileName, "/data/rabi.exp");
  EXPECT_EQ(c.programText, a.programText);
  EXPECT_EQ(c.scopePosition, 12);
  EXPECT_FALSE(c.scopeOnStart);
  EXPECT_EQ(c.maxSeqPerShot, 3);
  EXPECT_EQ(c.packAxis, 4);
  EXPECT_EQ(c.warmUp, 1);
  EXPECT_EQ(c.warmUpScans, 5);
  EXPECT_EQ(c.warmUpTime, 2.5);
  EXPECT_EQ(c.streamAxis, 0x800);
  EXPECT_TRUE(c.noAutoSave);
  EXPECT_EQ(c.startTime, 1000);
  EXPECT_EQ(c.finishTime, 2000);
  EXPECT_EQ(c.totalTime, 900);
  EXPECT_EQ(c.devConfigFile, "spec.cfg");
  EXPECT_EQ(c.pulseConfigFile, "puls.cfp");
  EXPECT_EQ(c.GetTriggers(), 4);
  EXPECT_EQ(c.sweepAxes.GetCount(), 3);
  // The sweep structure arrived: streams were rebuilt and the layout is new; the sender's data
  // state comes last and holds.
  EXPECT_EQ(c.dataState, 1);
  EXPECT_EQ(c.streams.size(), 2u);
  EXPECT_TRUE(st & SExperiment::esSweepStructure);
  EXPECT_TRUE(st & SExperiment::esLayout);
  EXPECT_TRUE(st & SExperiment::esRecompile);
  ASSERT_EQ(c.deviceSettings.size(), 2u);
  EXPECT_EQ(c.deviceSettings[1].deviceName, "aliases");
  EXPECT_EQ(c.deviceSettings[1].key, "B0");
  EXPECT_EQ(c.deviceSettings[1].value, "Center@Field");
  EXPECT_EQ(c.streams[1]->dwellTime, 5e-9);
  // A full write of the copy gives the same bytes.
  EXPECT_EQ(WriteOf(c, 0).Data, b.Data);
}

// Lists the status bits that single items raise. An item that repeats the current value, such as
// the ready state, raises none, and an unknown tag is passed over without failing.
TEST(Experiment, ReadItemEffects) {
  struct Case {
    const char *what;
    std::vector<SSerialBlock> items;
    int32_t bits;
  } cases[] = {
      {"empty", {}, 0},
      {"name", {SSerialBlock(0, "x")}, 0x10000},
      {"error text", {SSerialBlock(2, "oops")}, 0},
      {"same ready state", {SSerialBlock(1, int32_t(0))}, 0},
      {"scope position", {SSerialBlock(11, int32_t(3))}, 0x200},
      {"packing", {SSerialBlock(15, int32_t(3))}, 0x10400},
      {"warm-up", {SSerialBlock(18, 1.5)}, 0x14000},
      {"triggers", {SSerialBlock(19, int32_t(8))}, 0x10020},
      {"unknown", {SSerialBlock(77, int32_t(8))}, 0},
  };
  // A new experiment per case keeps bits from adding up between the cases.
  for (const auto &c : cases) {
    SExperiment e;
    e.ClearChanged();
    SSerialBlock b = Packed(c.items);
    EXPECT_EQ(e.Read(b), c.bits) << c.what;
  }

  SExperiment e;
  e.ClearChanged();
  e.programCompiled = true;
  SSerialBlock prog(7);
  SerializeStringList(prog, {"detect b"});
  SSerialBlock b = Packed({prog, SSerialBlock(20, int32_t(0)), SSerialBlock(12, int32_t(7))});
  // The bits of the three items are joined, here to 0x10220. New program text also takes back
  // programCompiled, since the compiled state belonged to the old text.
  EXPECT_EQ(e.Read(b), 0x10020 | 0x10000 | 0x200);
  EXPECT_FALSE(e.programCompiled);
  EXPECT_EQ(e.programText, (std::vector<std::string>{"detect b"}));
  // The 0 sent in item 20 leaves the stream axis at 256, and the 7 sent in item 12 counts as true.
  EXPECT_EQ(e.streamAxis, 256);
  EXPECT_TRUE(e.scopeOnStart);
  // The status accumulates until cleared.
  SSerialBlock more = Packed({SSerialBlock(0, "y")});
  // A name alone raises 0x10000, yet the result still holds the bits of the previous read.
  EXPECT_EQ(e.Read(more), 0x10020 | 0x10000 | 0x200);
}

// Items are applied one after another, with no rollback: the name and the data state sent before
// the short item hold, while the 9 sent after it never arrives. The failed item gets 2 in its
// flag, from which GetErrorItems builds its list of names, each followed by a space.
TEST(Experiment, ShortItemIsNamedAndStopsTheRead) {
  SExperiment e;
  e.ClearChanged();
  SSerialBlock b = Packed({SSerialBlock(0, "Named"), SSerialBlock(3, int32_t(0)), ShortItem(11),
                           SSerialBlock(14, int32_t(9))});
  const int32_t st = e.Read(b);
  EXPECT_TRUE(st & SExperiment::esFailed);
  EXPECT_EQ(e.name, "Named");
  EXPECT_EQ(e.dataState, 0);
  EXPECT_EQ(e.itemFlags[11], 2);
  EXPECT_EQ(e.maxSeqPerShot, 0);
  EXPECT_EQ(e.GetErrorItems(), "sidScopePosition ");

  // A stream entry whose index is not an int and device settings without a count fail too;
  // nothing after them applies.
  SSerialBlock streams(28);
  streams.Pack({ShortItem(27)});
  SSerialBlock settings(29);
  settings.Pack({});
  // The name packed behind the bad list is the probe: it would replace "Experiment" if the read
  // went on.
  for (const SSerialBlock &bad : {streams, settings}) {
    SExperiment f;
    f.ClearChanged();
    SSerialBlock block = Packed({bad, SSerialBlock(0, "after")});
    EXPECT_TRUE(f.Read(block) & SExperiment::esFailed) << bad.Tag;
    EXPECT_TRUE(f.itemFlags[bad.Tag] & 2) << bad.Tag;
    EXPECT_STREQ(f.GetName(), "Experiment") << bad.Tag;
    EXPECT_NE(f.GetErrorItems().find(SExperiment::ItemName(bad.Tag)), std::string::npos);
  }
}

TEST(Experiment, RefusedInformationListKeepsItsStatusInTheFlagAndTheReadGoesOn) {
  // A list announcing more fields than it holds: its status (with 2) goes into the item's flag,
  // the experiment's status gets no bits from it, and the items after it are read.
  for (int32_t id : {int32_t(SExperiment::sidSampleInfo), int32_t(SExperiment::sidExperimentInfo)}) {
    SCOPED_TRACE(id);
    SExperiment e;
    e.ClearChanged();
    SSerialBlock info(id);
    // Announces five fields and supplies none.
    info.Pack({SSerialBlock(0, int32_t(5))});
    SSerialBlock block = Packed({info, SSerialBlock(0, "after")});
    EXPECT_EQ(e.Read(block), 0x10000) << "only the name's bit";
    EXPECT_EQ(e.itemFlags[id], 2);
    EXPECT_STREQ(e.GetName(), "after");
    EXPECT_EQ(e.GetErrorItems(), std::string(SExperiment::ItemName(id)) + " ");
  }
}

// An entry is a pair: tag 27 gives the stream's index and the block after it the content. With one
// stream only index 0 is valid, so 1 and -1 are skipped along with their content. That is no
// failure, and the dwell time stays at 1.0.
TEST(Experiment, StreamEntriesOutOfRangeAreSkipped) {
  SExperiment e;
  Layout(e, 16, {"a"}, 0, {});
  e.BuildStreams();
  ASSERT_EQ(e.streams.size(), 1u);
  e.ClearChanged();
  SDataStream source;
  source.SetDwellTime(2e-9);
  SSerialBlock s(28);
  source.Write(s, false);
  SSerialBlock list(28);
  list.Pack({SSerialBlock(27, int32_t(1)), s, SSerialBlock(27, int32_t(-1)), s});
  SSerialBlock b = Packed({list});
  EXPECT_EQ(e.Read(b), 0x10000);
  EXPECT_EQ(e.streams[0]->dwellTime, 1.0);
  SSerialBlock good(28);
  good.Pack({SSerialBlock(27, int32_t(0)), s});
  SSerialBlock b2 = Packed({good});
  // The same content under index 0 is taken, so above it was the index alone that kept it out.
  e.Read(b2);
  EXPECT_EQ(e.streams[0]->dwellTime, 2e-9);
}

// New sweep axes make the old streams useless: the read rebuilds them, moves the data state from 0
// to 2 and asks for a whole copy with 0x20000. The headers computed from the axes serve as the
// reference for the rebuilt streams. "re" and "im" hold 1024 * 10 = 10240 values, "field" one per
// X step.
TEST(Experiment, SweepStructureChangeRebuildsStreams) {
  SExperiment source;
  Layout(source, 1024, {"re", "im"}, 10, {"field"});
  SSerialBlock axes(9);
  source.sweepAxes.Write(axes, false);

  SExperiment e;
  e.dataState = 0;
  e.ClearChanged();
  SSerialBlock b = Packed({axes});
  const int32_t st = e.Read(b);
  EXPECT_EQ(st & (0x10 | 0x20000), 0x10 | 0x20000);
  EXPECT_EQ(e.dataState, 2);
  ASSERT_EQ(e.streams.size(), 3u);
  std::vector<SDataHeader> headers;
  e.sweepAxes.BuildDataHeaders(headers, false);
  ASSERT_EQ(headers.size(), 3u);
  for (std::size_t i = 0; i < headers.size(); ++i)
    EXPECT_TRUE(headers[i].Matches(*e.streams[i])) << i;
  EXPECT_EQ(e.streams[0]->total, 10240u);
  EXPECT_EQ(e.streams[2]->total, 10u);
}

TEST(Experiment, SweepBindingChangeAsksForRebinding) {
  // A new target on a sweep variable: the list's 0x20 becomes the experiment's 0x40.
  SExperiment e;
  Layout(e, 16, {"a"}, 4, {"field"});
  e.ClearChanged();
  // The update is nested by hand, from the inside out: tag 48 is the new target, 17 picks variable
  // 0 of the axis, and 2 picks the axis by its type, 0x800. Nothing else is sent, so other changes
  // cannot explain the bits.
  SSerialBlock variable(22);
  variable.Pack({SSerialBlock(48, "Field@Magnet")});
  SSerialBlock axis(4);
  axis.Pack({SSerialBlock(17, int32_t(0)), variable});
  SSerialBlock axes(9);
  axes.Pack({SSerialBlock(2, int32_t(0x800)), axis});
  SSerialBlock b = Packed({axes});
  const int32_t st = e.Read(b);
  EXPECT_EQ(e.itemFlags[SExperiment::sidExpAxis] & 0x20, 0x20);
  EXPECT_EQ(st & 0x40, 0x40);
  // A binding does not alter the layout, so the structure bit 0x10, which goes with a rebuild of
  // the streams, must stay off.
  EXPECT_EQ(st & (0x10 | 0x2), 0);
  SAxis *sweep = e.sweepAxes.FindAxis(0x800, false);
  ASSERT_NE(sweep, nullptr);
  SVariable *field = sweep->FindVariable("field");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->target, "Field@Magnet");
}

// Set-up axes record no data. Receiving them must therefore leave the streams and the data state
// alone, and the pointer comparison shows that the stream was not replaced by an equal one.
TEST(Experiment, SetupStructureChangeAsksForAWholeCopyOnly) {
  SExperiment source;
  SSerialBlock axes(10);
  source.setupAxes.Write(axes, false);

  SExperiment e;
  Layout(e, 8, {"a"}, 0, {});
  e.BuildStreams();
  SDataStream *kept = e.streams[0].get();
  e.dataState = 0;
  e.ClearChanged();
  SSerialBlock b = Packed({axes});
  const int32_t st = e.Read(b);
  EXPECT_EQ(st & (0x10 | 0x20000), 0x20000);
  EXPECT_EQ(e.dataState, 0);
  ASSERT_EQ(e.streams.size(), 1u);
  EXPECT_EQ(e.streams[0].get(), kept);
  EXPECT_EQ(e.setupAxes.GetCount(), 3);
}

// The integration settings of the experiment are handed on to the variables of the signal axis,
// which keep their own copy; reading the item has to update both.
TEST(Experiment, ScopeIntegrationReachesSignalVariables) {
  SExperiment e;
  Layout(e, 8, {"a"}, 0, {});
  SScopeIntegration s;
  s.value[sidIWidth] = 42;
  SSerialBlock item(13);
  s.Write(item, false);
  e.ClearChanged();
  SSerialBlock b = Packed({item});
  EXPECT_TRUE(e.Read(b) & 0x2000);
  EXPECT_EQ(e.scopeIntegration.value[sidIWidth], 42);
  SAxis *transient = e.sweepAxes.GetAxis(0);
  ASSERT_NE(transient, nullptr);
  SVariable *signal = transient->GetVariable(0);
  ASSERT_NE(signal, nullptr);
  EXPECT_EQ(signal->scope.value[sidIWidth], 42);
}

TEST(Experiment, DeviceSettingsItems) {
  SDeviceSettings d("Field", "Center", "3400 G");
  d.extra = "x";
  SSerialBlock b;
  d.Write(b, false);
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{3, 0, 1, 2}));
  SSerialBlock none;
  // A changed-only write gives no items for settings that have just been written in full.
  d.Write(none, true);
  EXPECT_TRUE(TagsOf(none).empty());
  SDeviceSettings r;
  r.Read(b);
  EXPECT_EQ(r.deviceName, "Field");
  EXPECT_EQ(r.extra, "x");
  EXPECT_EQ(r.itemFlags[2], 1);
  // The device index is not among the four items sent, so the reader keeps its initial -1.
  EXPECT_EQ(r.deviceIndex, -1);
}

// The sweep and set-up lists of one message together may not make the axes hold more than the
// budget; the message is refused before any of its items applies.
TEST(Experiment, AxesBeyondTheMemoryBudgetRefuseTheWholeMessage) {
  // Packs an update that only resizes one axis. Tag 1 picks the axis by its position in the list,
  // unlike tag 2, which goes by type, and tag 28 is the new number of points.
  auto sizeOfAxis = [](int32_t tag, int32_t axis, int32_t points) {
    SSerialBlock a(4);
    a.Pack({SSerialBlock(28, points)});
    SSerialBlock list(tag);
    list.Pack({SSerialBlock(1, axis), a});
    return list;
  };
  constexpr int32_t kPoints = 1 << 20; // 12 MB for an axis with one parameter
  for (bool both : {false, true}) {
    SCOPED_TRACE(both ? "both lists" : "sweep list only");
    // At 12 MB per axis, one list fits into the 20 MB while two need 24 MB. Either list would pass
    // alone, so only a check over their sum refuses the message.
    SetReceivedAxesBudget(20u << 20);
    SExperiment e;
    // Both axes get a parameter because the memory counted for an axis depends on its parameters
    // as well as its points.
    e.sweepAxes.GetAxis(1)->CreateVariable("tau", 1);
    e.setupAxes.GetAxis(0)->CreateVariable("s", 1);
    e.ClearChanged();
    std::vector<SSerialBlock> items = {SSerialBlock(0, "Named"), sizeOfAxis(SExperiment::sidExpAxis, 1, kPoints)};
    if (both)
      items.push_back(sizeOfAxis(SExperiment::sidSetupAxis, 0, kPoints));
    SSerialBlock b = Packed(items);
    const int32_t st = e.Read(b);
    // The budget is shared by all experiments, so it is put back right after the read and does not
    // carry over into other tests.
    SetReceivedAxesBudget(0);
    EXPECT_EQ((st & SExperiment::esFailed) != 0, both);
    // The name stands before the lists in the message, so its absence shows that the budget is
    // checked ahead of the first item.
    EXPECT_EQ(e.name == "Named", !both);
    EXPECT_EQ(e.sweepAxes.GetAxis(1)->GetSize(), both ? 1 : kPoints);
    // One point in both passes: the first sends no set-up list and the second is refused.
    EXPECT_EQ(e.setupAxes.GetAxis(0)->GetSize(), 1);
  }
}
