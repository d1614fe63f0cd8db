// The simulated device "DUMMY": what its configuration declares, reloads, its keys, the data
// styles, simulated delays, lost answers and rejected points, and transient traces made from
// the pulse program sent to its channels.
#include "devices/DummyDevice.h"
#include "platform/win/Windows.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/devices/SimulatedFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<SDummyDevice> LoadedDummy(MemoryConfig &file, uint32_t seed = 7) {
  auto d = std::make_unique<SDummyDevice>("Dummy", &file, nullptr);
  d->LoadParameters(&file);
  d->Random().FixSeed(seed);
  return d;
}

MemoryConfig DetConfig() {
  MemoryConfig file;
  file.Set("Dummy", "par0", "Field, G, write, , 1 G, 0.01 G, -2, 0 G, 10000 G");
  file.Set("Dummy", "par2", "Skipped, V, read");
  file.Set("Dummy", "ch0", "Det, 5");
  return file;
}

TEST(DummyDevice, ConfigurationDeclaresPropertiesAndOutputsAndAReloadKeepsThem) {
  ThreadLog log;
  MemoryConfig file = DetConfig();
  auto d = LoadedDummy(file);
  const std::vector<std::string> properties = {"Delay", "DwellTime", "StartDelay", "No Responce",
                                               "Crash", "Failure", "Field", "In_Det"};
  const std::vector<std::string> outputs = {"Det", "ScopeTrigger", "signal"};
  EXPECT_EQ(PropertyNames(*d), properties);
  EXPECT_EQ(OutputNames(*d), outputs);
  EXPECT_EQ(d->GetParameterCount(), 1);
  EXPECT_EQ(d->GetFirstInput(), 7);
  EXPECT_EQ(d->GetTriggerOutput(), 1);
  EXPECT_EQ(d->GetSignalOutput(), 2);
  EXPECT_EQ(d->GetStatus(), 4);
  const SDeviceProp *in = d->FindProperty("In_Det");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Unit, "V");
  EXPECT_EQ(in->AccessFlags, SPropImage::afRead | SPropImage::afMultipleRead);
  EXPECT_EQ(d->Outputs[0].Size, 5);
  EXPECT_EQ(d->Outputs[1].Size, 1024);
  auto *noResponse = d->FindProperty("No Responce");
  ASSERT_NE(noResponse, nullptr);
  EXPECT_EQ(noResponse->ListTexts,
            (std::vector<std::string>{"Never", "Stack in 20%", "Stack in 1%", "Always"}));
  const SDeviceProp *delay = d->GetProperty(0);
  ASSERT_NE(delay, nullptr);
  EXPECT_DOUBLE_EQ(delay->Value, 0.01);
  EXPECT_DOUBLE_EQ(delay->LimitMaximum, 10);
  EXPECT_EQ(delay->SignificantDigit, -3);

  // Det takes five pulses.
  d->SetOutputMode(0, 0, true);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d->ProgramOutputs(0, 0, 1e-8L * i, SDevice::etOn, nullptr), 1);
    EXPECT_EQ(d->ProgramOutputs(0, 0, 1e-8L * i + 5e-9L, SDevice::etOff, nullptr), 1);
  }
  EXPECT_EQ(d->ProgramOutputs(0, 0, 1e-6L, SDevice::etOn, nullptr), 0);

  d->State = 0; // disabled, then idle again: a second load
  d->LoadParameters(&file);
  EXPECT_EQ(PropertyNames(*d), properties);
  EXPECT_EQ(OutputNames(*d), outputs);
  EXPECT_EQ(d->GetTriggerOutput(), 1);
  EXPECT_EQ(d->Sequences().size(), 3u);

  MemoryConfig plain;
  auto none = LoadedDummy(plain);
  EXPECT_TRUE(none->Outputs.empty());
  EXPECT_EQ(none->GetTriggerOutput(), -1);
  EXPECT_EQ(none->GetPropCount(), SDummyDevice::dpFixedCount);
}

