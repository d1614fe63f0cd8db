// The spectrometer's per-step operations and thread modes on real device threads: variable
// binding, values, run settings, capacity errors, the three thread modes and a whole step of
// the bundled example in each of them.
#include "core/CVException.h"
#include "core/CounterEvent.h"
#include "core/MessageIds.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceThread.h"
#include "devices/DeviceTimeBase.h"
#include "devices/DummyDevice.h"
#include "devices/DummyDeviceSc.h"
#include "experiment/Variable.h"
#include "tests/devices/PulseFixtures.h"
#include "tests/devices/SimulatedFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const std::string kExamples = std::string(CORVANE_SOURCE_DIR) + "/examples";

// Waits for the counter, working the shared queue off in mode 0 (bounded).
bool WaitCounter(SSpectrometer &s, SCounterEvent &counter) {
  for (int i = 0; i < 2000; ++i) {
    s.ProcessCommands();
    if (counter.Wait(5) == wrSignaled)
      return true;
  }
  return false;
}

// Adds a recording device with a thread of the spectrometer's registry.
RecordingDevice *AddRecorder(SSpectrometer &s, const std::string &name) {
  auto d = std::make_unique<RecordingDevice>(name);
  RecordingDevice *raw = d.get();
  d->SetSpecImage(&s);
  d->State = 4;
  d->Index = s.GetDeviceCount();
  s.Devices.push_back(std::move(d));
  return raw;
}

void Queue(SDevice &d, int32_t code, SCounterEvent &counter) {
  d.QueueCommand(SInputCommand(&d, code, 0, skNone, 0.0, &counter, true));
}

} // namespace

TEST(SpectrometerStepsThreaded, BindVariableTable) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  SPattern shaped = MakePattern("sh", ptShape, {MakeChannel(ckExact)});
  shaped.ShapeKind = psSquare;
  shaped.SetupShapeParameters();
  ASSERT_FALSE(shaped.ShapeParameters.empty());
  const std::string parameter = shaped.ShapeParameters[0].Name;
  const int shapedCommand = AddCommand(s, "shaped", {shaped});
  struct Case {
    std::string target;
    int32_t device, property; // before, for built-ins; expected after otherwise
    int32_t expectDevice, expectProperty;
    std::string unit;
    bool compiled;
  };
  const int32_t field = s.IndexOfDevice("Field");
  ASSERT_NE(s.GetDevice(field), nullptr);
  const int32_t fieldProp = s.GetDevice(field)->FindPropIndex("Field");
  const std::vector<Case> cases = {
      {"", -2, -7, -2, -7, "s", false},
      {"", -2, -2, -2, -2, "s", false},
      {"", -2, -3, -2, -3, "", false},
      {"", -2, -4, -2, -4, "Hz", false},
      {"", -2, -5, -2, -5, "deg", false},
      {"", -2, -6, -2, -6, "", false},
      {"", -2, -9, -2, -9, "", false},
      {"Field@Field", -1, -1, field, fieldProp, "G", true},
      {"B0", -1, -1, field, fieldProp, "G", true}, // through the alias
      {"Nothing@Field", -1, -1, -1, -1, "", false},
      {"1@" + parameter + "@sh@shaped", -1, -1, -3, 0, shaped.ShapeParameters[0].Unit, true},
      {"nothing@nowhere", -1, -1, -1, -1, "", false},
  };
  for (const auto &c : cases) {
    SVariable v("v");
    v.target = c.target;
    v.deviceIndex = c.device;
    v.propertyIndex = c.property;
    v.units = "old";
    s.BindVariable(v);
    EXPECT_EQ(v.compiled, c.compiled) << c.target << c.property;
    EXPECT_EQ(v.deviceIndex, c.expectDevice) << c.target << c.property;
    EXPECT_EQ(v.propertyIndex, c.expectProperty) << c.target << c.property;
    if (c.expectDevice != -1) {
      EXPECT_EQ(v.units, c.unit) << c.target << c.property;
    }
    if (c.expectDevice == -3) {
      EXPECT_EQ(v.commandIndex, shapedCommand);
      EXPECT_EQ(v.patternIndex, 0);
    }
  }
}

TEST(SpectrometerStepsThreaded, RepetitionTimeReachesEveryDevice) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  s.SetDeviceValue(-2, -7, 0.001, 0, nullptr);
  EXPECT_EQ(s.GetRepTime(), static_cast<long double>(0.001));
  for (int32_t i = 0; i < s.GetDeviceCount(); ++i)
    EXPECT_EQ(s.GetDevice(i)->GetRepTime(), static_cast<long double>(0.001)) << i;
  // Other built-in codes set nothing.
  s.SetDeviceValue(-2, -6, 5, 0, nullptr);
  EXPECT_EQ(s.GetRepTime(), static_cast<long double>(0.001));
}

