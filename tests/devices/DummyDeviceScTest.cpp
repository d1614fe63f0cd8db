// The simulated digitizer "DUMMYSC": its outputs and properties, reloads, the pulse program
// rendered by the waveform engine and read back as traces from the trigger edge, sampling,
// time origin, and traces longer than what was rendered.
#include "core/CVException.h"
#include "devices/DummyDeviceSc.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/devices/SimulatedFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<SDummyDeviceSc> LoadedScope(MemoryConfig &file, uint32_t seed = 5) {
  auto d = std::make_unique<SDummyDeviceSc>("Scope", &file, nullptr);
  d->LoadParameters(&file);
  d->Random().FixSeed(seed);
  return d;
}

MemoryConfig DetConfig() {
  MemoryConfig file;
  file.Set("Scope", "ChannelMode", "ALL");
  file.Set("Scope", "Unit", "V");
  file.Set("Scope", "ch0", "Det, 10");
  return file;
}

SPulseEventShape Square(double amplitude) {
  SPulseEventShape s;
  s.Kind = psSquare;
  s.Pars[0] = amplitude;
  return s;
}

// A run's first sequence: the engine reset with its global sequences, then sequence 0 with the
// trigger edge at `trigger`, Det on [100, 300) ns and signal on [400, 600) ns, then closed.
void ProgramSequence(SDummyDeviceSc &d, long double trigger = 0) {
  const SPulseEventShape square = Square(1.0);
  d.SetOutputMode(-1000, 0, true);
  d.SetOutputMode(-1001, 0, true);
  d.SetOutputMode(0, 0, true);
  const int32_t t = d.GetTriggerOutput(), s = d.GetSignalOutput();
  EXPECT_EQ(d.ProgramOutputs(0, t, trigger, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, t, trigger + 10e-9L, SDevice::etOff, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, 0, trigger + 100e-9L, SDevice::etOn, &square), 1);
  EXPECT_EQ(d.ProgramOutputs(0, 0, trigger + 300e-9L, SDevice::etOff, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, s, trigger + 400e-9L, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d.ProgramOutputs(0, s, trigger + 600e-9L, SDevice::etOff, nullptr), 1);
  d.SendProgram(0, 0, nullptr, true);
}

// Requests `points` on In_Det with the shots, prepares and reads one trace.
STrace Acquire(SDummyDeviceSc &d, TraceSink &sink, int32_t points, int32_t shots) {
  sink.Clear();
  RequestTraces(d, 0, points, 1, shots);
  d.PrepareRun(nullptr);
  RunCommand(d, SDigitalScope::cmPrepare);
  EXPECT_TRUE(RunCommand(d, cmGetData));
  const auto traces = sink.Traces();
  EXPECT_EQ(traces.size(), 1u);
  return traces.empty() ? STrace() : traces[0];
}

TEST(DummyDeviceSc, OutputsPropertiesAndEngineAfterALoadAndAReload) {
  MemoryConfig file = DetConfig();
  auto d = LoadedScope(file);
  const std::vector<std::string> outputs = {"Det", "ScopeTrigger", "signal"};
  const std::vector<std::string> properties = {"In_Det", "Sampling", "TraceLength", "Failure"};
  EXPECT_EQ(OutputNames(*d), outputs);
  EXPECT_EQ(PropertyNames(*d), properties);
  EXPECT_EQ(d->Outputs[0].Size, 10);
  EXPECT_EQ(d->GetStatus(), 4);
  EXPECT_EQ(d->Description, "Dummy device for Digital Scope");
  auto *det = d->FindProperty("In_Det");
  ASSERT_NE(det, nullptr);
  EXPECT_EQ(det->Unit, "V");
  auto *failure = d->FindProperty("Failure");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->ListTexts,
            (std::vector<std::string>{"Never", "Failure in 20%", "Failure in 1%"}));
  const SDeviceProp *sampling = d->FindProperty("Sampling");
  ASSERT_NE(sampling, nullptr);
  EXPECT_DOUBLE_EQ(sampling->LimitMinimum, 2.5e-10);
  EXPECT_DOUBLE_EQ(sampling->LimitMaximum, 1e-8);
  EXPECT_DOUBLE_EQ(sampling->Value, 1e-9); // what the engine renders with
  EXPECT_EQ(d->Engine().channels.size(), 3u);
  EXPECT_EQ(d->Engine().channels[0].bufferSize, SDummyDeviceSc::kSamples);
  EXPECT_EQ(d->Engine().GetReservedSequences(), 3);
  EXPECT_EQ(d->Capacity.shots, 16384);

  d->State = 0;
  d->LoadParameters(&file);
  EXPECT_EQ(OutputNames(*d), outputs);
  EXPECT_EQ(PropertyNames(*d), properties);
  EXPECT_EQ(d->Engine().channels.size(), 3u);
  EXPECT_EQ(d->GetOutputCount(), 3);
}

