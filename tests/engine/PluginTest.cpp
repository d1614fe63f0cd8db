// The plug-in daemons without a running worker: their settings through a ".cfg" section (read
// back by Python's configparser too), their client items, the state machine's answers.
#include "PluginTestSupport.h"

#include "core/IniFileEx.h"
#include "core/SerialBlock.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"
#include "tests/devices/ConfigFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace plugintest;

namespace {

void FillSweep(SSweepPlugin &p) {
  p.sweepDevice = "Frequency@Source";
  p.sweepDwellDevice = "Step@Source";
  p.powerDevice = "Power@Source";
  p.monitorDevice = "Mon@Det";
  p.digitizerDevice1 = "X@Det";
  p.digitizerDevice2 = "Y@Det";
  p.digitizerDevice3 = "Z@Det";
  p.digitizerDwellDevice = "Step@Det";
  p.centerSweep = 9412345678.0;
  p.sweepWidth = 2.5e7;
  p.sweepDwellTF = 0;
  p.digitizerDwellTF = 1;
  p.sweepDwellTime = 0.0025;
  p.digitizerDwellTime = 3e-6;
  p.traceLength = 321;
  p.acqMode = 2;
  p.transientTraceLength = 1024;
  p.monitorMode = 2;
  p.scriptStart = "a = 1;\r\nb = 'two lines';";
  p.scriptStop = "Frequency";
}

void ExpectSameSettings(const SSweepPlugin &a, const SSweepPlugin &b) {
  EXPECT_EQ(b.sweepDevice, a.sweepDevice);
  EXPECT_EQ(b.sweepDwellDevice, a.sweepDwellDevice);
  EXPECT_EQ(b.powerDevice, a.powerDevice);
  EXPECT_EQ(b.monitorDevice, a.monitorDevice);
  EXPECT_EQ(b.digitizerDevice1, a.digitizerDevice1);
  EXPECT_EQ(b.digitizerDevice2, a.digitizerDevice2);
  EXPECT_EQ(b.digitizerDevice3, a.digitizerDevice3);
  EXPECT_EQ(b.digitizerDwellDevice, a.digitizerDwellDevice);
  EXPECT_EQ(b.centerSweep, a.centerSweep);
  EXPECT_EQ(b.sweepWidth, a.sweepWidth);
  EXPECT_EQ(b.sweepDwellTF, a.sweepDwellTF);
  EXPECT_EQ(b.digitizerDwellTF, a.digitizerDwellTF);
  EXPECT_EQ(b.sweepDwellTime, a.sweepDwellTime);
  EXPECT_EQ(b.digitizerDwellTime, a.digitizerDwellTime);
  EXPECT_EQ(b.traceLength, a.traceLength);
  EXPECT_EQ(b.acqMode, a.acqMode);
  EXPECT_EQ(b.transientTraceLength, a.transientTraceLength);
  EXPECT_EQ(b.monitorMode, a.monitorMode);
  EXPECT_EQ(b.scriptStart, a.scriptStart);
  EXPECT_EQ(b.scriptStop, a.scriptStop);
}

} // namespace

TEST(SweepPlugin, SettingsRoundTripThroughACfgSection) {
  LogLines log;
  TempFolder folder;
  const std::string path = folder.Write("rig.cfg", "[dip]\ntype = sweep_plugin\ncaption = Cavity dip\nPower = 12 dB\n");
  SSweepPlugin a(nullptr, nullptr, "dip");
  FillSweep(a);
  {
    SIniFileEx ini(path);
    a.SaveSettings(ini);
  }
  SIniFileEx ini(path);
  SSweepPlugin b(nullptr, &ini, "dip");
  ExpectSameSettings(a, b);
  EXPECT_EQ(b.caption, "Cavity dip");
  EXPECT_EQ(b.power, 12.0);
  EXPECT_EQ(b.typeName, "sweep_plugin");
  EXPECT_EQ(b.zoom, 1);
  // Every item is marked for the first report.
  EXPECT_EQ(b.GetFlags(), SDaemon::dfChanged);
  EXPECT_EQ(b.ItemStatus(30), SDaemon::isChanged);

  // Numbers carry their units; the section stays plain INI.
  EXPECT_EQ(ConfigparserKeys(path, "dip:CenterSweep dip:SweepDwellTime dip:TraceLength dip:type dip:ScriptStart_1"),
            "dip:CenterSweep=9.412345678 GHz\n"
            "dip:SweepDwellTime=2.5 ms\n"
            "dip:TraceLength=321\n"
            "dip:type=sweep_plugin\n"
            "dip:ScriptStart_1=b = 'two lines';\n");
}