// The start clears the arm (1) and get-data (2) bits of every active device and no other bit:
// a run arms and reads only the devices its reads ask for again.
TEST(SpectrometerStepsThreaded, StartDevicesClearsTheArmAndGetDataBitsOfActiveDevices) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  RecordingDevice *active = AddRecorder(s, "Active");
  RecordingDevice *suspended = AddRecorder(s, "Suspended");
  suspended->State = 3;
  for (uint32_t bits : {0xFFu, uint32_t(cpArm), uint32_t(cpGetData), uint32_t(cpArm | cpGetData), 0xF9u}) {
    SCOPED_TRACE(bits);
    active->CommandMask = bits;
    suspended->CommandMask = bits;
    active->State = 4;
    SCounterEvent counter;
    s.StartDevices(false, 0, &counter);
    EXPECT_EQ(active->CommandMask, bits & ~uint32_t(cpArm | cpGetData));
    EXPECT_EQ(suspended->CommandMask, bits) << "an inactive device is not started";
    EXPECT_EQ(active->GetStatus(), 7);
  }
}

TEST(SpectrometerStepsThreaded, ShotsBeyondTheDigitizerFailItsPrepareCommand) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  const int32_t dig = s.IndexOfDevice("Digitizer");
  SDevice *d = s.GetDevice(dig);
  ASSERT_NE(d, nullptr);
  SRunSettings r;
  r.acquisition = 1;
  r.points = 100;
  r.shots = 16385;
  s.ReadPropertyValue(dig, 0, r, nullptr, true);
  EXPECT_TRUE(d->TestCommandMask(cpArm | cpGetData));
  SCounterEvent counter;
  s.PrepareDevices(&counter);
  ASSERT_TRUE(WaitCounter(s, counter));
  EXPECT_TRUE(counter.IsFailed());
  EXPECT_TRUE(log.Has("Digitizer: DoCommand (UserCommands) error. Number of requested shots "
                      "exceeds device capabilities."));
}

TEST(SpectrometerStepsThreaded, SequencesPerRunRefusedByADeviceThatStoresLess) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  class Short : public OutputDevice {
  public:
    using OutputDevice::OutputDevice;
    void SetSettings(const SRunSettings &settings) override {
      SRunSettings less = settings;
      less.shots = std::max(1, settings.shots / 2);
      SDevice::SetSettings(less);
    }
  };
  auto a = std::make_unique<OutputDevice>("A");
  auto b = std::make_unique<Short>("B");
  auto c = std::make_unique<OutputDevice>("C");
  OutputDevice *last = c.get();
  s.Devices.push_back(std::move(a));
  s.Devices.push_back(std::move(b));
  s.Devices.push_back(std::move(c));
  SRunSettings r;
  r.shots = 8;
  r.points = 64;
  try {
    s.SetSequencePerRun(r);
    ADD_FAILURE();
  } catch (const CVException &e) {
    EXPECT_STREQ(e.what(), "Spectrometer:SetSequencePerRun");
  }
  EXPECT_TRUE(log.Has("Spectrometer: SetSequencePerRun:Device B can't make specified number of "
                      "sequences/repeats or their combination per run."));
  EXPECT_EQ(s.GetDevice(1)->GetRunSettings(), r);
  EXPECT_NE(last->GetRunSettings(), r); // not visited
  r.shots = 1;
  EXPECT_NO_THROW(s.SetSequencePerRun(r));
}

