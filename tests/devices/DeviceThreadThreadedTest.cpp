// Device command threads and their registry: counting, failures, retries, refusal, discarded
// commands, queue reports, thread lifetimes, command acceptance, and one device's commands
// never running on two threads at once.
#include "core/CounterEvent.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceThread.h"
#include "devices/DeviceTimeBase.h"
#include "tests/devices/DeviceFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A device of state 4 with one property, bound to the given thread.
std::unique_ptr<RecordingDevice> ReadyDevice(SDeviceThread *thread, const std::string &name = "Dev") {
  auto dev = std::make_unique<RecordingDevice>(name);
  SDeviceProp *p = dev->AddPropertyFromText("Freq, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 100 Hz", nullptr);
  p->CopyLimits();
  dev->SetDeviceThread(thread);
  dev->State = 4;
  return dev;
}

// A thread object whose thread has ended, so its queue holds what is given to it.
std::unique_ptr<SDeviceThread> StoppedThread(const std::string &name) {
  auto t = std::make_unique<SDeviceThread>();
  t->Terminate();
  t->Wake();
  t->WaitFor();
  t->SetName(name);
  return t;
}

TEST(DeviceThreadThreaded, CounterReachesZeroOnlyAfterTheLastCommandAlsoWhenOneThrows) {
  ThreadLog log;
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  Gate third;
  dev->onCommand = [&](SInputCommand &c, bool) {
    if (c.value == 2)
      throw std::runtime_error("boom");
    if (c.value == 3)
      third.Pass();
  };
  SCounterEvent counter;
  for (double v : {1.0, 2.0, 3.0})
    dev->SetPropertyValue(0, v, 1, &counter, 0);
  ASSERT_TRUE(third.WaitArrived());
  EXPECT_EQ(counter.GetCounter(), 1);
  EXPECT_EQ(counter.Wait(20), wrTimeout);
  third.Open();
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_EQ(counter.GetCounter(), 0);
  EXPECT_TRUE(counter.IsFailed());
  EXPECT_TRUE(log.Has("Dev: DoCommand (Freq) error. boom"));
  EXPECT_EQ(dev->Done().size(), 2u); // the throwing command records nothing
}

TEST(DeviceThreadThreaded, NonStandardThrowFailsWithTheShortText) {
  ThreadLog log;
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  dev->onCommand = [](SInputCommand &, bool) { throw 7; };
  SCounterEvent counter;
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_TRUE(counter.IsFailed());
  EXPECT_TRUE(log.Has("Dev: DoCommand (Freq) error."));
}

TEST(DeviceThreadThreaded, ClearedProcessedRunsTwiceAndCountsOnce) {
  ThreadLog log;
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  std::atomic<int> calls{0};
  dev->onCommand = [&](SInputCommand &c, bool) {
    if (calls.fetch_add(1) == 0)
      c.processed = 0;
  };
  SCounterEvent counter;
  dev->SetPropertyValue(0, 5, 1, &counter, 0);
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_EQ(dev->Done().size(), 2u);
  EXPECT_EQ(counter.GetCounter(), 0);
  EXPECT_FALSE(counter.IsFailed());
  EXPECT_EQ(log.Count("CounterEvent"), 0);
}

TEST(DeviceThreadThreaded, AfterAcceptingStopsQueuedCommandsRunOnceWithTheFinalFlag) {
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  Gate first;
  dev->onCommand = [&](SInputCommand &c, bool) {
    if (c.value == 1)
      first.Pass();
    else
      c.processed = 0; // would ask for a retry every time
  };
  SCounterEvent counter;
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  ASSERT_TRUE(first.WaitArrived());
  dev->SetPropertyValue(0, 2, 1, &counter, 0);
  dev->SetPropertyValue(0, 3, 1, &counter, 0);
  thread.SetAccepting(false);
  dev->SetPropertyValue(0, 4, 1, &counter, 0); // refused, not counted
  first.Open();
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  const auto done = dev->Done();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_FALSE(done[0].final);
  EXPECT_TRUE(done[1].final);
  EXPECT_TRUE(done[2].final);
  EXPECT_DOUBLE_EQ(done[2].value, 3);
}