TEST(DummyDevice, GenerateAddsAPropertyAndTheNextParameterKey) {
  ThreadLog log;
  MemoryConfig file = DetConfig();
  auto d = LoadedDummy(file);
  std::string line = "Power, W, write";
  bool handled = false;
  d->ParseConfigKey("Generate", line, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(line, "");
  EXPECT_EQ(d->Keys.at("par1").Value, "Power, W, write");
  EXPECT_NE(d->FindProperty("Power"), nullptr);
  EXPECT_EQ(d->GetParameterCount(), 2);

  const int32_t count = d->GetPropCount();
  line = "Probe, 20";
  d->ParseConfigKey("Generate", line, handled);
  EXPECT_EQ(d->GetPropCount(), count);
  EXPECT_EQ(d->Keys.count("par2"), 0u);

  // The generated key is a parameter key of the next load, in its place among them.
  d->LoadParameters(&file);
  // With "par1" there, the stored "par2" is reached too.
  auto *power = d->GetProperty(7);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->Name, "Power");
  auto *skipped = d->GetProperty(8);
  ASSERT_NE(skipped, nullptr);
  EXPECT_EQ(skipped->Name, "Skipped");
  EXPECT_EQ(d->GetParameterCount(), 3);

  // A line stored under "Generate" cannot move the fixed properties.
  MemoryConfig stored = DetConfig();
  stored.Set("Dummy", "Generate", "Gain, dB, write");
  auto g = LoadedDummy(stored);
  auto *first = g->GetProperty(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name, "Delay");
  auto *fixedLast = g->GetProperty(6);
  ASSERT_NE(fixedLast, nullptr);
  EXPECT_EQ(fixedLast->Name, "Field");
  auto *generated = g->GetProperty(7);
  ASSERT_NE(generated, nullptr);
  EXPECT_EQ(generated->Name, "Gain");
  EXPECT_EQ(g->Keys.at("par1").Value, "Gain, dB, write");
}

TEST(DummyDevice, KeysShowWhatTheyChose) {
  struct Case {
    const char *key, *value, *shown;
    int32_t style;
  };
  for (const Case &c : {Case{"DataStyle", "rand", "Rand", 0}, Case{"DataStyle", "SiGnal", "Signal", 1},
                        Case{"DataStyle", "last", "Last", 2}, Case{"DataStyle", "noise", "Sinus", 3},
                        Case{"PropertyNumber", "x", "1", -1}, Case{"PulseNumber", "x", "3", -1}}) {
    MemoryConfig file = DetConfig();
    auto d = LoadedDummy(file);
    std::string v = c.value;
    bool handled = false;
    d->ParseConfigKey(c.key, v, handled);
    EXPECT_TRUE(handled) << c.key;
    EXPECT_EQ(v, c.shown) << c.key << " " << c.value;
    if (c.style >= 0) {
      EXPECT_EQ(d->GetDataStyle(), c.style) << c.value;
    }
  }
  MemoryConfig file;
  file.Set("Dummy", "DataStyle", "signal");
  SDummyDevice fromFile("Dummy", &file, nullptr);
  EXPECT_EQ(fromFile.GetDataStyle(), 1);
  EXPECT_EQ(fromFile.Keys.at("DataStyle").Value, "Signal");
}

TEST(DummyDevice, ReportsNameTheTriggerOutput) {
  MemoryConfig file = DetConfig();
  auto d = LoadedDummy(file);
  const std::string device = d->GetInfo(0, 0);
  EXPECT_NE(device.find("--------------------CFG commands:\n"), std::string::npos);
  EXPECT_NE(device.find("DataStyle = [Rand/Last/Sinus]"), std::string::npos);
  EXPECT_NE(d->GetInfo(1, 0).find(" Delays program execution"), std::string::npos);
  EXPECT_NE(d->GetInfo(2, 1).find(" Scope trigger. Define the zero time"), std::string::npos);
  EXPECT_NE(d->GetInfo(2, 0).find(" User-defined dummy pulse channel."), std::string::npos);
}

TEST(DummyDevice, NoResponseAlwaysCompletesOnlyWhenAskedToGoIdle) {
  MemoryConfig file = DetConfig();
  auto d = LoadedDummy(file);
  TraceSink sink;
  d->SetDataSink(&sink);
  RequestTraces(*d, d->FindPropIndex("In_Det"), 10);
  RunCommand(*d, SDummyDevice::dpNoResponse, 3, skSet);
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(RunCommand(*d, cmGetData));
  EXPECT_TRUE(sink.Traces().empty());
  d->State = 5;
  EXPECT_TRUE(RunCommand(*d, cmGetData));
  EXPECT_EQ(sink.Traces().size(), 1u);
}