TEST(SpectrometerStepsThreaded, LoadEndsInTheStoredModeAndTheCurrentModeTouchesNothing) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  SDeviceInterface *registry = s.GetDeviceInterface();
  ASSERT_NE(registry, nullptr);
  // Mode 1: one shared thread for every device, none of their own left over.
  EXPECT_EQ(s.GetThreadMode(), 1);
  ASSERT_NE(s.GetSharedDeviceThread(), nullptr);
  EXPECT_EQ(registry->GetThreadCount(), 1);
  for (int32_t i = 0; i < s.GetDeviceCount(); ++i)
    EXPECT_EQ(s.GetDevice(i)->GetDeviceThread(), s.GetSharedDeviceThread()) << i;
  SDeviceThread *shared = s.GetSharedDeviceThread();
  s.SetThreadMode(1);
  EXPECT_EQ(s.GetSharedDeviceThread(), shared);
  EXPECT_EQ(registry->GetThreadCount(), 1);
  s.SetThreadMode(2);
  EXPECT_EQ(s.GetSharedDeviceThread(), nullptr);
  EXPECT_EQ(registry->GetThreadCount(), s.GetDeviceCount());
  for (int32_t i = 0; i < s.GetDeviceCount(); ++i) {
    SDeviceThread *own = s.GetDevice(i)->GetDeviceThread();
    ASSERT_NE(own, nullptr) << i;
    EXPECT_EQ(own->GetName(), s.GetDevice(i)->Name);
  }
  // Loading again keeps mode 2.
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  EXPECT_EQ(s.GetThreadMode(), 2);
  EXPECT_EQ(s.GetSharedDeviceThread(), nullptr);
  EXPECT_EQ(s.GetDeviceInterface()->GetThreadCount(), s.GetDeviceCount());
}

TEST(SpectrometerStepsThreaded, AThreadModeChangeClearsEveryCancelledDevice) {
  // A device left cancelled (an abort that found it in error) takes commands again after any
  // change of mode, so a later reload stores its values.
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  for (int32_t mode : {0, 2, 1}) {
    SCOPED_TRACE(mode);
    SDevice *field = s.GetDevice(s.IndexOfDevice("Field"));
    ASSERT_NE(field, nullptr);
    field->Cancel();
    s.SetThreadMode(mode);
    EXPECT_FALSE(field->IsCancelled());
  }
}

TEST(SpectrometerStepsThreaded, ModeZeroRunsCommandsOnlyInProcessCommands) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  RecordingDevice *a = AddRecorder(s, "A");
  RecordingDevice *b = AddRecorder(s, "B");
  s.SetThreadMode(0);
  ASSERT_NE(s.GetSharedDeviceThread(), nullptr);
  EXPECT_EQ(s.GetSharedDeviceThread()->GetName(), "MainThread");
  EXPECT_TRUE(s.GetSharedDeviceThread()->IsAccepting());
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  int tries = 0;
  a->onCommand = [&](SInputCommand &c, bool) {
    ranOn = std::this_thread::get_id();
    if (c.code == 7 && tries++ == 0)
      c.processed = 0; // not ready: try again later
  };
  SCounterEvent counter;
  Queue(*a, 5, counter);
  Queue(*b, 6, counter);
  Queue(*a, 7, counter);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(a->Done().empty());
  EXPECT_EQ(counter.GetCounter(), 3);
  // One pass: the command that asked to be tried again waits for the next call.
  s.ProcessCommands();
  EXPECT_EQ(a->Codes(), (std::vector<int32_t>{5, 7}));
  EXPECT_EQ(b->Codes(), (std::vector<int32_t>{6}));
  EXPECT_EQ(counter.GetCounter(), 1);
  EXPECT_EQ(ranOn, caller);
  s.ProcessCommands();
  EXPECT_EQ(a->Codes(), (std::vector<int32_t>{5, 7, 7}));
  EXPECT_EQ(counter.GetCounter(), 0);
}

TEST(SpectrometerStepsThreaded, QueuedCommandsMoveToTheNewThreads) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  RecordingDevice *a = AddRecorder(s, "A");
  RecordingDevice *b = AddRecorder(s, "B");
  std::mutex m;
  std::vector<std::thread::id> threadsOfA, threadsOfB;
  a->onCommand = [&](SInputCommand &, bool) {
    std::lock_guard<std::mutex> g(m);
    threadsOfA.push_back(std::this_thread::get_id());
  };
  b->onCommand = [&](SInputCommand &, bool) {
    std::lock_guard<std::mutex> g(m);
    threadsOfB.push_back(std::this_thread::get_id());
  };
  // From mode 0, where nothing runs them, to a thread per device.
  s.SetThreadMode(0);
  SCounterEvent counter;
  for (int32_t code : {1, 2, 3})
    Queue(*a, code, counter);
  for (int32_t code : {4, 5})
    Queue(*b, code, counter);
  s.SetThreadMode(2);
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_FALSE(counter.IsFailed());
  EXPECT_EQ(a->Codes(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(b->Codes(), (std::vector<int32_t>{4, 5}));
  {
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(threadsOfA.size(), 3u);
    ASSERT_EQ(threadsOfB.size(), 2u);
    EXPECT_NE(threadsOfA[0], threadsOfB[0]); // each on its own thread
    EXPECT_NE(threadsOfA[0], std::this_thread::get_id());
  }
  // From mode 1 with a command running and four waiting: every one runs once.
  s.SetThreadMode(1);
  Gate gate;
  a->onCommand = [&](SInputCommand &c, bool) {
    if (c.code == 10)
      gate.Pass();
  };
  b->onCommand = nullptr;
  for (int32_t code : {10, 11, 12})
    Queue(*a, code, counter);
  for (int32_t code : {13, 14})
    Queue(*b, code, counter);
  ASSERT_TRUE(gate.WaitArrived());
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate.Open();
  });
  s.SetThreadMode(2);
  opener.join();
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_EQ(counter.GetCounter(), 0);
  EXPECT_EQ(a->Codes(), (std::vector<int32_t>{1, 2, 3, 10, 11, 12}));
  EXPECT_EQ(b->Codes(), (std::vector<int32_t>{4, 5, 13, 14}));
}

