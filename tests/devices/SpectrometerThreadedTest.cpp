// The spectrometer with device threads at work: deleting a device with queued commands and
// unloading while queues are busy.
#include "core/CounterEvent.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceThread.h"
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "tests/devices/DeviceFixtures.h"

#include <gtest/gtest.h>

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
