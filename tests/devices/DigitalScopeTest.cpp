// The digitizer base: property layouts from capability flags and channel mode, its keys, how a
// write reaches the hardware operations, merged read requests against the capacity, and the
// time-outs of the acquisition cycle.
#include "core/CVException.h"
#include "devices/DigitalScope.h"
#include "platform/win/Windows.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/devices/SimulatedFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SApplied {
  int32_t kind, channel;
  double value;
};

// A digitizer whose hardware records what it is asked to do and never has data.
class RecordingScope : public SDigitalScope {
public:
  explicit RecordingScope(SParameterFileLoader *file, uint32_t flags = kDefaultFlags)
      : SDigitalScope("Scope", file, nullptr) {
    CapabilityFlags = flags;
    CreateChannelProperties(1);
  }
  std::vector<SApplied> applied;
  std::vector<int32_t> controls;
  std::vector<uint32_t> forcedAt;
  int32_t configured = 0;
  int32_t waitResult = 0;

  double ApplyChannelSetting(int32_t kind, int32_t channel, double value) override {
    applied.push_back({kind, channel, value});
    return value + 1; // the next channel gets what the previous one set
  }
  void ControlAcquisition(int32_t code) override {
    controls.push_back(code);
    if (code == caForceTrigger)
      forcedAt.push_back(GetTickCount());
  }
  void ConfigureAcquisition(const std::vector<SScopeChannel> &, const SRunSettings &) override {
    ++configured;
  }
  int32_t WaitForAcquisition(uint32_t) override { return waitResult; }
};

MemoryConfig Config(const std::string &mode) {
  MemoryConfig c;
  c.Set("Scope", "ChannelMode", mode);
  c.Set("Scope", "Unit", "V");
  return c;
}

TEST(DigitalScope, PropertyLayoutsFollowFlagsModeAndChannelCount) {
  struct Case {
    const char *what;
    const char *mode;
    uint32_t flags;
    int32_t channels;
    std::vector<std::string> names;
  };
  std::vector<std::string> twenty;
  for (char c = 'A'; c <= 'T'; ++c)
    twenty.emplace_back(1, c);
  for (const char *w : {"Scale", "Offset", "Coupling", "Bandwidth", "Sampling", "TraceLength",
                        "Delay", "Trigger", "T_Coupling", "T_Slope", "T_Level"})
    twenty.push_back(w);
  const std::vector<Case> cases = {
      {"default flags, ALL, one channel", "ALL", SDigitalScope::kDefaultFlags, 1,
       {"A", "Scale", "Offset", "Coupling", "Bandwidth", "Sampling", "TraceLength", "Delay",
        "Trigger", "T_Coupling", "T_Slope", "T_Level"}},
      {"default flags, EACH, two channels", "EACH", SDigitalScope::kDefaultFlags, 2,
       {"A", "A Scale", "A Offset", "A Coupling", "A Bandwidth", "B", "B Scale", "B Offset",
        "B Coupling", "B Bandwidth", "Sampling", "TraceLength", "Delay", "Trigger", "T_Coupling",
        "T_Slope", "T_Level"}},
      {"scale one for all, EACH", "EACH", 0x1113, 2,
       {"A", "A Offset", "A Coupling", "A Bandwidth", "B", "B Offset", "B Coupling",
        "B Bandwidth", "Scale", "Sampling", "TraceLength"}},
      {"trigger mode first", "all", 0x40000, 1, {"Mode", "A", "Sampling", "TraceLength"}},
      {"25 channels make 20", "ALL", SDigitalScope::kDefaultFlags, 25, twenty},
  };
  for (const Case &c : cases) {
    MemoryConfig file = Config(c.mode);
    RecordingScope scope(&file, c.flags);
    scope.CreateChannelProperties(c.channels);
    EXPECT_EQ(PropertyNames(scope), c.names) << c.what;
    EXPECT_EQ(scope.FirstExtraProperty, scope.GetPropCount()) << c.what;
    EXPECT_EQ(scope.ChannelCount, std::min<uint32_t>(c.channels, 20)) << c.what;
  }
}

TEST(DigitalScope, UnitsGroupsAndAccessOfTheProperties) {
  MemoryConfig file = Config("EACH");
  RecordingScope scope(&file);
  scope.CreateChannelProperties(1);
  struct Row {
    const char *name, *unit, *group;
    int32_t access, type;
  };
  const int32_t w = SPropImage::afWrite;
  for (const Row &r : std::vector<Row>{{"A", "V", "General", SPropImage::afRead, 0},
                                       {"A Scale", "V", "General", w, 1},
                                       {"A Offset", "V", "General", w, 2},
                                       {"A Coupling", "", "General", w, 3},
                                       {"Sampling", "s", "General", w, 5},
                                       {"Trigger", "", "Trigger", w, 8},
                                       {"T_Level", "%", "Trigger", w, 11}}) {
    const SDeviceProp *p = scope.FindProperty(r.name);
    ASSERT_NE(p, nullptr) << r.name;
    EXPECT_EQ(p->Unit, r.unit) << r.name;
    EXPECT_EQ(p->Group, r.group) << r.name;
    EXPECT_EQ(p->AccessFlags, r.access) << r.name;
    EXPECT_EQ(p->TypeCode, r.type) << r.name;
  }
}