TEST(SweepPlugin, StoredValuesLoadAsTheyAreWithDefaultsForMissingKeys) {
  LogLines log;
  TempFolder folder;
  const std::string path = folder.Write("rig.cfg", "[dip]\nTraceLength = 0\nTransientTraceLength = -5\n"
                                                   "AcqMode = 7\n");
  SIniFileEx ini(path);
  SSweepPlugin p(nullptr, &ini, "dip");
  EXPECT_EQ(p.traceLength, 0);
  EXPECT_EQ(p.transientTraceLength, -5);
  EXPECT_EQ(p.acqMode, 7);
  EXPECT_EQ(p.sweepDwellTime, 0.001);
  EXPECT_EQ(p.digitizerDwellTime, 0.001);
  EXPECT_EQ(p.sweepDwellTF, 1);
  EXPECT_EQ(p.digitizerDwellTF, 0);
  EXPECT_EQ(p.centerSweep, 0.0);
  EXPECT_TRUE(p.scriptStart.empty());
}

TEST(SweepPlugin, ItemsRoundTripFromEngineToAClientEdit) {
  LogLines log;
  SSweepPlugin a(nullptr, nullptr, "dip");
  FillSweep(a);
  a.dBDisplay = 1;
  a.displayMode = 1;
  a.zoom = 3;
  a.power = -7.5;
  a.baselineSubtraction = 1;
  a.caption = "Dip";
  a.SetAllChanged();
  SSerialBlock block;
  a.Serialize(block);
  std::vector<SSerialBlock> items;
  SSerialBlock(block).Unpack(items);
  std::vector<int32_t> tags;
  for (const auto &it : items)
    tags.push_back(it.Tag);
  EXPECT_EQ(tags, (std::vector<int32_t>{0, 1, 3, 2, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 11, 12, 13, 18, 19, 20, 21,
                                        22, 29, 23, 24, 25, 26, 27, 28}));

  SSweepPlugin b(nullptr, nullptr, "other");
  b.ClearChanged();
  EXPECT_EQ(b.Deserialize(block), SDaemon::dfChanged);
  ExpectSameSettings(a, b);
  EXPECT_EQ(b.name, "dip");
  EXPECT_EQ(b.caption, "Dip");
  EXPECT_EQ(b.zoom, 3);
  EXPECT_EQ(b.power, -7.5);
  // Switches mirrored into the engine; the frequency items ask for new lists.
  EXPECT_EQ(b.engine.dBDisplay.load(), 1);
  EXPECT_EQ(b.engine.displayMode.load(), 1);
  EXPECT_EQ(b.engine.monitorMode.load(), 2);
  EXPECT_EQ(b.engine.baselineSubtraction.load(), 1);
  EXPECT_EQ(b.settingsChanged, 1);
  EXPECT_EQ(b.ItemStatus(11), SDaemon::isChanged);

  // Only what changed goes out the next time.
  b.ClearChanged();
  SSerialBlock edit;
  edit.Pack({SSerialBlock(21, int32_t(64)), SSerialBlock(99, int32_t(1))});
  b.Deserialize(edit);
  SSerialBlock out;
  b.Serialize(out);
  out.Unpack(items);
  tags.clear();
  for (const auto &it : items)
    tags.push_back(it.Tag);
  EXPECT_EQ(tags, (std::vector<int32_t>{0, 1, 3, 21}));
  EXPECT_EQ(b.traceLength, 64);
}

TEST(SweepPlugin, AShortNumberItemIsRejectedAndEndsTheRead) {
  LogLines log;
  SSweepPlugin p(nullptr, nullptr, "dip");
  p.ClearChanged();
  SSerialBlock edit;
  SSerialBlock shortCentre(11);
  shortCentre.Data = "abcd"; // 4 bytes for a double
  edit.Pack({SSerialBlock(5, std::string("Frequency@Source")), shortCentre, SSerialBlock(21, int32_t(9))});
  EXPECT_EQ(p.Deserialize(edit), SDaemon::dfRejected);
  EXPECT_EQ(p.sweepDevice, "Frequency@Source");
  EXPECT_EQ(p.ItemStatus(11), SDaemon::isRejected);
  EXPECT_EQ(p.traceLength, 200);
}

TEST(SweepPlugin, AClientStateItemChangesNothing) {
  // Item 2 of an edit would skip the state machine and the dispatcher's "already active"
  // refusal: on the engine it is ignored with a notice; a short one is still rejected.
  for (int32_t requested : {SDaemon::dsRun, SDaemon::dsTune, SDaemon::dsOff, SDaemon::dsError}) {
    SCOPED_TRACE(requested);
    LogLines log;
    SSweepPlugin p(nullptr, nullptr, "dip");
    SVaroNullPlugin q(nullptr, nullptr, "null");
    for (SDaemon *d : {static_cast<SDaemon *>(&p), static_cast<SDaemon *>(&q)}) {
      d->ClearChanged();
      SSerialBlock edit;
      edit.Pack({SSerialBlock(2, requested), SSerialBlock(3, std::string("New caption"))});
      EXPECT_EQ(d->Deserialize(edit), SDaemon::dfChanged);
      EXPECT_EQ(d->GetState(), SDaemon::dsIdle);
      EXPECT_EQ(d->GetWorker(), nullptr);
      EXPECT_EQ(d->ItemStatus(2), SDaemon::isUnchanged);
      EXPECT_EQ(d->caption, "New caption");
    }
    EXPECT_EQ(log.Count("|4|State " + std::to_string(requested) + " in a plug-in edit is ignored"), 2) << log.All();
  }
  LogLines log;
  SSweepPlugin p(nullptr, nullptr, "dip");
  SSerialBlock edit;
  SSerialBlock state(2);
  state.Data = "xy";
  edit.Pack({state, SSerialBlock(3, std::string("kept out"))});
  EXPECT_EQ(p.Deserialize(edit), SDaemon::dfChanged | SDaemon::dfRejected);
  EXPECT_EQ(p.ItemStatus(2), SDaemon::isRejected);
  EXPECT_NE(p.caption, "kept out");
}