TEST(DeviceThreadThreaded, RefusedCommandsLeaveTheCounterAlone) {
  auto thread = StoppedThread("T");
  auto dev = ReadyDevice(thread.get());
  SCounterEvent counter;
  dev->State = 3;
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  EXPECT_EQ(counter.GetCounter(), 0);
  EXPECT_EQ(thread->QueueSize(), 0);
  auto *p = dev->GetProperty(0);
  ASSERT_NE(p, nullptr);
  EXPECT_DOUBLE_EQ(p->DisplayValue, 1); // recorded all the same
  dev->State = 4;
  thread->Enqueue(SInputCommand(nullptr, 0, 1, skSet, 1, &counter, true));
  dev->Cancel();
  dev->Arm(&counter, 0);
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  EXPECT_EQ(counter.GetCounter(), 0);
  dev->ClearCancelled();
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  EXPECT_EQ(counter.GetCounter(), 1);
  thread->ProcessAll();
  EXPECT_EQ(counter.GetCounter(), 0);
}

TEST(DeviceThreadThreaded, DiscardedCountedCommandsCountDownAsFailed) {
  SCounterEvent counter;
  SCounterEvent other;
  RecordingDevice dev;
  dev.State = 4;
  {
    auto thread = StoppedThread("T");
    dev.SetDeviceThread(thread.get());
    dev.SetCapability(cpArm | cpFinish);
    dev.Arm(&counter, 0);
    dev.Finish(&counter);
    dev.Reset(&other, true);
    EXPECT_EQ(counter.GetCounter(), 2);
    EXPECT_EQ(thread->QueueSize(), 3);
  }
  EXPECT_EQ(counter.GetCounter(), 0);
  EXPECT_TRUE(counter.IsFailed());
  EXPECT_TRUE(other.IsFailed());
  EXPECT_TRUE(dev.Done().empty());
}

TEST(DeviceThreadThreaded, InternalErrorCountsDownAndStopsAccepting) {
  ThreadLog log;
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  dev->onCommand = [](SInputCommand &, bool) { throw std::runtime_error("x"); };
  log.throwNext = 1; // the failure report itself fails
  SCounterEvent counter;
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_TRUE(counter.IsFailed());
  EXPECT_FALSE(thread.IsAccepting());
  EXPECT_TRUE(log.Has("Dev: Device thread internal error. log failed"));
}

TEST(DeviceThreadThreaded, QueueReports) {
  auto thread = StoppedThread("Main");
  EXPECT_EQ(thread->DumpQueue(), "");
  auto dev = ReadyDevice(thread.get());
  dev->SetPropertyValue(0, 1, 1, nullptr, 0);
  EXPECT_EQ(thread->DumpQueue(), "Main,active, 1:Dev(Set,processed)");
  dev->SetCapability(cpArm | cpGetData);
  dev->Arm(nullptr, 0);
  dev->GetData(nullptr, 0);
  dev->Reset(nullptr, true);
  dev->Reset(nullptr, false);
  dev->SetPropertyArray(0, SDataIndex{}, nullptr, 0);
  dev->SetPropertyValue(0, 1, 1, nullptr, skSetA);
  EXPECT_EQ(thread->DumpQueue(), "Main,active, 1:Dev(Set,processed), 2:Dev(Arm,processed), "
                                 "3:Dev(Get data,processed), 4:Dev(Reset,processed), "
                                 "5:Dev(NULL,processed), 6:Dev(Get,processed), "
                                 "7:Dev(Set A,processed)");
  EXPECT_EQ(thread->QueueSize(), 7); // the report leaves the queue as it was

  Gate gate; // outlives the thread that waits at it
  auto busy = ReadyDevice(nullptr, "Busy");
  SDeviceThread running;
  running.SetName("Run");
  busy->SetDeviceThread(&running);
  busy->onCommand = [&](SInputCommand &, bool) { gate.Pass(); };
  busy->SetCapability(cpArm);
  busy->Arm(nullptr, 0);
  ASSERT_TRUE(gate.WaitArrived());
  busy->GetData(nullptr, 0); // mask bit 2 not set: nothing
  busy->SetPropertyValue(0, 1, 1, nullptr, 0);
  EXPECT_EQ(running.DumpQueue(), "Run,active Command:Busy(Arm,processed), 1:Busy(Set,processed)");
  gate.Open();
}