TEST(DummyDevice, FailureRejectsThePointOnTheBoundSinkOnly) {
  MemoryConfig file = DetConfig();
  auto d = LoadedDummy(file);
  RunCommand(*d, SDummyDevice::dpFailure, 1, skSet);
  int rejected = 0;
  for (int i = 0; i < 1000; ++i) // no sink: nothing to reject, nothing breaks
    RunCommand(*d, cmGetData);
  TraceSink sink;
  d->SetDataSink(&sink);
  for (int i = 0; i < 1000; ++i) {
    sink.SetPointValid();
    EXPECT_TRUE(RunCommand(*d, cmGetData));
    rejected += !sink.IsPointValid();
  }
  EXPECT_NEAR(rejected, 200, 40);
  RunCommand(*d, SDummyDevice::dpFailure, 0, skSet);
  sink.SetPointValid();
  RunCommand(*d, cmGetData);
  EXPECT_TRUE(sink.IsPointValid());
}

TEST(DummyDevice, SignalStyleTracesTheAbsorptionLine) {
  MemoryConfig file = DetConfig();
  file.Set("Dummy", "DataStyle", "Signal");
  file.Set("Dummy", "par1", "Signal, V, read");
  auto d = LoadedDummy(file);
  TraceSink sink;
  d->SetDataSink(&sink);
  const int32_t signal = d->FindPropIndex("Signal");
  RequestTraces(*d, signal, 400, 2, 1, 2);
  std::vector<double> first(256), later(256);
  for (int i = 0; i < 256; ++i) {
    sink.Clear();
    ASSERT_TRUE(RunCommand(*d, cmGetData));
    const auto traces = sink.Traces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1].slot, 1);
    const int32_t c = SDummyDevice::GetLinePosition();
    first[c] = traces[0].Mean(0, 400);
    later[c] = traces[1].Mean(0, 400);
  }
  // Uniform noise of width 1: the mean of 400 values is within 0.06 of the level.
  EXPECT_NEAR(first[128], 1.0, 0.06);
  EXPECT_NEAR(later[128], 0.0, 0.06);
  for (int c : {0, 40, 220, 255})
    EXPECT_NEAR(first[c], 100.0 / ((c - 128.0) * (c - 128.0) + 100), 0.06) << c;
  EXPECT_NEAR(later[138], 0.5, 0.06);
  EXPECT_NEAR(later[118], -0.5, 0.06);
  EXPECT_EQ(*std::max_element(first.begin(), first.end()), first[128]);
}

TEST(DummyDevice, SingleValuesByStyle) {
  MemoryConfig file = DetConfig();
  file.Set("Dummy", "par1", "Level, V, rwrite, , 0.1 V, 0.1 V, -1, 0 V, 10 V");
  auto d = LoadedDummy(file);
  TraceSink sink;
  d->SetDataSink(&sink);
  const int32_t level = d->FindPropIndex("Level");
  auto *levelProp = d->GetProperty(level);
  ASSERT_NE(levelProp, nullptr);
  levelProp->CopyLimits();
  RequestTraces(*d, level, 1);
  struct Case {
    const char *style;
    double lo, hi;
  };
  RunCommand(*d, level, 4.5, skSet);
  for (const Case &c : {Case{"Last", 4.5, 4.5}, Case{"Rand", 0, 32767}, Case{"Sinus", 1, 3},
                        Case{"Signal", -0.5, 1.5}}) {
    std::string v = c.style;
    bool handled = false;
    d->ParseConfigKey("DataStyle", v, handled);
    sink.Clear();
    RunCommand(*d, level, 0, skGet);
    ASSERT_EQ(sink.Traces().size(), 1u) << c.style;
    const std::vector<double> values = sink.Traces()[0].values;
    ASSERT_EQ(values.size(), 1u);
    EXPECT_GE(values[0], c.lo) << c.style;
    EXPECT_LE(values[0], c.hi) << c.style;
    if (std::string(c.style) == "Rand") {
      EXPECT_EQ(values[0], std::floor(values[0]));
    }
    RunCommand(*d, level, 4.5, skSet);
  }
}

TEST(DummyDevice, DelayPropertySleepsForItsValue) {
  MemoryConfig file = DetConfig();
  auto d = LoadedDummy(file);
  const auto start = std::chrono::steady_clock::now();
  RunCommand(*d, SDummyDevice::dpDelay, 0.25, skSet);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 249);
  EXPECT_LT(ms, 1000);
  auto *delayProp = d->GetProperty(SDummyDevice::dpDelay);
  ASSERT_NE(delayProp, nullptr);
  EXPECT_DOUBLE_EQ(delayProp->Value, 0.25);

  d->State = 3; // below idle: only the fixed stores, nothing runs
  EXPECT_TRUE(RunCommand(*d, SDummyDevice::dpDwellTime, 2e-9, skSet));
  auto *dwell = d->GetProperty(SDummyDevice::dpDwellTime);
  ASSERT_NE(dwell, nullptr);
  EXPECT_DOUBLE_EQ(dwell->Value, 2e-9);
}

