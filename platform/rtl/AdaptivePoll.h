// A short poll before a thread parks on a condition variable. When the other side answers
// within microseconds (a device thread on a core of its own), neither thread goes to sleep and
// wakes again, which costs more than the work handed over. When it does not (cores shared with
// busy programs, a device that takes milliseconds, a queue that stays empty), every poll that
// ends empty halves the next one, down to none: the waiter then parks at once, as it would
// without the poll, and only every kProbeEvery-th wait tries a short poll again.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class SAdaptivePoll {
public:
  // The longest poll, also a new waiter's and a probe's: long enough for the other side to
  // wake from its own park and answer. Only then can both sides come to poll, each answering
  // the other within its poll.
  static constexpr uint32_t kMaxNs = 50000;
  static constexpr uint32_t kFirstNs = kMaxNs;
  static constexpr uint32_t kProbeNs = kMaxNs;
  static constexpr uint32_t kMinNs = 1000;    // shorter polls become none
  static constexpr uint32_t kProbeEvery = 64; // parked waits between probes once polls are none

  // Polls `ready` until it is true (true) or the current budget is spent (false), and adapts the
  // budget to the outcome. Safe to call from several threads at once.
  template <class Ready> bool Poll(Ready &&ready) {
    if (!Enabled())
      return ready();
    uint32_t budget = budgetNs_.load(std::memory_order_relaxed);
    if (budget == 0) {
      if (parked_.fetch_add(1, std::memory_order_relaxed) % kProbeEvery != kProbeEvery - 1)
        return ready();
      budget = kProbeNs;
    }
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 1;; ++i) {
      if (ready()) {
        // Room for twice the wait it took, never less than before.
        const auto took = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        const uint64_t wanted = took * 2 > budget ? took * 2 : budget;
        budgetNs_.store(static_cast<uint32_t>(wanted < kMaxNs ? wanted : kMaxNs), std::memory_order_relaxed);
        return true;
      }
      Relax();
      if ((i & 15) == 0 && std::chrono::steady_clock::now() - start >= std::chrono::nanoseconds(budget))
        break;
    }
    budgetNs_.store(budget / 2 < kMinNs ? 0 : budget / 2, std::memory_order_relaxed);
    return false;
  }

  uint32_t BudgetNs() const { return budgetNs_.load(std::memory_order_relaxed); }

private:
  // A poll only pays where the other side can run meanwhile.
  static bool Enabled() {
    static const bool enabled = std::thread::hardware_concurrency() > 1;
    return enabled;
  }
  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
  }

  std::atomic<uint32_t> budgetNs_{kFirstNs};
  std::atomic<uint32_t> parked_{0};
};
