// The merge of a sequence's sorted event runs against one stable sort of the runs laid end to
// end, and the time keys it compares against the times themselves.
#include "devices/SequenceMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace sequencemerge;

namespace {

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// How the times of a case are drawn.
enum class Times { FewShared, Distinct, LastPlace, SharedThenDistinct, Tiny, Signed, SomeWithoutKey };

struct SMergeCase {
  const char *name;
  int runs;
  int longest; // events per run at most (0 .. longest, some runs empty)
  Times times;
  bool owners; // some runs give their events an owner
};

long double Draw(Times kind, std::mt19937 &random, int at, int length) {
  std::uniform_int_distribution<int> grid(0, 40);
  std::uniform_real_distribution<double> uniform(0, 2e-6);
  switch (kind) {
  case Times::FewShared: // channels switching together: equal times across runs and within one
    return grid(random) * 20e-9L;
  case Times::Distinct:
    return static_cast<long double>(uniform(random)) + 1e-25L * grid(random);
  case Times::LastPlace: { // a few units of the last place apart, mostly not equal
    long double t = std::uniform_int_distribution<int>(0, 3000)(random) * 1e-9L;
    for (int steps = grid(random) % 8; steps > 0; --steps)
      t = std::nextafter(t, 1.0L);
    return t;
  }
  case Times::SharedThenDistinct: // ties first, then too few to share for the scan
    return at < length / 4 ? grid(random) * 1e-9L : 1e-6L + static_cast<long double>(uniform(random));
  case Times::Tiny: { // denormal and tiny values with zeros
    const long double v[] = {0.0L, std::numeric_limits<long double>::denorm_min(),
                             3 * std::numeric_limits<long double>::denorm_min(),
                             std::numeric_limits<long double>::min(), 1e-4940L, 1e-300L};
    return v[static_cast<std::size_t>(grid(random)) % 6];
  }
  case Times::Signed: { // negative times and both zeros, which are equal
    const int g = grid(random);
    if (g == 0)
      return -0.0L;
    if (g == 1)
      return 0.0L;
    return (g - 20) * 7e-9L;
  }
  case Times::SomeWithoutKey: // infinities sort last and have no key
    return grid(random) == 0 ? std::numeric_limits<long double>::infinity() : grid(random) * 1e-9L;
  }
  return 0;
}

} // namespace

