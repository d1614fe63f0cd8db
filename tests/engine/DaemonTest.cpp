// The daemon base: its items, the command counter's waits and give-ups, Stop with a worker,
// the trigger-time rule.
#include "core/CVException.h"
#include "core/CounterEvent.h"
#include "core/SerialBlock.h"
#include "engine/Daemon.h"
#include "tests/engine/DaemonTestSupport.h"
#include "tests/streams/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using enginetest::FakeWorker;
using streamtest::LogCapture;

namespace {

// These tests drive SDaemon through its public calls and check items, changed marks, log lines and
// exceptions. Edits are packed into a block and deserialised, and serialised blocks are unpacked
// again to see which items were written. The command counter tests hold the count above zero or
// mark it failed, then change the state or release the counter from a second thread to end the
// wait. The last test follows a worker through Stop, from the request to end until the daemon
// frees it.
SSerialBlock Block(const std::vector<SSerialBlock> &items) {
  SSerialBlock b;
  b.Pack(items);
  return b;
}

// Gives an item fewer bytes than the four of an int32_t, so that reading it as a state has to
// fail.
SSerialBlock ShortItem(int32_t tag, std::size_t bytes) {
  SSerialBlock it(tag);
  it.Data.assign(bytes, '\x01');
  return it;
}

// Keeps the order of the log, so callers can compare the first, second and third matching line by
// index.
std::vector<std::string> Lines(LogCapture &log, const std::string &part) {
  std::vector<std::string> out;
  for (const auto &t : log.Texts())
    if (t.find(part) != std::string::npos)
      out.push_back(t);
  return out;
}

} // namespace