TEST(DeviceThreadThreaded, MovedCommandsKeepTheirCountAndOrder) {
  auto from = StoppedThread("A");
  auto to = StoppedThread("B");
  auto dev = ReadyDevice(from.get());
  SCounterEvent counter;
  for (double v : {1.0, 2.0})
    dev->SetPropertyValue(0, v, 1, &counter, 0);
  SDeviceThread::MoveQueue(*to, *from);
  EXPECT_EQ(from->QueueSize(), 0);
  EXPECT_EQ(to->QueueSize(), 2);
  EXPECT_EQ(counter.GetCounter(), 2);
  to->ProcessAll();
  EXPECT_EQ(counter.GetCounter(), 0);
  ASSERT_EQ(dev->Done().size(), 2u);
  EXPECT_DOUBLE_EQ(dev->Done()[0].value, 1);
}

TEST(DeviceThreadThreaded, StateChangesAndArmQueueInOrder) {
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  SCounterEvent counter;
  dev->State = 3;
  dev->SetState(4); // queues the change with the previous state
  dev->SetCapability(cpArm | cpArmSecond);
  dev->Arm(&counter, 0.5);
  dev->SetState(0); // dropped: below 4
  dev->SetState(4);
  dev->Start(7, &counter);
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  // Nothing else counts on the counter, so wait until the last state change has run too.
  for (int i = 0; i < 500 && dev->Done().size() < 6; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto done = dev->Done();
  ASSERT_EQ(done.size(), 6u);
  EXPECT_EQ(done[0].code, cmStateChange);
  EXPECT_DOUBLE_EQ(done[0].value, 3);
  EXPECT_EQ(done[1].code, cmArm);
  EXPECT_DOUBLE_EQ(done[1].value, 0.5);
  EXPECT_EQ(done[2].code, cmArmSecond);
  EXPECT_EQ(done[3].code, cmStateChange);
  EXPECT_DOUBLE_EQ(done[3].value, 0);
  EXPECT_EQ(done[4].code, cmStateChange);
  EXPECT_DOUBLE_EQ(done[4].value, 4);
  EXPECT_EQ(done[5].code, cmStart);
}

TEST(DeviceThreadThreaded, DeviceWithoutMaskBitsIgnoresTheStepOperations) {
  auto thread = StoppedThread("T");
  auto dev = ReadyDevice(thread.get());
  SCounterEvent counter;
  dev->Arm(&counter, 0);
  dev->Finish(&counter);
  dev->GetData(&counter, 0);
  dev->SendProgram(0, 0, &counter, true);
  dev->ProgramAtOnce(&counter);
  dev->Trigger(&counter);
  EXPECT_EQ(thread->QueueSize(), 0);
  EXPECT_EQ(counter.GetCounter(), 0);
  EXPECT_TRUE(dev->Done().empty());
  dev->SetCapability(cpSendProgram | cpProgramAtOnce | cpFinish);
  dev->SendProgram(0, 0, &counter, false);
  EXPECT_EQ(thread->QueueSize(), 0);
  dev->SendProgram(0, 0, &counter, true);
  dev->ProgramAtOnce(&counter);
  dev->Finish(&counter);
  EXPECT_EQ(counter.GetCounter(), 3);
  thread->ProcessAll();
  EXPECT_EQ(dev->Codes(), (std::vector<int32_t>{cmSendProgram, cmProgramAtOnce, cmFinish}));
}

TEST(DeviceThreadThreaded, TriggerNeverRunsBesideAQueuedCommandOfTheSameDevice) {
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  dev->SetCapability(cpTrigger);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  dev->onCommand = [&](SInputCommand &, bool) {
    if (inside.fetch_add(1) != 0)
      overlapped = true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inside.fetch_sub(1);
  };
  SCounterEvent counter;
  for (int i = 0; i < 50; ++i) {
    dev->SetPropertyValue(0, i, 1, &counter, 0);
    dev->Trigger(nullptr);
  }
  ASSERT_EQ(counter.Wait(10000), wrSignaled);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(dev->Done().size(), 100u);
}

// A client takes a device out of an error state (the stop action) while commands queued before
// the error still run on its thread and route their traces through the properties' data
// indices: the stop drops the indices between two commands, never under one.
TEST(DeviceThreadThreaded, AStopFromAnErrorStateNeverDropsTheDataIndicesUnderARunningCommand) {
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  std::atomic<int64_t> routed{0};
  dev->onCommand = [&](SInputCommand &, bool) {
    std::this_thread::sleep_for(std::chrono::microseconds(50)); // the queue is still full at the stop
    for (const SDataIndex &index : dev->GetProperty(0)->DataIndices)
      for (const SStreamDest &d : index.destinations)
        routed.fetch_add(d.target, std::memory_order_relaxed);
  };
  for (int round = 0; round < 20; ++round) {
    {
      std::lock_guard<std::recursive_mutex> command(dev->CommandLock());
      for (int32_t slot = 0; slot < 4; ++slot)
        dev->EnsureDataIndex(0, slot)->AddDestination(slot + 1, 1.0);
    }
    dev->SetState(4);
    SCounterEvent done;
    for (int i = 0; i < 200; ++i)
      dev->SetPropertyValue(0, 1.0, 1, &done, 0);
    dev->SetState(2); // the error comes while the queue is still full
    dev->Stop();
    ASSERT_EQ(done.Wait(20000), wrSignaled) << round;
    EXPECT_EQ(dev->GetStatus(), 2) << "the stop leaves an error state to the device";
    std::lock_guard<std::recursive_mutex> command(dev->CommandLock());
    EXPECT_TRUE(dev->GetProperty(0)->DataIndices.empty()) << round;
  }
}

// The registry.

TEST(DeviceInterfaceThreaded, MainThreadIsSharedUntilTheThreadsAreTerminated) {
  SDeviceInterface registry(nullptr, nullptr);
  SDeviceThread *main = registry.MainThread(4);
  EXPECT_EQ(registry.MainThread(2), main);
  EXPECT_EQ(main->GetName(), "MainThread");
  EXPECT_EQ(main->GetPriority(), tpHigher);
  SDeviceThread *own = registry.NewThread(3);
  own->SetName("Dev");
  EXPECT_EQ(registry.FindThread("Dev"), own);
  EXPECT_EQ(registry.FindThread("dev"), nullptr);
  EXPECT_TRUE(registry.HasThread(own));
  EXPECT_EQ(registry.GetThreadCount(), 2);

  registry.TerminateThreads();
  EXPECT_EQ(main->GetName(), "Terminated");
  EXPECT_TRUE(main->Finished());
  SDeviceThread *fresh = registry.MainThread(4);
  EXPECT_NE(fresh, main);
  EXPECT_EQ(registry.GetThreadCount(), 3);
  registry.RemoveTerminatedThreads();
  EXPECT_EQ(registry.GetThreadCount(), 1);
  EXPECT_EQ(registry.GetThread(0), fresh);
  registry.RemoveThread(fresh);
  EXPECT_EQ(registry.GetThreadCount(), 0);
}

TEST(DeviceInterfaceThreaded, SwitchingAcceptanceOff) {
  ThreadLog log;
  SDeviceTimeScale fast(0.001);
  auto dev = ReadyDevice(nullptr);
  SDeviceInterface registry(nullptr, nullptr);
  SDeviceThread *t = registry.NewThread(3);
  t->SetName("T");
  EXPECT_TRUE(registry.SetAcceptCommands(false));
  EXPECT_FALSE(t->IsAccepting());
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(registry.SetAcceptCommands(true));
  EXPECT_TRUE(t->IsAccepting());

  // A command in hand that does not end: the switch gives up at its bound, quietly while the
  // queue is empty.
  dev->SetDeviceThread(t);
  Gate gate;
  dev->onCommand = [&](SInputCommand &c, bool) {
    if (c.value == 1)
      gate.Pass();
  };
  SCounterEvent counter;
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  ASSERT_TRUE(gate.WaitArrived());
  EXPECT_FALSE(registry.SetAcceptCommands(true));
  EXPECT_TRUE(log.Lines().empty());

  // A queue that cannot drain: the wait gives up and says so.
  dev->SetPropertyValue(0, 2, 1, &counter, 0);
  EXPECT_FALSE(registry.SetAcceptCommands(false));
  EXPECT_TRUE(log.Has("DeviceInterface: SetAcceptCommands(false). Waiting is cancelled. Device "
                      "queue 'T' is not empty."));
  gate.Open();
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_TRUE(dev->Done().back().final);
}

// The switch waits for the command each thread took before it, and for nothing else: its
// bound here is far beyond the test, so a true result means every thread acknowledged.
TEST(DeviceInterfaceThreaded, SwitchEndsOnceEveryThreadHasSeenIt) {
  ThreadLog log;
  SDeviceTimeScale slow(200); // bounds of 10 s for the switch, far more for the drain
  auto dev = ReadyDevice(nullptr);
  SDeviceInterface registry(nullptr, nullptr);
  registry.NewThread(3)->SetName("Idle");
  SDeviceThread *busy = registry.NewThread(3);
  busy->SetName("Busy");
  dev->SetDeviceThread(busy);

  Gate gate;
  std::atomic<bool> switched{false};
  std::atomic<bool> switchedBeforeEnd{true};
  std::atomic<bool> ranFinal{true};
  dev->onCommand = [&](SInputCommand &, bool final) {
    gate.Pass();
    ranFinal = final;
    switchedBeforeEnd = switched.load();
  };
  SCounterEvent counter;
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  ASSERT_TRUE(gate.WaitArrived());

  bool through = false;
  std::thread switcher([&] {
    through = registry.SetAcceptCommands(false);
    switched = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (busy->IsAccepting() && std::chrono::steady_clock::now() < end)
    std::this_thread::yield();
  EXPECT_FALSE(busy->IsAccepting());
  gate.Open();
  switcher.join();
  EXPECT_TRUE(through);
  EXPECT_FALSE(switchedBeforeEnd); // the command in hand ended first
  EXPECT_FALSE(ranFinal);          // it was taken before the switch
  EXPECT_EQ(counter.Wait(0), wrSignaled);
  EXPECT_TRUE(log.Lines().empty());

  dev->onCommand = nullptr;
  EXPECT_TRUE(registry.SetAcceptCommands(true));
  dev->SetPropertyValue(0, 2, 1, &counter, 0);
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
  EXPECT_FALSE(dev->Done().back().final);
}

TEST(DeviceInterfaceThreaded, ReportsOnlyThreadsWithQueuedWork) {
  ThreadLog log;
  Gate gate; // outlives the thread that waits at it
  auto dev = ReadyDevice(nullptr);
  SDeviceInterface registry(nullptr, nullptr);
  registry.NewThread(3)->SetName("Idle");
  SDeviceThread *busy = registry.NewThread(3);
  busy->SetName("Busy");
  registry.ReportThreads();
  EXPECT_TRUE(log.Lines().empty());

  dev->SetDeviceThread(busy);
  dev->onCommand = [&](SInputCommand &, bool) { gate.Pass(); };
  dev->SetPropertyValue(0, 1, 1, nullptr, 0);
  ASSERT_TRUE(gate.WaitArrived());
  registry.ReportThreads();
  gate.Open();
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  std::ostringstream expected;
  expected << "SDeviceInterface: Thread 2 (2): 0x" << std::hex << busy->ThreadID()
           << " Busy,active Command:Dev(Set,processed)";
  EXPECT_EQ(lines[0], expected.str());
}

TEST(DeviceInterfaceThreaded, IdleThreadWakesForANewCommandAtOnce) {
  SDeviceTimeScale slow(10.0); // a 10 s idle wait: only the wake event can end it in time
  auto dev = ReadyDevice(nullptr);
  SDeviceThread thread; // ends before the device it runs commands of
  dev->SetDeviceThread(&thread);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SCounterEvent counter;
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  EXPECT_EQ(counter.Wait(2000), wrSignaled);
}

} // namespace

namespace {

TEST(DeviceThreadThreaded, DeviceThatIsNotReadyDoesNotKeepTheThreadSpinning) {
  auto dev = ReadyDevice(nullptr);
  std::atomic<int> calls{0};
  dev->onCommand = [&](SInputCommand &c, bool final) {
    calls.fetch_add(1);
    if (!final)
      c.processed = 0; // not ready yet
  };
  SDeviceThread thread;
  dev->SetDeviceThread(&thread);
  SCounterEvent counter;
  dev->SetPropertyValue(0, 1, 1, &counter, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Paced by the retry pause: about one try per millisecond, not a busy loop.
  EXPECT_LT(calls.load(), 1000);
  EXPECT_GT(calls.load(), 1);
  EXPECT_EQ(counter.GetCounter(), 1);
  thread.SetAccepting(false);
  ASSERT_EQ(counter.Wait(5000), wrSignaled);
}

} // namespace

namespace {

TEST(DeviceThreadThreaded, EightDevicesOnThreadsOfTheirOwnAnswerEveryCountedCommandOfFourCallers) {
  // Callers and device threads hand commands and answers back and forth as fast as they can,
  // so the device threads and the callers' waits mostly end in their polls, not parked. A
  // caller reads, without a lock, what the device wrote for it before the answer: the answer
  // itself must order the two.
  constexpr int kDevices = 8, kCallers = 4, kRounds = 400;
  struct Answer {
    double value = -1;
    int device = -1;
  };
  Answer answers[kCallers] = {};
  std::vector<std::unique_ptr<SDeviceThread>> threads;
  std::vector<std::unique_ptr<RecordingDevice>> devices;
  for (int d = 0; d < kDevices; ++d) {
    threads.push_back(std::make_unique<SDeviceThread>());
    devices.push_back(ReadyDevice(threads.back().get(), "Dev" + std::to_string(d)));
    devices.back()->onCommand = [&answers, d](SInputCommand &c, bool) {
      const int caller = c.tag - 1;
      answers[caller].value = c.value;
      answers[caller].device = d;
    };
  }
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int k = 0; k < kCallers; ++k)
    callers.emplace_back([&, k] {
      SCounterEvent counter;
      for (int i = 0; i < kRounds; ++i) {
        const int d = (i * 3 + k) % kDevices;
        const double value = (i + k) % 100; // within the property's range
        devices[std::size_t(d)]->SetPropertyValue(0, value, uint8_t(k + 1), &counter, 0);
        if (counter.Wait(10000) != wrSignaled || answers[k].value != value || answers[k].device != d)
          wrong.fetch_add(1);
      }
    });
  for (auto &c : callers)
    c.join();
  EXPECT_EQ(wrong.load(), 0);
  std::size_t done = 0;
  for (const auto &dev : devices)
    done += dev->Done().size();
  EXPECT_EQ(done, std::size_t(kCallers) * kRounds);
  threads.clear(); // the threads end before the devices they run commands of
}

} // namespace
