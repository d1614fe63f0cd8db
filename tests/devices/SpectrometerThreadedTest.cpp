// The spectrometer with device threads at work: deleting a device with queued commands and
// unloading while queues are busy.
#include "core/CounterEvent.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceProp.h"
#include "devices/DeviceThread.h"
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "tests/devices/DeviceFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A recording device added to the spectrometer with a thread of the spectrometer's registry.
RecordingDevice *AddRecording(SSpectrometer &s, const std::string &name) {
  auto device = std::make_unique<RecordingDevice>(name);
  RecordingDevice *raw = device.get();
  raw->SetSpecImage(&s);
  raw->Index = s.SSpecImage::GetDeviceCount();
  raw->State = 4;
  raw->SetDeviceThread(s.GetDeviceInterface()->NewThread(tpNormal));
  s.Devices.push_back(std::move(device));
  return raw;
}

void QueueCounted(SDevice &device, int32_t code, SCounterEvent &counter) {
  device.QueueCommand(SInputCommand(&device, code, 0, skNone, 0.0, &counter, true));
}

} // namespace

TEST(SpectrometerThreaded, DeleteDeviceDropsItsQueueAndWaitsForItsCommand) {
  // The deletion waits a scaled 30 s for the running command, which this test holds until it
  // has seen the queue dropped: a scale that leaves it 3 s, not the 30 ms a loaded machine
  // can spend between two of the test's own steps.
  SDeviceTimeScale scale(0.1);
  ThreadLog log;
  SSpectrometer s;
  RecordingDevice *d = AddRecording(s, "Busy");
  RecordingDevice *other = AddRecording(s, "Other");
  Gate gate;
  d->onCommand = [&](SInputCommand &c, bool) {
    if (c.code == 1)
      gate.Pass();
  };
  SCounterEvent counter;
  QueueCounted(*d, 1, counter); // runs and waits at the gate
  ASSERT_TRUE(gate.WaitArrived());
  for (int32_t code = 2; code < 12; ++code)
    QueueCounted(*d, code, counter);
  SCounterEvent otherCounter;
  QueueCounted(*other, 7, otherCounter);

  std::thread deleter([&] { s.DeleteDevice(1); });
  // The deletion waits for the running command; the queued ones are gone meanwhile.
  for (int i = 0; i < 500 && counter.GetCounter() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(counter.GetCounter(), 1);
  EXPECT_TRUE(counter.IsFailed());
  EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 3);
  gate.Open();
  deleter.join();
  ASSERT_EQ(s.SSpecImage::GetDeviceCount(), 2);
  auto *left = s.GetDevice(1);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->Name, "Other");
  EXPECT_EQ(counter.GetCounter(), 0);
  EXPECT_EQ(otherCounter.Wait(2000), wrSignaled);
  EXPECT_EQ(other->Codes(), (std::vector<int32_t>{7}));
  EXPECT_TRUE(log.Has("Spectrometer: Device Busy is being deleted."));
}

TEST(SpectrometerThreaded, UnloadWithBusyQueuesEndsTheThreadsBeforeTheDevices) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  std::vector<RecordingDevice *> devices;
  for (int i = 0; i < 4; ++i) {
    devices.push_back(AddRecording(s, "D" + std::to_string(i)));
    devices.back()->onCommand = [](SInputCommand &, bool) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
  }
  SCounterEvent counter;
  for (int n = 0; n < 50; ++n)
    for (RecordingDevice *d : devices)
      QueueCounted(*d, n, counter);
  s.UnloadConfiguration();
  EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 0);
  EXPECT_EQ(s.GetDeviceInterface(), nullptr);
  // Every counted command ran or was counted down: nobody waits for the rest.
  EXPECT_EQ(counter.GetCounter(), 0);
  // And the spectrometer loads again.
  s.LoadConfiguration("", "", "");
  EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 1);
}

TEST(SpectrometerThreaded, AStateSetWhileTheTickTakesTheChangesReachesTheClient) {
  // The run sets device states on its own thread while the service tick writes the image's
  // changes and clears their marks: a state set between the two must not be cleared unsent.
  ThreadLog log;
  SSpectrometer s;
  RecordingDevice *probe = AddRecording(s, "Probe");
  for (int i = 0; i < 8; ++i)
    AddRecording(s, "Other" + std::to_string(i));
  // Another device's reading changes all the time, as traces arrive: every tick has something
  // to write, and clears the marks after it.
  SDeviceProp *reading = AddRecording(s, "Reader")->AddProperty("General", "Level", "V", SPropImage::afRead);
  // A client's copy of the image, from one whole write.
  SSpecImage client;
  {
    STCPIPSerialBlock whole(tcpSetParsCFG);
    s.SSpecImage::WriteToBlock(whole, false);
    s.ClearChanged();
    client.ApplyParameters(whole);
  }
  const int32_t at = probe->Index;
  ASSERT_NE(client.GetDevice(at), nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> shown{client.GetDevice(at)->GetStatus()};
  std::thread reader([&] {
    for (double x = 0; !stop.load(); x += 1)
      reading->SetValue(x);
  });
  std::thread tick([&] {
    while (!stop.load()) {
      // As the engine's tick: the devices whose values changed are marked, then written.
      s.CollectDeviceChanges();
      STCPIPSerialBlock changes(tcpSetParsCFG);
      if (!s.TakeImageChanges(changes))
        continue;
      changes.Finalize();
      client.ApplyParameters(changes);
      shown.store(client.GetDevice(at)->GetStatus());
    }
  });
  int lost = -1;
  uint32_t seed = 1;
  for (int i = 0; i < 400 && lost < 0; ++i) {
    const int32_t state = i % 2 ? 4 : 6;
    // A pause of random length first, so the set falls anywhere in the tick's cycle.
    seed = seed * 1664525u + 1013904223u;
    for (uint32_t k = 0, n = seed >> 22; k < n; ++k)
      std::this_thread::yield();
    probe->SetState(state);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.load() != state && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    if (shown.load() != state)
      lost = i;
  }
  stop = true;
  tick.join();
  reader.join();
  EXPECT_EQ(lost, -1) << "a state set never reached the client";
}
