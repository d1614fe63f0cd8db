// The simulated devices on command threads of their own: crashes counted as failures with the
// thread's message, capacity errors reported by the thread, and two devices serving data
// commands in different styles at the same time.
#include "core/CounterEvent.h"
#include "devices/DummyDevice.h"
#include "devices/DummyDeviceSc.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/devices/SimulatedFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

void QueueData(SDevice &d, SCounterEvent &counter) {
  d.QueueCommand(SInputCommand(&d, cmGetData, 0, skNone, 0.0, &counter, true));
}

TEST(SimulatedDevicesThreaded, CrashesFailTheirCounterWithTheThreadMessage) {
  ThreadLog log;
  MemoryConfig file;
  SThreadedDevice<SDummyDevice> dummy(std::make_unique<SDummyDevice>("Dummy", &file, nullptr));
  SDummyDevice &d = *dummy.device;
  d.LoadParameters(&file);
  d.Random().FixSeed(2024);
  SCounterEvent counter;
  d.SetPropertyValue(SDummyDevice::dpCrash, 1, 1, &counter, 0); // "Crash in 20%"
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  ASSERT_FALSE(counter.IsFailed());
  int failed = 0;
  for (int i = 0; i < 2000; ++i) {
    counter.ClearFailed();
    QueueData(d, counter);
    ASSERT_EQ(counter.Wait(5000), wrSignaled);
    failed += counter.IsFailed();
  }
  EXPECT_GE(failed, 340);
  EXPECT_LE(failed, 460);
  EXPECT_EQ(log.Count("Dummy: DoCommand (GetDataCommand) error."), failed);
  EXPECT_TRUE(log.Has("Dummy: DoCommand (GetDataCommand) error."));
}

TEST(SimulatedDevicesThreaded, DigitizerCapacityErrorComesFromTheThread) {
  ThreadLog log;
  MemoryConfig file;
  file.Set("Scope", "ChannelMode", "ALL");
  file.Set("Scope", "ch0", "Det, 10");
  SThreadedDevice<SDummyDeviceSc> scope(std::make_unique<SDummyDeviceSc>("Scope", &file, nullptr));
  SDummyDeviceSc &d = *scope.device;
  d.LoadParameters(&file);
  RequestTraces(d, 0, 100, 1, 16385);
  SCounterEvent counter;
  d.PrepareRun(&counter);
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_TRUE(counter.IsFailed());
  EXPECT_TRUE(log.Has("Scope: DoCommand (UserCommands) error. Number of requested shots exceeds "
                      "device capabilities."));
}

// A DUMMY with one read property and one channel input whose pulse is programmed.
std::unique_ptr<SDummyDevice> ServingDummy(const std::string &name, const std::string &style,
                                           MemoryConfig &file) {
  file.Set(name, "DataStyle", style);
  file.Set(name, "par0", "Sig, V, read");
  file.Set(name, "ch0", "Det, 4");
  auto d = std::make_unique<SDummyDevice>(name, &file, nullptr);
  d->LoadParameters(&file);
  return d;
}

TEST(SimulatedDevicesThreaded, TwoDummiesServeDataInSinusAndSignalStyleAtOnce) {
  ThreadLog log;
  MemoryConfig file;
  TraceSink sinusSink, signalSink;
  SThreadedDevice<SDummyDevice> sinus(ServingDummy("Sinus", "Sinus", file));
  SThreadedDevice<SDummyDevice> signal(ServingDummy("Signal", "Signal", file));
  const int32_t commands = 200;
  struct SUse {
    SDummyDevice &device;
    TraceSink &sink;
  };
  for (SUse u : {SUse{*sinus.device, sinusSink}, SUse{*signal.device, signalSink}}) {
    SDummyDevice &d = u.device;
    d.SetDataSink(&u.sink);
    RequestTraces(d, d.FindPropIndex("Sig"), 64, 2, 1, 2);
    RequestTraces(d, d.FindPropIndex("In_Det"), 64, 1, 8);
    d.PrepareRun(nullptr);
    d.SetOutputMode(0, 0, true);
    d.ProgramOutputs(0, 0, 10e-9L, SDevice::etOn, nullptr);
    d.ProgramOutputs(0, 0, 20e-9L, SDevice::etOff, nullptr);
  }
  SCounterEvent counter;
  for (int32_t i = 0; i < commands; ++i) {
    QueueData(*sinus.device, counter);
    QueueData(*signal.device, counter);
  }
  ASSERT_EQ(counter.Wait(20000), wrSignaled);
  EXPECT_FALSE(counter.IsFailed());
  for (TraceSink *sink : {&sinusSink, &signalSink}) {
    const auto traces = sink->Traces();
    ASSERT_EQ(traces.size(), std::size_t(commands) * 3);
    for (const STrace &t : traces)
      ASSERT_EQ(t.values.size(), 64u);
  }
  for (const STrace &t : sinusSink.Traces()) {
    if (t.acquisition.unitText.empty()) { // the property traces
      for (double v : t.values)
        ASSERT_TRUE(v >= 0.0 && v <= 1.0);
    }
  }
  const int32_t c = SDummyDevice::GetLinePosition();
  EXPECT_TRUE(c >= 0 && c < 256);
}

} // namespace
