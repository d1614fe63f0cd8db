// The per-owner random generator: the range of the C library's rand, fixed seeds that repeat.
#include "core/RandomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<int32_t> Draw(SRandomGenerator &g, int n) {
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i)
    v.push_back(g.Next());
  return v;
}

TEST(RandomGenerator, IntegersCoverTheRandRangeEvenly) {
  SRandomGenerator g;
  int low = 0, high = 0, top = 0;
  for (int i = 0; i < 100000; ++i) {
    const int32_t v = g.Next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, SRandomGenerator::kMax);
    low += v < 16384;
    high += v >= 16384;
    top = std::max(top, v);
  }
  EXPECT_NEAR(low, 50000, 1000);
  EXPECT_GT(top, 32700);
  const double u = g.NextUnit();
  EXPECT_TRUE(u >= 0.0 && u <= 1.0);
}

TEST(RandomGenerator, AFixedSeedRepeatsAndOutlivesReseeding) {
  SRandomGenerator a, b;
  a.FixSeed(42);
  b.FixSeed(42);
  a.Reseed();
  EXPECT_TRUE(a.IsSeedFixed());
  EXPECT_EQ(Draw(a, 20), Draw(b, 20));
  SRandomGenerator c, d;
  EXPECT_NE(Draw(c, 20), Draw(d, 20));
}

} // namespace
