#include "platform/rtl/CriticalSection.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Thread.h"
#include "platform/win/Event.h"
#include "platform/win/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class CountingThread : public TThread {
public:
  std::atomic<int> loops{0};
  ~CountingThread() override {
    Terminate();
    WaitFor();
  }

protected:
  void Execute() override {
    while (!Terminated()) {
      ++loops;
      Sleep(1);
    }
  }
};

// Writes through 2 MiB of its stack, then notes the stack it ran on.
class StackThread : public TThread {
public:
  uintptr_t low = 0, high = 0;
  std::size_t size = 0;
  bool filled = false;
  ~StackThread() override {
    Terminate();
    WaitFor();
  }

protected:
  void Execute() override {
    volatile char deep[2 << 20];
    std::memset(const_cast<char *>(deep), 0x5a, sizeof deep);
    filled = deep[0] == 0x5a && deep[sizeof deep - 1] == 0x5a;
    pthread_attr_t attr;
    void *base = nullptr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    low = reinterpret_cast<uintptr_t>(base);
    high = low + size;
  }
};

TEST(Platform, CriticalSectionIsReentrant) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();
  cs.Leave();
  cs.Leave();
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
}

TEST(Platform, EventManualAndAutoReset) {
  TEvent manual(true, false);
  EXPECT_EQ(manual.WaitFor(1), wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  TEvent autoEv(false, true);
  EXPECT_EQ(autoEv.WaitFor(0), wrSignaled);
  EXPECT_EQ(autoEv.WaitFor(0), wrTimeout);
}

TEST(Platform, PrivateTempFolderIsPrivate) {
  const std::string &dir = GetPrivateTempFolder();
  ASSERT_TRUE(DirectoryExists(dir));
  struct stat st{};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(&dir, &GetPrivateTempFolder());
}

TEST(Platform, PerformanceCounterIsMonotonic) {
  int64_t f = 0, a = 0, b = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f, 1000000000LL);
  QueryPerformanceCounter(&a);
  Sleep(2);
  QueryPerformanceCounter(&b);
  EXPECT_GE(b - a, 2000000);
}

TEST(Platform, SleepUntilPerformanceCountEndsAtTheCountNotBefore) {
  int64_t now = 0, after = 0;
  for (int64_t ahead : {int64_t(0), int64_t(300000), int64_t(2000000)}) {
    QueryPerformanceCounter(&now);
    SleepUntilPerformanceCount(now + ahead);
    QueryPerformanceCounter(&after);
    EXPECT_GE(after, now + ahead) << ahead;
  }
  // A count already passed returns at once.
  QueryPerformanceCounter(&now);
  SleepUntilPerformanceCount(now - 1000000000LL);
  SleepUntilPerformanceCount(0);
  QueryPerformanceCounter(&after);
  EXPECT_LT(after - now, 500000000LL);
}

TEST(Platform, TickCountAndLocalTime) {
  uint32_t t0 = GetTickCount();
  Sleep(3);
  // Taken as an unsigned difference, as callers do so that the 32-bit wrap does no harm.
  EXPECT_GE(static_cast<uint32_t>(GetTickCount() - t0), 3u);

  // Fields as the log line and the dated folders use them, in the process's time zone.
  std::tm want{};
  want.tm_year = 118;
  want.tm_mon = 2;
  want.tm_mday = 5;
  want.tm_hour = 9;
  want.tm_min = 4;
  want.tm_sec = 5;
  want.tm_isdst = -1;
  std::time_t stamp = std::mktime(&want);
  std::tm got{};
  ASSERT_TRUE(LocalTime(stamp, got));
  EXPECT_EQ(got.tm_year, 118);
  EXPECT_EQ(got.tm_mon, 2);
  EXPECT_EQ(got.tm_mday, 5);
  EXPECT_EQ(got.tm_hour, 9);
  EXPECT_EQ(got.tm_min, 4);
  EXPECT_EQ(got.tm_sec, 5);
}

TEST(PlatformThreaded, ThreadRunsUntilTerminated) {
  CountingThread t;
  t.Start();
  while (t.loops.load() < 3)
    Sleep(1);
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
}

TEST(PlatformThreaded, ThreadsOneAfterAnotherRunOnWholeStacksOfTheDefaultSize) {
  pthread_attr_t attr;
  std::size_t standard = 0;
  ASSERT_EQ(pthread_getattr_default_np(&attr), 0);
  pthread_attr_getstacksize(&attr, &standard);
  pthread_attr_destroy(&attr);
  // Three waves of threads alive together: stacks of ended threads are used again, never two
  // at once and never smaller than a thread made without a stack of its own would get.
  for (int wave = 0; wave < 3; ++wave) {
    std::vector<std::unique_ptr<StackThread>> threads;
    for (int i = 0; i < 4; ++i) {
      threads.push_back(std::make_unique<StackThread>());
      threads.back()->Start();
    }
    for (auto &t : threads)
      t->WaitFor();
    for (std::size_t i = 0; i < threads.size(); ++i) {
      EXPECT_TRUE(threads[i]->filled);
      EXPECT_GE(threads[i]->size, standard);
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_TRUE(threads[i]->high <= threads[j]->low || threads[j]->high <= threads[i]->low)
            << "wave " << wave << ": threads " << j << " and " << i << " share a stack";
    }
  }
}

TEST(PlatformThreaded, PriorityIsKeptOnTheSevenStepScale) {
  CountingThread t;
  EXPECT_EQ(t.GetPriority(), tpNormal);
  EXPECT_EQ(t.ThreadID(), 0u);
  t.SetPriority(tpHigher);
  EXPECT_EQ(t.GetPriority(), tpHigher);
  t.SetPriority(9);
  EXPECT_EQ(t.GetPriority(), tpTimeCritical);
  t.SetPriority(-2);
  EXPECT_EQ(t.GetPriority(), tpIdle);
  t.Start();
  for (int i = 0; i < 5000 && t.ThreadID() == 0; ++i)
    Sleep(1);
  EXPECT_FALSE(t.Suspended());
  t.Resume(); // nothing to resume
  t.Terminate();
  t.WaitFor();
  EXPECT_NE(t.ThreadID(), 0u);
}

TEST(PlatformThreaded, EventReleasesAllWaiters) {
  TEvent ev(true, false);
  std::atomic<int> released{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 6; ++i)
    ts.emplace_back([&] {
      if (ev.WaitFor(5000) == wrSignaled)
        ++released;
    });
  Sleep(10);
  ev.SetEvent();
  for (auto &t : ts)
    t.join();
  EXPECT_EQ(released.load(), 6);
}

TEST(PlatformThreaded, MultiReadExclusiveWrite) {
  TMultiReadExclusiveWriteSynchronizer lock;
  int value = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) {
        lock.BeginWrite();
        lock.BeginRead(); // the writer may read
        ++value;
        lock.EndRead();
        lock.EndWrite();
        lock.BeginRead();
        volatile int v = value;
        (void)v;
        lock.EndRead();
      }
    });
  for (auto &t : ts)
    t.join();
  EXPECT_EQ(value, 4000);
}

} // namespace