namespace {

// One start/prepare/program/arm/trigger/get-data step of the example in a thread mode; the
// traces the digitizer and the field controller delivered.
std::vector<std::vector<double>> ExampleStep(int32_t mode) {
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  s.SetThreadMode(mode);
  auto *dig = dynamic_cast<SDummyDeviceSc *>(s.GetDevice(s.IndexOfDevice("Digitizer")));
  auto *field = dynamic_cast<SDummyDevice *>(s.GetDevice(s.IndexOfDevice("Field")));
  auto fail = [&](const char *step) {
    std::string lines;
    for (const auto &l : log.Lines())
      lines += l + "\n";
    ADD_FAILURE() << "mode " << mode << ": " << step << "\n" << lines;
    return std::vector<std::vector<double>>{};
  };
  if (!dig || !field)
    return fail("devices");
  dig->Random().FixSeed(11);
  field->Random().FixSeed(12);
  TraceSink digSink, fieldSink;
  dig->SetDataSink(&digSink);
  field->SetDataSink(&fieldSink);
  SRunSettings r;
  r.acquisition = 1;
  r.dataFormat = SDevice::dfDouble;
  r.points = 256;
  const int32_t det = dig->FindPropIndex("In_Det");
  const int32_t signal = field->FindPropIndex("Signal");
  s.SetDeviceValue(-2, -7, 1e-4, 0, nullptr);
  SCounterEvent counter;
  // The start clears what a run reads; the reads of this run come after it.
  s.StartDevices(false, 0, &counter);
  s.ReadPropertyValue(dig->Index, det, r, nullptr, true);
  s.ReadPropertyValue(field->Index, signal, r, nullptr, true);
  SDataIndex *digIndex = dig->EnsureDataIndex(det, 0), *fieldIndex = field->EnsureDataIndex(signal, 0);
  if (!digIndex || !fieldIndex)
    return fail("data indexes");
  digIndex->AddDestination(0, 1.0);
  fieldIndex->AddDestination(0, 1.0);
  s.SetSequencePerRun(r);
  s.PrepareDevices(&counter);
  if (!WaitCounter(s, counter))
    return fail("prepare");
  s.BeginSequence(-1000, 0, true);
  s.BeginSequence(-1001, 0, true);
  s.BeginSequence(0, 0, true);
  s.AddPulseCommand(0, s.CommandIndex("detect"), 0, 0, nullptr, 0);
  s.AddPulseCommand(0, s.CommandIndex("mw"), 100e-9L, 40e-9L, nullptr, 0);
  s.AddPulseCommand(0, s.CommandIndex("echo"), 400e-9L, 60e-9L, nullptr, 0);
  s.CheckSequences(0, 0, true, true, &counter);
  s.ProgramDevicesAtOnce(&counter);
  s.ArmDevices(0, &counter);
  s.TriggerDevices(&counter);
  s.GetDataAll(0, &counter);
  if (!WaitCounter(s, counter) || counter.IsFailed())
    return fail("data");
  s.StopDevices();
  std::vector<std::vector<double>> out;
  for (TraceSink *sink : {&digSink, &fieldSink})
    for (const STrace &t : sink->Traces())
      out.push_back(t.values);
  return out;
}

} // namespace