TEST(DigitalScope, KeysAreNormalisedAndApplied) {
  MemoryConfig file;
  file.Set("Scope", "ChannelMode", "each");
  file.Set("Scope", "Unit", "volts");
  file.Set("Scope", "AutoTriggerDelay", "soon");
  file.Set("Scope", "AcqFailureDelay", "1500 ms");
  RecordingScope scope(&file);
  EXPECT_EQ(scope.Keys.at("ChannelMode").Value, "EACH");
  EXPECT_EQ(scope.ChannelMode, SDigitalScope::cmEach);
  EXPECT_EQ(scope.Keys.at("Unit").Value, "bit");
  EXPECT_EQ(scope.DataUnit, SDigitalScope::duBits);
  EXPECT_DOUBLE_EQ(scope.AutoTriggerDelay, 0.1);
  EXPECT_EQ(scope.Keys.at("AutoTriggerDelay").Value, "100 ms");
  EXPECT_DOUBLE_EQ(scope.FailureDelay, 1.5);
  EXPECT_EQ(scope.Keys.at("AcqFailureDelay").Value, "1.5 s");
  EXPECT_EQ(scope.Keys.at("ChannelMode").Description, "Set properties for all channels.\n ALL/EACH");

  std::string v = "ALL";
  bool handled = false;
  scope.ParseConfigKey("ChannelMode", v, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(scope.FindProperty("A Scale"), nullptr);
  EXPECT_NE(scope.FindProperty("Scale"), nullptr);
  scope.ParseConfigKey("Other", v, handled);
  EXPECT_FALSE(handled);
}

TEST(DigitalScope, WritesReachTheChannelsTheirSettingCovers) {
  MemoryConfig file = Config("ALL");
  RecordingScope all(&file);
  all.CreateChannelProperties(3);
  all.State = 4;
  // A common offset in ALL mode goes to every channel, each call taking the previous result.
  const int32_t offset = all.FindPropIndex("Offset");
  RunCommand(all, offset, 0.5, skSet);
  ASSERT_EQ(all.applied.size(), 3u);
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(all.applied[c].kind, SDigitalScope::csOffset);
    EXPECT_EQ(all.applied[c].channel, c);
    EXPECT_DOUBLE_EQ(all.applied[c].value, 0.5 + c);
  }
  all.applied.clear();
  RunCommand(all, all.FindPropIndex("Sampling"), 2e-9, skSet);
  ASSERT_EQ(all.applied.size(), 1u);
  EXPECT_EQ(all.applied[0].kind, SDigitalScope::csSampling);
  EXPECT_EQ(all.applied[0].channel, -1);
  EXPECT_EQ(all.LastTimeBase, 0);
  RunCommand(all, all.FindPropIndex("TraceLength"), 1e-6, skSet);
  EXPECT_EQ(all.LastTimeBase, 1);

  // One scale for all channels in EACH mode: applied once, with channel 0.
  MemoryConfig each = Config("EACH");
  RecordingScope one(&each, 0x1113);
  one.CreateChannelProperties(2);
  std::vector<int32_t> channels;
  EXPECT_EQ(one.ResolveChannels(one.FindPropIndex("Scale"), channels), SDigitalScope::tcScale);
  EXPECT_EQ(channels, std::vector<int32_t>{0});
  EXPECT_EQ(one.ResolveChannels(one.FindPropIndex("B Offset"), channels), SDigitalScope::tcOffset);
  EXPECT_EQ(channels, std::vector<int32_t>{1});
  EXPECT_EQ(one.ResolveChannels(one.FindPropIndex("B"), channels), SDigitalScope::tcData);
  EXPECT_EQ(channels, std::vector<int32_t>{1});
  one.AddProperty("General", "Extra", "", SPropImage::afWrite);
  EXPECT_EQ(one.ResolveChannels(one.GetPropCount() - 1, channels), SDigitalScope::tcExtra);
  EXPECT_TRUE(channels.empty());
  EXPECT_EQ(one.ResolveChannels(99, channels), -1);
}