TEST(DummyDeviceSc, MoreThanAHundredChannelKeysAllGetOutputsAndShapes) {
  MemoryConfig file = DetConfig();
  for (int i = 1; i < 120; ++i)
    file.Set("Scope", "ch" + std::to_string(i), "P" + std::to_string(i) + ", 4");
  auto d = LoadedScope(file);
  EXPECT_EQ(d->GetOutputCount(), 122);
  EXPECT_EQ(d->ChannelCount, 20u); // channel data properties stop at 20
  EXPECT_EQ(d->Engine().channels.size(), 122u);
  d->SetOutputMode(-1000, 0, true);
  d->SetOutputMode(-1001, 0, true);
  d->SetOutputMode(0, 0, true);
  EXPECT_EQ(d->ProgramOutputs(0, 110, 10e-9L, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d->ProgramOutputs(0, 110, 20e-9L, SDevice::etOff, nullptr), 1);
  EXPECT_EQ(d->GetShape(110).Kind, psSquare);
  EXPECT_EQ(d->GetShape(121).Kind, psNoPattern);
}

TEST(DummyDeviceSc, TraceIsTheRenderedOutputPlusSignalWithNoiseThatShrinksWithShots) {
  MemoryConfig file = DetConfig();
  auto d = LoadedScope(file);
  TraceSink sink;
  d->SetDataSink(&sink);
  ProgramSequence(*d);
  const auto *blocks = d->Engine().Blocks(0);
  ASSERT_TRUE(blocks && blocks->size() == 1u);
  const SAWGPattern_Block block = blocks->front();
  EXPECT_EQ(block.offset, 0);
  EXPECT_EQ(block.length, 640);
  const float *det = d->Engine().GetChannelData(0, false);
  const float *sig = d->Engine().GetChannelData(d->GetSignalOutput(), false);
  for (int32_t shots : {1, 100}) {
    const STrace t = Acquire(*d, sink, 640, shots);
    ASSERT_EQ(t.values.size(), 640u);
    const double bound = 0.075 / std::sqrt(double(shots)) + 1e-9;
    double largest = 0;
    for (std::size_t i = 0; i < t.values.size(); ++i) {
      const double noise = t.values[i] - det[i] - sig[i];
      EXPECT_LE(std::fabs(noise), bound) << shots << " shots, point " << i;
      largest = std::max(largest, std::fabs(noise));
    }
    EXPECT_GT(largest, 0.8 * bound) << shots;
    EXPECT_DOUBLE_EQ(t.acquisition.xStep, 1e-9);
  }
  // Det is on where it was programmed, the sinc of the signal peaks at its middle.
  EXPECT_FLOAT_EQ(det[99], 0.0f);
  EXPECT_FLOAT_EQ(det[100], 1.0f);
  EXPECT_FLOAT_EQ(det[299], 1.0f);
  EXPECT_FLOAT_EQ(det[300], 0.0f);
  EXPECT_NEAR(sig[500], 0.5, 1e-3);
  EXPECT_FLOAT_EQ(sig[399], 0.0f);
  EXPECT_FLOAT_EQ(sig[620], 0.0f); // the padding up to the block end
}

TEST(DummyDeviceSc, TraceCountsFromTheTriggerEdge) {
  MemoryConfig file = DetConfig();
  auto d = LoadedScope(file);
  TraceSink sink;
  d->SetDataSink(&sink);
  ProgramSequence(*d, 50e-9L);
  const STrace t = Acquire(*d, sink, 400, 100);
  EXPECT_NEAR(t.values[99], 0.0, 0.01);
  EXPECT_NEAR(t.values[100], 1.0, 0.01);
  EXPECT_NEAR(t.values[299], 1.0, 0.01);
  EXPECT_NEAR(t.values[300], 0.0, 0.01);

  // A pulse that began before the trigger edge is on from the edge until it ends.
  const SPulseEventShape square = Square(1.0);
  d->SetOutputMode(0, 0, true);
  EXPECT_EQ(d->ProgramOutputs(0, 0, 20e-9L, SDevice::etOn, &square), 1);
  EXPECT_EQ(d->ProgramOutputs(0, d->GetTriggerOutput(), 50e-9L, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d->ProgramOutputs(0, 0, 150e-9L, SDevice::etOff, nullptr), 1);
  d->SendProgram(0, 0, nullptr, true);
  const STrace early = Acquire(*d, sink, 200, 100);
  EXPECT_NEAR(early.values[0], 1.0, 0.01);
  EXPECT_NEAR(early.values[99], 1.0, 0.01);
  EXPECT_NEAR(early.values[100], 0.0, 0.01);
}

TEST(DummyDeviceSc, SamplingSetsTheEnginePeriodAndTheTraceStep) {
  MemoryConfig file = DetConfig();
  auto d = LoadedScope(file);
  TraceSink sink;
  d->SetDataSink(&sink);
  const int32_t sampling = d->FindPropIndex("Sampling");
  RunCommand(*d, sampling, 5e-9, skSet);
  EXPECT_DOUBLE_EQ(double(d->Engine().samplePeriod), 5e-9);
  auto *samplingProp = d->GetProperty(sampling);
  ASSERT_NE(samplingProp, nullptr);
  EXPECT_DOUBLE_EQ(samplingProp->Value, 5e-9);
  EXPECT_EQ(d->LastTimeBase, 0);
  ProgramSequence(*d);
  const STrace t = Acquire(*d, sink, 128, 100);
  EXPECT_DOUBLE_EQ(t.acquisition.xStep, 5e-9);
  EXPECT_NEAR(t.values[19], 0.0, 0.01); // Det from 100 ns: point 20 at 5 ns
  EXPECT_NEAR(t.values[20], 1.0, 0.01);
}

TEST(DummyDeviceSc, EventCodesOfTheTimeOriginAndTheDigitizerCommands) {
  MemoryConfig file = DetConfig();
  auto d = LoadedScope(file);
  // -2003 needs no programming mode and no pulse room.
  EXPECT_EQ(d->ProgramOutputs(-2003, 0, 7.0L, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d->Engine().GetTimeOrigin(), 7);
  for (int32_t code : {-2000, -2001, -2002})
    EXPECT_EQ(d->ProgramOutputs(code, 0, 1e-9L, SDevice::etOn, nullptr), -1) << code;
  // A falling edge on the trigger output leaves the time offset; a rising one moves it.
  d->SetOutputMode(0, 0, true);
  EXPECT_EQ(d->ProgramOutputs(0, d->GetTriggerOutput(), 40e-9L, SDevice::etOff, nullptr), 1);
  EXPECT_EQ(d->Engine().timeOffset, 0);
  EXPECT_EQ(d->ProgramOutputs(0, d->GetTriggerOutput(), 50e-9L, SDevice::etOn, nullptr), 1);
  EXPECT_EQ(d->Engine().timeOffset, 50e-9L);
  // A shape record with the first rising edge sets the carrier origin.
  const SPulseEventShape square = Square(1.0);
  EXPECT_EQ(d->ProgramOutputs(0, 0, 60e-9L, SDevice::etOn, &square), 1);
  EXPECT_EQ(d->Engine().timeOrigin, 60e-9L);
}

TEST(DummyDeviceSc, PointsBeyondTheRenderedSamplesAreNoiseOnly) {
  MemoryConfig file = DetConfig();
  auto d = LoadedScope(file);
  TraceSink sink;
  d->SetDataSink(&sink);
  auto onlyNoise = [](const STrace &t, std::size_t from, double shots) {
    for (std::size_t i = from; i < t.values.size(); ++i)
      if (std::fabs(t.values[i]) > 0.075 / std::sqrt(shots) + 1e-12)
        return false;
    return true;
  };
  // No sequence yet: noise only.
  EXPECT_TRUE(onlyNoise(Acquire(*d, sink, 300, 4), 0, 4));

  // A block of 640 points read as 2000: noise after the block; a shorter trace is cut.
  ProgramSequence(*d);
  const float *det = d->Engine().GetChannelData(0, false);
  const STrace longer = Acquire(*d, sink, 2000, 1);
  EXPECT_NEAR(longer.values[200], det[200] + 0.0, 0.075);
  EXPECT_TRUE(onlyNoise(longer, 640, 1));
  EXPECT_EQ(Acquire(*d, sink, 50, 1).values.size(), 50u);

  // A block reaching past the end of the sample arrays stops there.
  auto &block = const_cast<SAWGPattern_Block &>(d->Engine().Blocks(0)->front());
  block.offset = SDummyDeviceSc::kSamples - 100;
  block.length = 192;
  const STrace edge = Acquire(*d, sink, 192, 1);
  EXPECT_TRUE(onlyNoise(edge, 100, 1));
}

TEST(DummyDeviceSc, ResetsAreLoggedAndCapacityErrorsName) {
  ThreadLog log;
  MemoryConfig file = DetConfig();
  auto d = LoadedScope(file);
  RunCommand(*d, cmSoftReset);
  RunCommand(*d, cmHardReset);
  EXPECT_TRUE(log.Has("Scope: ResetDeviceCommand"));
  EXPECT_TRUE(log.Has("Scope: HardResetDeviceCommand"));

  RequestTraces(*d, 0, 100, 1, 20000);
  d->PrepareRun(nullptr);
  try {
    RunCommand(*d, SDigitalScope::cmPrepare);
    ADD_FAILURE();
  } catch (const CVException &e) {
    EXPECT_STREQ(e.what(), "Number of requested shots exceeds device capabilities.");
  }
  // Closing a sequence that was never begun reaches the caller as CVException.
  d->SetOutputMode(-1000, 0, true);
  EXPECT_THROW(d->SendProgram(0, 4, nullptr, true), CVException);
}

} // namespace
