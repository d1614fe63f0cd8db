// The short poll before a thread parks: it shrinks to nothing while the other side never
// answers in time, tries again now and then, and grows back once an answer comes within it.
#include "platform/rtl/AdaptivePoll.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(AdaptivePoll, PollsThatEndEmptyShrinkToNoneAndProbesBringItBack) {
  if (std::thread::hardware_concurrency() < 2)
    GTEST_SKIP() << "a single core never polls";
  SAdaptivePoll poll;
  int looks = 0;
  auto never = [&] {
    ++looks;
    return false;
  };
  // Each empty poll halves the next one, down to none.
  uint32_t budget = poll.BudgetNs();
  EXPECT_EQ(budget, SAdaptivePoll::kFirstNs);
  int polls = 0;
  while (poll.BudgetNs() != 0 && polls < 20) {
    EXPECT_FALSE(poll.Poll(never));
    ++polls;
    const uint32_t next = poll.BudgetNs();
    EXPECT_TRUE(next == budget / 2 || next == 0) << "after " << budget << " ns: " << next;
    budget = next;
  }
  EXPECT_EQ(poll.BudgetNs(), 0u);
  int halvings = 0;
  for (uint32_t b = SAdaptivePoll::kFirstNs; b >= SAdaptivePoll::kMinNs; b /= 2)
    ++halvings;
  EXPECT_EQ(polls, halvings);
  // With no poll left, a wait looks once and parks; every kProbeEvery-th one polls briefly.
  looks = 0;
  for (uint32_t i = 0; i + 1 < SAdaptivePoll::kProbeEvery; ++i)
    EXPECT_FALSE(poll.Poll(never));
  EXPECT_EQ(looks, int(SAdaptivePoll::kProbeEvery) - 1);
  // The probe finds the answer: the poll is back, at least its shortest.
  int calls = 0;
  EXPECT_TRUE(poll.Poll([&] { return ++calls > 3; }));
  EXPECT_GT(calls, 3);
  EXPECT_GE(poll.BudgetNs(), SAdaptivePoll::kMinNs);
}

TEST(AdaptivePoll, AnAnswerWithinThePollNeverShrinksItAndNoneGrowsItPastTheLongest) {
  if (std::thread::hardware_concurrency() < 2)
    GTEST_SKIP() << "a single core never polls";
  SAdaptivePoll poll;
  // Fifty looks take a few microseconds of the 50 us poll, unless the thread loses its core in
  // the middle (a loaded machine): such a poll ends empty and may shrink; it is not one that
  // answered within the poll, and only a few of a thousand may be.
  int lostTheCore = 0;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t before = poll.BudgetNs();
    int calls = 0;
    if (poll.Poll([&] { return ++calls > 50; })) {
      EXPECT_GE(poll.BudgetNs(), before);
    } else {
      ++lostTheCore;
    }
    EXPECT_LE(poll.BudgetNs(), SAdaptivePoll::kMaxNs);
  }
  EXPECT_LT(lostTheCore, 50);
  // A ready condition is taken at the first look, without a clock read's worth of waiting.
  int calls = 0;
  EXPECT_TRUE(poll.Poll([&] { return ++calls > 0; }));
  EXPECT_EQ(calls, 1);
}

} // namespace