TEST(DigitalScope, PrepareMergesTheRequestsAndChecksTheCapacity) {
  MemoryConfig file = Config("ALL");
  RecordingScope scope(&file);
  scope.CreateChannelProperties(3);
  scope.State = 4;
  SRunSettings a, b;
  a.acquisition = b.acquisition = 1;
  a.shots = 10, a.points = 500, a.sequencesPerShot = 1;
  b.shots = 4, b.points = 2000, b.sequencesPerShot = 3;
  scope.RequestRead(0, 0, a);
  scope.RequestRead(2, 0, b);
  scope.Capacity.sequencesPerShot = 3;
  scope.PrepareRun(nullptr);
  EXPECT_TRUE(scope.AnyChannelRequested);
  EXPECT_EQ(scope.RequestedChannels,
            (std::vector<SDigitalScope::SScopeChannel>{{0, 0}, {2, 2}}));
  RunCommand(scope, SDigitalScope::cmPrepare);
  EXPECT_EQ(scope.AcquisitionSettings.shots, 10);
  EXPECT_EQ(scope.AcquisitionSettings.points, 2000);
  EXPECT_EQ(scope.AcquisitionSettings.sequencesPerShot, 3);
  EXPECT_EQ(scope.configured, 1);

  struct Case {
    int32_t shots, sequences;
    const char *message;
  };
  scope.Capacity.shots = 100;
  scope.Capacity.sequencesPerShot = 2;
  for (const Case &c : {Case{101, 5, "Number of requested shots exceeds device capabilities."},
                        Case{100, 3, "Number of requested triggers exceeds device capabilities."}}) {
    b.shots = c.shots;
    b.sequencesPerShot = c.sequences;
    scope.RequestRead(2, 0, b);
    try {
      RunCommand(scope, SDigitalScope::cmPrepare);
      ADD_FAILURE() << c.message;
    } catch (const CVException &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(scope.configured, 1);
}

TEST(DigitalScope, TimeoutsFromShotsRepetitionTimeAndDelays) {
  MemoryConfig file = Config("ALL");
  RecordingScope scope(&file);
  scope.AcquisitionSettings.shots = 10;
  scope.AcquisitionSettings.sequencesPerShot = 1;
  scope.SetRepTime(1e-3L);
  scope.ComputeTimeouts();
  EXPECT_EQ(scope.AutoTriggerTimeout, 810u);
  EXPECT_EQ(scope.FailureTimeout, 810u);
  scope.SetRepTime(0);
  scope.AutoTriggerDelay = scope.FailureDelay = 0;
  scope.ComputeTimeouts();
  EXPECT_EQ(scope.AutoTriggerTimeout, 200u);
  EXPECT_EQ(scope.FailureTimeout, 200u);
}

TEST(DigitalScope, TuneModeForcesAtMostOneTriggerPerTimeout) {
  ThreadLog log;
  MemoryConfig file = Config("ALL");
  file.Set("Scope", "AutoTriggerDelay", "0 s");
  RecordingScope scope(&file);
  scope.State = 6;
  RunCommand(scope, cmArm); // no channel requested: nothing armed, the time is kept
  EXPECT_TRUE(scope.controls.empty());
  const uint32_t start = GetTickCount();
  int runs = 0;
  while (GetTickCount() - start < 650) {
    EXPECT_FALSE(RunCommand(scope, cmGetData));
    ++runs;
    Sleep(5);
  }
  ASSERT_GE(scope.forcedAt.size(), 1u);
  EXPECT_LE(scope.forcedAt.size(), 3u);
  EXPECT_GT(scope.forcedAt.front() - start, 200u);
  // The force is recorded a tick or so after the arm time it restarts from, so two records
  // can stand the timeout apart exactly.
  for (std::size_t i = 1; i < scope.forcedAt.size(); ++i)
    EXPECT_GE(scope.forcedAt[i] - scope.forcedAt[i - 1], 200u);
  EXPECT_EQ(log.Count("Scope: Acquisition timeout. Check the trigger or increase AutoTriggerDelay "
                      "(now 0 s)."),
            int(scope.forcedAt.size()));
  EXPECT_EQ(scope.AcquisitionCounter, runs);
}

TEST(DigitalScope, RunModeRejectsThePointAfterTheFailureTimeout) {
  ThreadLog log;
  MemoryConfig file = Config("ALL");
  file.Set("Scope", "AcqFailureDelay", "0 s");
  RecordingScope scope(&file);
  RecordingEngine sink;
  scope.SetDataSink(&sink);
  scope.State = 7;
  RunCommand(scope, cmStart);
  EXPECT_EQ(scope.AcquisitionCounter, 1);
  RunCommand(scope, cmArm);
  EXPECT_FALSE(RunCommand(scope, cmGetData)); // waiting goes on
  EXPECT_TRUE(sink.IsPointValid());
  Sleep(230);
  EXPECT_TRUE(RunCommand(scope, cmGetData));
  EXPECT_FALSE(sink.IsPointValid());
  EXPECT_EQ(scope.controls, std::vector<int32_t>{SDigitalScope::caStop});
  EXPECT_TRUE(log.Has("Scope: Acquisition failed."));
  EXPECT_EQ(scope.AcquisitionCounter, 3);

  // Asked to go idle: stop and done. A failed wait stops and throws.
  scope.State = 5;
  EXPECT_TRUE(RunCommand(scope, cmGetData));
  scope.waitResult = -1;
  EXPECT_THROW(RunCommand(scope, cmGetData), CVException);
  EXPECT_EQ(scope.controls.size(), 3u);
  EXPECT_EQ(scope.AcquisitionCounter, 4);
}

} // namespace