TEST(SpectrometerStepsThreaded, AWholeStepGivesTheSameDataInEveryThreadMode) {
  SDeviceTimeScale scale(0.001);
  const auto reference = ExampleStep(1);
  ASSERT_EQ(reference.size(), 2u);
  ASSERT_EQ(reference[0].size(), 256u);
  for (int32_t mode : {0, 2}) {
    const auto step = ExampleStep(mode);
    ASSERT_EQ(step.size(), 2u);
    EXPECT_EQ(step[0], reference[0]) << "mode " << mode;
    // The field controller's signal rides on the line position all simulated devices of the
    // process share and advance: the same trace, moved by a constant.
    ASSERT_EQ(step[1].size(), reference[1].size());
    for (std::size_t i = 0; i < step[1].size(); ++i)
      ASSERT_NEAR(step[1][i] - step[1][0], reference[1][i] - reference[1][0], 1e-9)
          << "mode " << mode << " point " << i;
  }
}

// The image sent to clients is read while device threads set values: the reader waits for the
// command that writes them (ThreadSanitizer sees any overlap).
TEST(SpectrometerStepsThreaded, TheImageIsWrittenWhileDeviceThreadsSetValues) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  const int32_t field = s.IndexOfDevice("Field");
  ASSERT_GE(field, 0);
  const int32_t property = s.GetDevice(field)->FindPropIndex("Field");
  ASSERT_GE(property, 0);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; i < 200 && !done.load(); ++i) {
      SCounterEvent counter;
      s.SetDeviceValue(field, property, 3400 + i, 0, &counter);
      WaitCounter(s, counter);
    }
  });
  for (int i = 0; i < 200; ++i) {
    STCPIPSerialBlock block(tcpInfoCFGCFPfile);
    s.WriteToBlock(block, false);
    EXPECT_GT(block.Data.size(), 0u);
  }
  done.store(true);
  setter.join();
}

// A client's edit that rebuilds a device's property list waits for the command the device's
// thread is running: the list a command reads does not change under it.
TEST(SpectrometerStepsThreaded, ADeviceEditWaitsForTheDevicesRunningCommand) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  RecordingDevice *a = AddRecorder(s, "A");
  a->SetDeviceThread(s.GetDeviceInterface()->NewThread(tpNormal));
  a->Properties.push_back(a->NewPropImage());
  a->Properties.back()->Name = "P";
  Gate gate;
  std::atomic<std::size_t> before{0}, after{0};
  a->onCommand = [&](SInputCommand &, bool) {
    before = a->Properties.size();
    gate.Pass();
    after = a->Properties.size();
  };
  SCounterEvent counter;
  Queue(*a, 5, counter);
  ASSERT_TRUE(gate.WaitArrived());

  SSerialBlock property(SDeviceImage::diProperty);
  property.Pack(std::vector<SSerialBlock>{});
  SSerialBlock device(SSpecImage::siDevice);
  device.Pack({SSerialBlock(SDeviceImage::diPropCount, int32_t{3}), property, property, property});
  STCPIPSerialBlock edit(0);
  edit.Pack({SSerialBlock(SSpecImage::siDeviceName, "A"), device});
  std::atomic<bool> applied{false};
  std::thread client([&] {
    s.ApplyParameters(edit);
    applied = true;
  });
  // Long enough for an edit that did not wait to be through.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(applied.load());
  gate.Open();
  client.join();
  ASSERT_TRUE(WaitCounter(s, counter));
  EXPECT_EQ(before.load(), 1u);
  EXPECT_EQ(after.load(), 1u);
  EXPECT_EQ(a->Properties.size(), 3u);
}

// A run's worker switches the thread mode (and deletes the threads it replaces) while a client
// stops the devices and sets values from its own thread: every command is queued on a thread
// that still exists (AddressSanitizer sees a use of a deleted one).
TEST(SpectrometerStepsThreaded, CommandsQueuedWhileTheThreadModeChanges) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  const int32_t field = s.IndexOfDevice("Field");
  ASSERT_GE(field, 0);
  SDevice *device = s.GetDevice(field);
  ASSERT_NE(device, nullptr);
  const int32_t property = device->FindPropIndex("Field");
  ASSERT_GE(property, 0);
  std::atomic<bool> done{false};
  std::thread client([&] {
    for (int i = 0; !done.load(); ++i) {
      device->SetState(4); // queues the state-change command, as a stop does
      device->SetPropertyValue(property, 3400 + i % 100, 0, nullptr, 0);
      device->GetInfo(0, 0);
    }
  });
  for (int i = 0; i < 100; ++i)
    s.SetThreadMode(i % 2 ? 1 : 2);
  done.store(true);
  client.join();
  s.SetThreadMode(1);
  EXPECT_EQ(s.GetThreadMode(), 1);
}