TEST(EventMerge, MatchesAStableSortOfTheRunsOverRandomInputs) {
  const SMergeCase cases[] = {
      {"no runs", 0, 0, Times::FewShared, false},
      {"one run", 1, 50, Times::FewShared, true},
      {"two runs", 2, 60, Times::FewShared, false},
      {"channels switching together", 33, 100, Times::FewShared, true},
      {"all times distinct", 33, 100, Times::Distinct, false},
      {"times a few units of the last place apart", 33, 100, Times::LastPlace, false},
      {"many runs, few events each", 300, 4, Times::Distinct, true},
      {"shared, then distinct", 40, 200, Times::SharedThenDistinct, false},
      {"denormal and tiny times", 9, 30, Times::Tiny, false},
      {"negative times and signed zeros", 12, 40, Times::Signed, true},
      {"times without a key", 17, 40, Times::SomeWithoutKey, true},
  };
  std::vector<SVirtChannel> owners(4);
  SEventMerge merge; // one merger for all cases: its kept storage must not leak into the next
  std::mt19937 random(11);
  for (const SMergeCase &c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::vector<SChannelEvent>> runs(static_cast<std::size_t>(c.runs));
      std::vector<SMergeSource> sources;
      std::vector<SChannelEvent> expected;
      for (int r = 0; r < c.runs; ++r) {
        std::vector<SChannelEvent> &run = runs[static_cast<std::size_t>(r)];
        const int n = std::uniform_int_distribution<int>(0, c.longest)(random);
        std::vector<long double> times;
        for (int i = 0; i < n; ++i)
          times.push_back(Draw(c.times, random, i, n));
        std::stable_sort(times.begin(), times.end());
        SVirtChannel *channel = &owners[static_cast<std::size_t>(r) % owners.size()];
        for (int i = 0; i < n; ++i) // the state tells every event apart
          run.emplace_back(times[static_cast<std::size_t>(i)], r * 1000 + i, -r, channel);
        SVirtChannel *owner =
            c.owners && r % 3 == 1 ? &owners[static_cast<std::size_t>(r + 1) % owners.size()]
                                   : nullptr;
        sources.push_back({run.data(), run.data() + run.size(), owner});
        for (SChannelEvent e : run) {
          if (owner)
            e.Channel = owner;
          expected.push_back(e);
        }
      }
      std::stable_sort(expected.begin(), expected.end(), EarlierEvent());
      // What the list held before stays in front.
      std::vector<SChannelEvent> merged(static_cast<std::size_t>(round % 3),
                                        SChannelEvent(-1, -1, 0, nullptr));
      expected.insert(expected.begin(), merged.begin(), merged.end());
      merge.Merge(sources, merged);
      ASSERT_EQ(merged.size(), expected.size()) << "round " << round;
      for (std::size_t i = 0; i < merged.size(); ++i) {
        const SChannelEvent &a = merged[i], &b = expected[i];
        ASSERT_TRUE(SameBits(a.Time, b.Time) && a.State == b.State && a.Tag == b.Tag &&
                    a.Channel == b.Channel && a.Shape == b.Shape)
            << "round " << round << ", event " << i << ": state " << a.State << " where "
            << b.State << " is expected";
      }
    }
  }
}

TEST(EventMerge, TimeKeysCompareAsTheTimes) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double fixed[] = {0.0L,
                               -0.0L,
                               std::numeric_limits<long double>::denorm_min(),
                               -std::numeric_limits<long double>::denorm_min(),
                               std::numeric_limits<long double>::min(),
                               std::numeric_limits<long double>::min() * 0.75L, // denormal
                               std::numeric_limits<long double>::max(),
                               -std::numeric_limits<long double>::max(),
                               1.0L,
                               std::nextafter(1.0L, 2.0L),
                               std::nextafter(1.0L, 0.0L),
                               -1.0L,
                               20e-9L,
                               20e-9L + 1e-9L};
  std::vector<long double> values(std::begin(fixed), std::end(fixed));
  std::mt19937_64 random(3);
  std::uniform_int_distribution<int> exponent(-16000, 16000);
  std::uniform_real_distribution<long double> fraction(-1, 1);
  for (int i = 0; i < 400; ++i)
    values.push_back(std::ldexp(fraction(random), exponent(random)));
  for (int i = 0; i < 100; ++i) // neighbours differing in the last bits only
    values.push_back(std::nextafter(values[static_cast<std::size_t>(i)], 0.0L));
  for (const long double a : values)
    for (const long double b : values) {
      STimeKey ka, kb;
      ASSERT_TRUE(MakeTimeKey(a, ka) && MakeTimeKey(b, kb));
      ASSERT_EQ(ka < kb, a < b) << static_cast<double>(a) << " vs " << static_cast<double>(b);
      ASSERT_EQ(ka == kb, a == b) << static_cast<double>(a) << " vs " << static_cast<double>(b);
    }
  // Not numbers, infinities and forms the arithmetic never gives have no key.
  STimeKey key;
  EXPECT_FALSE(MakeTimeKey(inf, key));
  EXPECT_FALSE(MakeTimeKey(-inf, key));
  EXPECT_FALSE(MakeTimeKey(std::numeric_limits<long double>::quiet_NaN(), key));
  long double unnormal = 1.0L;
  unsigned char *bytes = reinterpret_cast<unsigned char *>(&unnormal);
  bytes[7] &= 0x7f; // the integer bit cleared under a non-zero exponent
  EXPECT_FALSE(MakeTimeKey(unnormal, key));
}