TEST(SweepPlugin, StateRequestsWithoutAWorker) {
  LogLines log;
  struct Case {
    int32_t from, requested;
    bool result;
    int32_t after;
  } cases[] = {
      {SDaemon::dsOff, SDaemon::dsIdle, true, SDaemon::dsIdle},
      {SDaemon::dsOff, SDaemon::dsRun, false, SDaemon::dsOff},
      {SDaemon::dsIdle, SDaemon::dsIdle, true, SDaemon::dsIdle},
      {SDaemon::dsIdle, SDaemon::dsOff, false, SDaemon::dsIdle},
      {SDaemon::dsError, SDaemon::dsIdle, false, SDaemon::dsError},
      {SDaemon::dsStopping, SDaemon::dsIdle, false, SDaemon::dsStopping},
      {SDaemon::dsIdle, SDaemon::dsPause, false, SDaemon::dsIdle},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.requested));
    SVaroNullPlugin p(nullptr, nullptr, "null");
    p.state = c.from;
    EXPECT_EQ(p.SetState(c.requested), c.result);
    EXPECT_EQ(p.GetState(), c.after);
  }
  // Without an instrument a start is refused as for devices that are not ready.
  SSweepPlugin p(nullptr, nullptr, "dip");
  EXPECT_FALSE(p.SetState(SDaemon::dsRun));
  EXPECT_EQ(p.GetState(), SDaemon::dsIdle);
  EXPECT_EQ(log.Count("SSweepPlugin|2|Spectrometer is not ready to run."), 1);
}

TEST(VaroNullPlugin, SettingsAndItemsRoundTrip) {
  LogLines log;
  TempFolder folder;
  const std::string path = folder.Write("rig.cfg", "[null]\ncaption = Bridge\n");
  SVaroNullPlugin a(nullptr, nullptr, "null");
  a.sweepDevice = "Frequency@Bridge";
  a.counterDevice = "Count@Counter";
  a.powerDevice = "Power@Source";
  a.sweepDwellDevice = "Step@Source";
  a.sweepDwellTF = 0;
  a.digitizerDwellTF = 1;
  a.sweepDwellTime = 0.02;
  a.digitizerDwellTime = 0.5;
  a.traceLength = 50;
  a.transientTraceLength = 77;
  a.scriptStart = "x = 1";
  a.scriptStop = "y = 2\r\nz = 3";
  {
    SIniFileEx ini(path);
    a.SaveSettings(ini);
  }
  SIniFileEx ini(path);
  SVaroNullPlugin b(nullptr, &ini, "null");
  EXPECT_EQ(b.caption, "Bridge");
  EXPECT_EQ(b.typeName, "varonull_plugin");
  for (auto [x, y] : {std::pair{a.sweepDevice, b.sweepDevice}, {a.counterDevice, b.counterDevice},
                      {a.powerDevice, b.powerDevice}, {a.sweepDwellDevice, b.sweepDwellDevice},
                      {a.scriptStart, b.scriptStart}, {a.scriptStop, b.scriptStop}})
    EXPECT_EQ(y, x);
  EXPECT_EQ(b.sweepDwellTF, 0);
  EXPECT_EQ(b.digitizerDwellTF, 1);
  EXPECT_EQ(b.sweepDwellTime, 0.02);
  EXPECT_EQ(b.digitizerDwellTime, 0.5);
  EXPECT_EQ(b.traceLength, 50);
  EXPECT_EQ(b.transientTraceLength, 77);

  // Items in their order; the client switch reaches the engine's copy.
  b.clientSwitch = 1;
  b.counterReading = 1;
  b.SetAllChanged();
  SSerialBlock block;
  b.Serialize(block);
  std::vector<SSerialBlock> items;
  SSerialBlock(block).Unpack(items);
  std::vector<int32_t> tags;
  for (const auto &it : items)
    tags.push_back(it.Tag);
  EXPECT_EQ(tags, (std::vector<int32_t>{0, 1, 3, 2, 5, 9, 6, 8, 10, 15, 7, 11, 12, 13, 14, 16, 17}));
  SVaroNullPlugin c(nullptr, nullptr, "");
  c.Deserialize(block);
  EXPECT_EQ(c.name, "null");
  EXPECT_EQ(c.counterDevice, "Count@Counter");
  EXPECT_EQ(c.traceLength, 50);
  EXPECT_EQ(c.counterReading, 1);
  EXPECT_EQ(c.engine.clientSwitch.load(), 1);
  EXPECT_EQ(c.scriptStop, "y = 2\r\nz = 3");
}
