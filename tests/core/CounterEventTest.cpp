#include "core/CounterEvent.h"
#include "core/MailBox.h"
#include "platform/win/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Capture : public SMailBox {
public:
  std::mutex m; // guards texts
  std::vector<std::string> texts;

protected:
  void Deliver(const SMessage &msg) override {
    std::lock_guard<std::mutex> l(m);
    texts.push_back(msg.Sender + ": " + msg.Text);
  }
};

TEST(CounterEvent, SignalsAtZero) {
  SCounterEvent ev(L"daemon");
  EXPECT_EQ(ev.Wait(0), wrSignaled) << "a new counter event is signalled";
  ev.Increment();
  ev.Increment();
  ev.Decrement();
  EXPECT_EQ(ev.Wait(0), wrTimeout);
  ev.Decrement();
  EXPECT_EQ(ev.Wait(0), wrSignaled);
  ev.SetCounter(3);
  EXPECT_EQ(ev.Wait(1), wrTimeout);
  ev.SetCounter(0);
  EXPECT_EQ(ev.Wait(0), wrSignaled);
}

TEST(CounterEvent, BelowZeroIsLoggedAndTolerated) {
  Capture cap;
  SetMailBox(&cap);
  SCounterEvent ev;
  ev.Decrement();
  SetMailBox(nullptr);
  EXPECT_EQ(ev.GetCounter(), -1);
  ASSERT_EQ(cap.texts.size(), 1u);
  EXPECT_EQ(cap.texts[0], "CounterEvent: Counter below 0");
  EXPECT_EQ(ev.Wait(0), wrSignaled) << "the event keeps its state";
  ev.Increment();
  EXPECT_EQ(ev.Wait(0), wrSignaled);
}

TEST(CounterEvent, ReleaseAndEnableSignalling) {
  SCounterEvent ev;
  ev.Release();
  ev.Increment();
  EXPECT_EQ(ev.Wait(0), wrSignaled) << "released: counting does not reset the event";
  ev.Increment();
  ev.EnableSignalling();
  EXPECT_EQ(ev.GetCounter(), 2);
  EXPECT_EQ(ev.Wait(0), wrTimeout);
}

TEST(CounterEvent, FailedFlag) {
  SCounterEvent ev;
  EXPECT_FALSE(ev.IsFailed());
  ev.SetFailed();
  EXPECT_TRUE(ev.IsFailed());
  ev.ClearFailed();
  EXPECT_FALSE(ev.IsFailed());
}

TEST(CounterEvent, Deadlines) {
  SCounterEvent ev;
  EXPECT_FALSE(ev.IsDeadlineActive());
  ev.ExtendDeadline(1);
  int64_t first = ev.GetDeadline();
  ev.ExtendDeadline(0.5L);
  EXPECT_EQ(ev.GetDeadline(), first) << "the later deadline stays";
  ev.ClearDeadline();
  ev.ExtendDeadline(0.5L);
  EXPECT_LT(ev.GetDeadline(), first);
  EXPECT_TRUE(ev.IsDeadlineActive());

  ev.ClearDeadline();
  ev.StartTimer();
  ev.SetDeadlineFromStart(2);
  int64_t fromStart = ev.GetDeadline();
  ev.SetDeadlineFromStart(1);
  EXPECT_EQ(ev.GetDeadline(), fromStart);
  ev.ClearDeadline();
  ev.SetDeadlineFromStart(1e-9L);
  int64_t tiny = ev.GetDeadline();
  ev.ClearDeadline();
  ev.SetDeadlineFromStart(0);
  EXPECT_EQ(tiny - ev.GetDeadline(), 1) << "1 ns on a 1 GHz counter";
}

TEST(CounterEvent, DeadlineExpiresOnThePerformanceCounter) {
  // The daemon waits in bounded steps while commands are outstanding and compares the
  // performance counter with the deadline: both must run on the same clock.
  SCounterEvent ev;
  ev.Increment();
  int64_t before = 0, after = 0;
  QueryPerformanceCounter(&before);
  // Far longer than one bounded wait, so that even a loaded machine that oversleeps a 5 ms
  // wait several times over still takes more than one step to reach it.
  ev.ExtendDeadline(0.25L);
  EXPECT_GE(ev.GetDeadline(), before + ev.GetFrequency() / 4);
  int steps = 0;
  do {
    EXPECT_EQ(ev.Wait(5), wrTimeout) << "a busy counter lets each bounded wait time out";
    QueryPerformanceCounter(&after);
    ++steps;
  } while (after < ev.GetDeadline() && steps < 1000);
  EXPECT_GE(after, ev.GetDeadline());
  EXPECT_GE(after - before, ev.GetFrequency() / 4) << "the waits lasted at least 250 ms";
  EXPECT_GE(steps, 2);
}

TEST(CounterEventThreaded, CountDownFromThreeWorkers) {
  SCounterEvent ev;
  ev.SetCounter(300);
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 100; ++i) {
        if (w == 1 && i == 50)
          ev.SetFailed();
        ev.Decrement();
      }
    });
  bool done = false;
  for (int k = 0; k < 100 && !done; ++k)
    done = ev.Wait(200) == wrSignaled && ev.GetCounter() == 0;
  for (auto &t : workers)
    t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(ev.GetCounter(), 0);
  EXPECT_TRUE(ev.IsFailed());
}

TEST(CounterEventThreaded, NoLostWakeUp) {
  // A waiter that starts waiting while the count reaches zero must not miss it.
  for (int round = 0; round < 300; ++round) {
    SCounterEvent ev;
    ev.Increment();
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = ev.Wait(5000) == wrSignaled; });
    ev.Decrement();
    waiter.join();
    ASSERT_TRUE(woke.load()) << "round " << round;
  }
}

TEST(CounterEventThreaded, ReleaseWakesEveryWaiter) {
  SCounterEvent ev;
  ev.SetCounter(5);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i)
    waiters.emplace_back([&] {
      if (ev.Wait(10000) == wrSignaled)
        ++woke;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ev.Release();
  for (auto &t : waiters)
    t.join();
  EXPECT_EQ(woke.load(), 5);
}

} // namespace