// One sequence: trigger at 10 ns, Det on 30..60 ns, signal on 100..180 ns.
void ProgramOnePulse(SDummyDevice &d, int32_t signalOn = 100, int32_t signalOff = 180) {
  d.PrepareRun(nullptr);
  d.SetOutputMode(0, 0, true);
  d.SetOutputLevel(0, 2);
  const int32_t trigger = d.GetTriggerOutput(), signal = d.GetSignalOutput();
  EXPECT_EQ(d.ProgramOutputs(0, trigger, 10e-9L, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, trigger, 15e-9L, SDevice::etOff, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, 0, 30e-9L, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, 0, 60e-9L, SDevice::etOff, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, signal, signalOn * 1e-9L, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, signal, signalOff * 1e-9L, SDevice::etOff, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(-2001, 0, 70e-9L, SDevice::etOn, nullptr), -1);
}

TEST(DummyDevice, ChannelTraceStepsAtTheProgrammedEdgesWithALorentzianSignal) {
  MemoryConfig file = DetConfig();
  auto d = LoadedDummy(file);
  TraceSink sink;
  d->SetDataSink(&sink);
  const int32_t in = d->FindPropIndex("In_Det");
  RequestTraces(*d, in, 300, 1, 40);
  ProgramOnePulse(*d);
  ASSERT_TRUE(RunCommand(*d, cmGetData));
  const auto traces = sink.Traces();
  ASSERT_EQ(traces.size(), 1u);
  const STrace &t = traces[0];
  ASSERT_EQ(t.values.size(), 300u);
  EXPECT_DOUBLE_EQ(t.acquisition.xStep, 1e-9);
  EXPECT_EQ(t.acquisition.unitText, "a.u.");
  EXPECT_DOUBLE_EQ(t.acquisition.lowerBound, -0.1);
  EXPECT_DOUBLE_EQ(t.acquisition.upperBound, 1.1);
  // Points from the trigger edge: Det is high over [20, 50).
  auto within = [&](std::size_t from, std::size_t to, double level) {
    for (std::size_t i = from; i < to; ++i)
      if (std::fabs(t.values[i] - level) > 0.05 + 1e-12)
        return false;
    return true;
  };
  EXPECT_TRUE(within(0, 20, 0));
  EXPECT_TRUE(within(20, 50, 1));
  EXPECT_TRUE(within(50, 90, 0));
  EXPECT_TRUE(within(170, 300, 0));
  const auto noise = std::minmax_element(t.values.begin() + 200, t.values.end());
  EXPECT_GT(*noise.second - *noise.first, 0.08);
  // The signal window [90, 170): a line of height shots / 2 at its middle.
  EXPECT_NEAR(t.values[130], 20.0, 0.06);
  EXPECT_NEAR(t.values[120], 20.0 / (1 + (10.0 / 10) * (10.0 / 10)), 0.06);

  // No edges: the end level with the noise.
  sink.Clear();
  d->SetOutputMode(0, 0, true);
  d->SetOutputLevel(0, 1);
  ASSERT_TRUE(RunCommand(*d, cmGetData));
  const STrace flat = sink.Traces().at(0);
  for (double v : flat.values)
    EXPECT_NEAR(v, 1.0, 0.05 + 1e-12);
}

TEST(DummyDevice, StartClearsTraceRequestsAndReseedsUnlessTheSeedIsFixed) {
  MemoryConfig file = DetConfig();
  auto a = LoadedDummy(file, 11);
  auto b = LoadedDummy(file, 11);
  RunCommand(*a, cmStart);
  EXPECT_EQ(a->Random().Next(), b->Random().Next());
  RequestTraces(*a, a->FindPropIndex("In_Det"), 4);
  EXPECT_TRUE(a->Sequences()[0].traceRequested);
  RunCommand(*a, cmStart);
  EXPECT_FALSE(a->Sequences()[0].traceRequested);
  SRandomGenerator clock1, clock2;
  std::vector<int32_t> x, y;
  for (int i = 0; i < 8; ++i) {
    x.push_back(clock1.Next());
    y.push_back(clock2.Next());
  }
  EXPECT_NE(x, y);
}

} // namespace