TEST(DaemonItems, DeserializeTable) {
  // The flags column is what Deserialize returns, and stateStatus is the status of item 2
  // afterwards. In the first row the name read before the short item gives 1 and the short item
  // adds 2, hence 3; the caption behind it stays empty because reading has stopped. State 4 is the
  // idle state a new daemon starts in.
  struct Case {
    const char *what;
    bool engine;
    std::vector<SSerialBlock> items;
    std::string name, caption;
    int32_t state, flags, stateStatus;
  } cases[] = {
      {"a short state item stops reading", true,
       {SSerialBlock(0, "sweep"), ShortItem(2, 2), SSerialBlock(3, "Sweep")}, "sweep", "", 4, 3, 2},
      {"an unknown id stops reading", true,
       {SSerialBlock(0, "sweep"), SSerialBlock(7, int32_t(1)), SSerialBlock(3, "Sweep")}, "sweep", "", 4, 1, 0},
      {"the engine never takes a state from an edit", true,
       {SSerialBlock(2, int32_t(6)), SSerialBlock(3, "Sweep")}, "", "Sweep", 4, 1, 0},
      {"a client's copy stores the engine's state", false,
       {SSerialBlock(2, int32_t(6)), SSerialBlock(3, "Sweep")}, "", "Sweep", 6, 1, 1},
      {"a client's copy rejects a short state too", false, {ShortItem(2, 3)}, "", "", 4, 2, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The constructor decides the role: the one with arguments makes the engine's daemon, the
    // default one a client's copy. An empty name still makes an engine.
    auto d = c.engine ? std::make_unique<SDaemon>(nullptr, nullptr, "") : std::make_unique<SDaemon>();
    SSerialBlock b = Block(c.items);
    EXPECT_EQ(d->Deserialize(b), c.flags);
    EXPECT_EQ(d->name, c.name);
    EXPECT_EQ(d->caption, c.caption);
    EXPECT_EQ(d->GetState(), c.state);
    EXPECT_EQ(d->ItemStatus(2), c.stateStatus);
  }
}

TEST(DaemonItems, SerializeWritesTheStateOnlyWhenChanged) {
  SDaemon d(nullptr, nullptr, "experiment");
  d.typeName = "t";
  d.caption = "c";
  // Serialises into a new block and returns the tags in the order written. Serialize leaves the
  // marks alone, so the state item keeps appearing until ClearChanged.
  auto tags = [&] {
    SSerialBlock b;
    d.Serialize(b);
    std::vector<SSerialBlock> items;
    b.Unpack(items);
    std::vector<int32_t> t;
    for (const auto &i : items)
      t.push_back(i.Tag);
    return t;
  };
  EXPECT_EQ(tags(), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_TRUE(d.SetState(5));
  EXPECT_EQ(d.GetFlags(), 1);
  EXPECT_EQ(tags(), (std::vector<int32_t>{0, 1, 2, 3}));
  d.ClearChanged();
  EXPECT_EQ(d.GetFlags(), 0);
  EXPECT_EQ(tags(), (std::vector<int32_t>{0, 1, 3}));
  d.SetAllChanged();
  EXPECT_EQ(d.GetFlags(), 1);
  EXPECT_EQ(tags(), (std::vector<int32_t>{0, 1, 2, 3}));
}

// A worker stores its states without the daemon's lock. One stored after the tick's write read
// the state, but before the tick cleared the marks, must still reach the clients: the next write
// carries it. (The run's last "idle" was lost this way, and a client showed the run for ever.)
TEST(DaemonItems, AStateStoredDuringTheWriteStaysMarkedForTheNext) {
  // Stands in for the worker thread without a race: the state is stored inside Serialize, right
  // after the base class has written the old one, which is the very moment the test is about.
  struct SWorkerDuringWrite : SDaemon {
    using SDaemon::SDaemon;
    int32_t storeDuringWrite = -1;
    void Serialize(SSerialBlock &block) override {
      SDaemon::Serialize(block);
      // The exchange puts -1 back, so the state is stored during one write and the following
      // writes run undisturbed.
      if (storeDuringWrite >= 0)
        SDaemon::SetState(std::exchange(storeDuringWrite, -1));
    }
  } d(nullptr, nullptr, "experiment");
  // Returns the value of the state item, or -1 when the block has none. Unpacking works on a copy
  // because the block is passed as const.
  auto stateWritten = [](const SSerialBlock &b) {
    std::vector<SSerialBlock> items;
    SSerialBlock copy = b;
    copy.Unpack(items);
    int32_t v = -1;
    for (const auto &i : items) {
      if (i.Tag == 2) {
        EXPECT_TRUE(i.GetValue(v));
      }
    }
    return v;
  };
  ASSERT_TRUE(d.SetState(SDaemon::dsFinished));
  d.storeDuringWrite = SDaemon::dsIdle;
  SSerialBlock first;
  d.WriteChangedAndClear(first);
  EXPECT_EQ(stateWritten(first), SDaemon::dsFinished);
  ASSERT_NE(d.GetFlags(), 0) << "the idle state stored during the write was cleared unsent";
  SSerialBlock second;
  d.WriteChangedAndClear(second);
  EXPECT_EQ(stateWritten(second), SDaemon::dsIdle);
  EXPECT_EQ(d.GetFlags(), 0);
  // Nothing stored meanwhile: the marks are cleared and the next write has no state.
  SSerialBlock third;
  d.WriteChangedAndClear(third);
  EXPECT_EQ(stateWritten(third), -1);
}

TEST(DaemonItems, CounterOnlyForNamedDaemons) {
  EXPECT_NE(SDaemon(nullptr, nullptr, "experiment").GetCounter(), nullptr);
  EXPECT_EQ(SDaemon(nullptr, nullptr, "").GetCounter(), nullptr);
  EXPECT_EQ(SDaemon().GetCounter(), nullptr);
  EXPECT_EQ(SDaemon().GetState(), SDaemon::dsIdle);
  EXPECT_EQ(SDaemon().dataRepresentation, 1);
  SDaemon nameless(nullptr, nullptr, "");
  nameless.ResetCommandCounter(); // its worker gets a counter when it first needs one
  ASSERT_NE(nameless.GetCounter(), nullptr);
  nameless.SetState(SDaemon::dsRun);
  EXPECT_NO_THROW(nameless.CommandCounter(100, "arm"));
}

TEST(DaemonItems, NextTriggerTime) {
  SDaemon d(nullptr, nullptr, "experiment");
  EXPECT_EQ(d.NextTriggerTime(1234), 0); // switch off, no deadline
  d.preciseTiming = 1;
  EXPECT_EQ(d.NextTriggerTime(1234), 1234);
  SCounterEvent &c = *d.GetCounter();
  if (!c.IsCounterAvailable())
    GTEST_SKIP() << "no performance counter";
  c.StartTimer();
  c.ExtendDeadline(1000.0L);
  const int64_t deadline = c.GetDeadline();
  // Asking for the time uses up the deadline, as the next line checks, so each further case has to
  // extend it again.
  EXPECT_EQ(d.NextTriggerTime(0), deadline); // the later one
  EXPECT_FALSE(c.IsDeadlineActive());
  c.ExtendDeadline(1000.0L);
  // A requested time far behind the deadline wins, which shows that the result is the later of the
  // two and not simply the deadline.
  EXPECT_EQ(d.NextTriggerTime(deadline + 5000000000000LL), deadline + 5000000000000LL);
  d.preciseTiming = 0;
  c.ExtendDeadline(1000.0L);
  const int64_t second = c.GetDeadline();
  // With precise timing off the argument 9 is ignored: a pending deadline is still returned once,
  // and the next call gives 0.
  EXPECT_EQ(d.NextTriggerTime(9), second);
  EXPECT_EQ(d.NextTriggerTime(9), 0);
}

TEST(DaemonCommandCounterThreaded, CountZeroReturnsAtOnceWithoutALine) {
  LogCapture log;
  SDaemon d(nullptr, nullptr, "experiment");
  d.SetState(SDaemon::dsRun);
  d.ResetCommandCounter();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(d.CommandCounter(1000, "arm"));
  // The limit lies well below the 1000 ms timeout, so a call that waited even one interval would
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_TRUE(log.Texts().empty());
}

TEST(DaemonCommandCounterThreaded, WaitsWithLinesUntilTheStateFallsThenThrows) {
  LogCapture log;
  SDaemon d(nullptr, nullptr, "experiment");
  d.SetState(SDaemon::dsRun);
  d.ResetCommandCounter();
  d.GetCounter()->Increment(); // a command that never completes
  // The main thread is inside CommandCounter meanwhile, so the state has to fall from a second
  // thread.
  std::thread error([&] {
    // Gives up after about 3 s (300 * 10 ms), so the state falls and the test ends even if the
    // lines never appear.
    for (int i = 0; i < 300 && Lines(log, "Waiting").size() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    d.SetState(SDaemon::dsError);
  });
  // Stays empty if nothing is thrown, and the comparison below then fails.
  std::string what;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    d.CommandCounter(50, "arm");
  } catch (const CVException &x) {
    what = x.what();
  }
  const auto waited = std::chrono::steady_clock::now() - t0;
  error.join();
  EXPECT_EQ(what, "SDaemon::CommandCounter aborted.");
  const auto waiting = Lines(log, "Waiting");
  ASSERT_GE(waiting.size(), 3u);
  // The time in the line is the sum of the intervals so far: 50 ms gives 0.05, then 0.1 and 0.15.
  // The failure line below names the single interval instead.
  EXPECT_EQ(waiting[0], "SDaemon: Waiting 0.05 s for arm. Counter = 1.");
  EXPECT_EQ(waiting[1], "SDaemon: Waiting 0.1 s for arm. Counter = 1.");
  EXPECT_EQ(waiting[2], "SDaemon: Waiting 0.15 s for arm. Counter = 1.");
  EXPECT_EQ(Lines(log, "Wait failure"), std::vector<std::string>{"SDaemon: Wait failure during 'arm' (0.05s)."});
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(DaemonCommandCounterThreaded, FailedCommandThrowsTheCounterException) {
  LogCapture log;
  SDaemon d(nullptr, nullptr, "experiment");
  d.SetState(SDaemon::dsRun);
  d.ResetCommandCounter();
  // A failed counter is reported by another message than an aborted wait and without a "Wait
  // failure" line, so the two outcomes can be told apart.
  d.GetCounter()->SetFailed();
  try {
    d.CommandCounter(1000, "get data");
    ADD_FAILURE() << "no throw";
  } catch (const CVException &x) {
    EXPECT_STREQ(x.what(), "SDaemon::CommandCounter exception.");
  }
  EXPECT_TRUE(Lines(log, "Wait failure").empty());
  // The caller resets: the flag and count are left as they were.
  EXPECT_TRUE(d.GetCounter()->IsFailed());
  d.ResetCommandCounter();
  EXPECT_FALSE(d.GetCounter()->IsFailed());
}

TEST(DaemonCommandCounterThreaded, GivesUpWhileStoppingAndWhenReleasedForGood) {
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "counter released" : "stopping");
    LogCapture log;
    SDaemon d(nullptr, nullptr, "experiment");
    // In the stopping case the state alone ends the wait. In the other case the state stays at
    // run, so only the release can end it.
    d.SetState(release ? SDaemon::dsRun : SDaemon::dsStopping);
    d.ResetCommandCounter();
    d.GetCounter()->Increment();
    std::thread releaser([&] {
      if (release) {
        // Half of the 100 ms interval, so that the release normally arrives while the first wait
        // is under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        d.GetCounter()->Release();
      }
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(d.CommandCounter(100, "trigger"), CVException);
    releaser.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(Lines(log, "Wait failure").size(), 1u);
  }
}

TEST(DaemonStopThreaded, StopTerminatesThenFreesTheWorker) {
  SCustomExperimentDaemonImage d(nullptr, nullptr, "plugin");
  d.SetState(SDaemon::dsTune);
  // The daemon owns the worker; this plain pointer is for steering it and dangles once the last
  // Stop has freed it.
  auto *w = new FakeWorker(d, true);
  d.worker.reset(w);
  // Set before the start, so the terminated worker holds back its final state and the test can
  // look at the daemon in between.
  w->linger.store(true);
  w->Start();
  d.Stop();
  EXPECT_EQ(d.GetState(), SDaemon::dsStopping);
  ASSERT_NE(d.worker, nullptr); // stays until the worker has ended
  EXPECT_TRUE(w->Terminated());
  d.Stop(); // state 2: nothing
  EXPECT_NE(d.worker, nullptr);
  // The worker now finds the stopping state and turns it into idle, which is what lets the next
  // Stop free it.
  w->linger.store(false);
  for (int i = 0; i < 1000 && d.GetState() != SDaemon::dsIdle; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(d.GetState(), SDaemon::dsIdle);
  d.Stop();
  EXPECT_EQ(d.worker, nullptr);
}
