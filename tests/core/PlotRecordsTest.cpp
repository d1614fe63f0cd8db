/*
 * Pins the arithmetic of the float rectangle and the defaults, copying, moving and resizing of the
 * plot trace records. The rectangle tests change a value and compare its four ends; the trace
 * tests watch the array pointers, the count in use and the capacity to tell sharing, reuse and
 * transfer apart.
 */
#include "core/FloatRect.h"
#include "core/MarkerDescriptor.h"
#include "core/PlotTrace.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace {

// Takes both x ends, then both y ends, in the order of the brace initialisers. The comparison is
// exact, so rounded results need EXPECT_DOUBLE_EQ instead.
void ExpectRect(const SFloatRect &r, double x0, double x1, double y0, double y1) {
  EXPECT_EQ(r.xFrom, x0);
  EXPECT_EQ(r.xTo, x1);
  EXPECT_EQ(r.yFrom, y0);
  EXPECT_EQ(r.yTo, y1);
}

} // namespace

TEST(FloatRect, SignedSpansAndNormalize) {
  // The spans are To minus From: 1 - 5 = -4 and 4 - (-2) = 6. Normalize therefore has to swap the
  // x pair and leave y alone.
  SFloatRect r{5, 1, -2, 4};
  EXPECT_EQ(r.Width(), -4);
  EXPECT_EQ(r.Height(), 6);
  r.Normalize();
  ExpectRect(r, 1, 5, -2, 4);
  SFloatRect zero;
  ExpectRect(zero, 0, 0, 0, 0);
}

TEST(FloatRect, UniteTakesAllFourEndsPerAxis) {
  // Neither rectangle is normalised; the union is.
  SFloatRect a{3, 1, 10, 8};
  // The x ends 3, 1, 0, 2 give 0 to 3, and the y ends 10, 8, 9, 12 give 8 to 12. Comparing From
  // with From and To with To would give 0 to 2 in x.
  a.Unite(SFloatRect{0, 2, 9, 12});
  ExpectRect(a, 0, 3, 8, 12);
  SFloatRect b{1, 2, 1, 2};
  b.Unite(SFloatRect{1.5, 1.6, 1.5, 1.6});
  ExpectRect(b, 1, 2, 1, 2);
}

TEST(FloatRect, IncludeAndInflate) {
  SFloatRect r{0, 1, 0, 1};
  r.IncludeX(-2);
  // 0.5 already lies within -2 to 1, so it must not move an end.
  r.IncludeX(0.5);
  r.IncludeY(3);
  ExpectRect(r, -2, 1, 0, 3);
  // Each side moves by the given fraction of the span: both spans are 3, so the ends move by 0.3.
  r.Inflate(0.1);
  EXPECT_DOUBLE_EQ(r.xFrom, -2.3);
  EXPECT_DOUBLE_EQ(r.xTo, 1.3);
  EXPECT_DOUBLE_EQ(r.yFrom, -0.3);
  EXPECT_DOUBLE_EQ(r.yTo, 3.3);
}

TEST(FloatRect, ContainsIncludesTheEnds) {
  const SFloatRect r{0, 2, -1, 1};
  struct Case {
    double x, y;
    bool in;
  } cases[] = {{0, -1, true}, {2, 1, true}, {1, 0, true}, {2.0001, 0, false},
               {1, -1.0001, false}, {std::numeric_limits<double>::quiet_NaN(), 0, false}};
  // The ends belong to the rectangle. A NaN coordinate compares false with both ends and so counts
  // as outside.
  for (const auto &c : cases)
    EXPECT_EQ(r.Contains(c.x, c.y), c.in) << c.x << "," << c.y;
  EXPECT_TRUE(r.ContainsBoth(0, 2, -1, 1));
  EXPECT_FALSE(r.ContainsBoth(0, 3, -1, 1));
}

TEST(FloatRect, ScreenOrderChangesTheRectangleItself) {
  SFloatRect r{4, 1, -3, 5};
  // Screen order has x ascending and y descending. The call reorders r and returns the same
  // values.
  SFloatRect c = r.ScreenOrder();
  ExpectRect(r, 1, 4, 5, -3);
  ExpectRect(c, 1, 4, 5, -3);
}

TEST(PlotTraceRecords, Defaults) {
  SPlotTrace t;
  EXPECT_EQ(t.style, 2);
  EXPECT_EQ(t.color, 0);
  EXPECT_EQ(t.penWidth, 1);
  EXPECT_EQ(t.symbolSize, 2);
  EXPECT_TRUE(t.xPrefix);
  EXPECT_TRUE(t.yPrefix);
  EXPECT_EQ(t.x, nullptr);
  EXPECT_EQ(t.count, 0u);
  EXPECT_FALSE(t.visible);
  EXPECT_EQ(t.autoRange, 3);
  SMarkerDescriptor m;
  EXPECT_FALSE(m.shown);
  EXPECT_EQ(m.orientation, 2);
  EXPECT_EQ(m.byIndex, 0);
  EXPECT_EQ(m.width, 1);
  EXPECT_EQ(m.reserved, -1);
}

TEST(PlotTraceRecords, CopySharesThePointArrays) {
  SPlotTraceWithAllocate owner;
  ASSERT_TRUE(owner.Allocate(4));
  owner.y[2] = 1.5;
  owner.name = "signal";
  // The plain record takes over the pointers, not the points, so the later write to owner.y[2]
  // shows in the copy. The copy is usable for as long as the owner keeps these arrays.
  SPlotTrace copy = owner;
  EXPECT_EQ(copy.y, owner.y);
  owner.y[2] = 2.5;
  EXPECT_EQ(copy.y[2], 2.5);
  EXPECT_EQ(copy.count, 4u);
  EXPECT_EQ(copy.name, "signal");
}

TEST(PlotTraceRecords, AllocateKeepsLargerArraysAndReallocateKeepsPoints) {
  SPlotTraceWithAllocate t;
  ASSERT_TRUE(t.Allocate(10));
  EXPECT_EQ(t.count, 10u);
  EXPECT_EQ(t.capacity, 10u);
  double *x = t.x;
  ASSERT_TRUE(t.Allocate(4)); // fits: same arrays, fewer points
  EXPECT_EQ(t.x, x);
  EXPECT_EQ(t.count, 4u);
  EXPECT_EQ(t.capacity, 10u);

  for (uint32_t i = 0; i < 4; ++i)
    t.x[i] = t.y[i] = i + 0.5;
  // 1000 exceeds the capacity of 10, so the four points must be carried over into larger arrays.
  ASSERT_TRUE(t.Reallocate(1000));
  EXPECT_EQ(t.count, 1000u);
  EXPECT_EQ(t.capacity, 1000u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.x[i], i + 0.5);
    EXPECT_EQ(t.y[i], i + 0.5);
  }
  // Shrinking lowers the count and keeps the capacity, so a later growth up to 1000 still fits.
  ASSERT_TRUE(t.Reallocate(2));
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.capacity, 1000u);
  ASSERT_TRUE(t.Allocate(0));
  EXPECT_EQ(t.count, 0u);
}

TEST(PlotTraceRecords, MoveTakesTheArrays) {
  SPlotTraceWithAllocate a;
  ASSERT_TRUE(a.Allocate(3));
  double *y = a.y;
  SPlotTraceWithAllocate b(std::move(a));
  EXPECT_EQ(b.y, y);
  EXPECT_EQ(b.count, 3u);
  // The source must let go of its arrays, or two records would own the same memory.
  EXPECT_EQ(a.y, nullptr);
  EXPECT_EQ(a.capacity, 0u);
  SPlotTraceWithAllocate c;
  ASSERT_TRUE(c.Allocate(2));
  // The target already has arrays for 2 points; it must end up with the capacity of 3 that belongs
  // to the arrays it takes.
  c = std::move(b);
  EXPECT_EQ(c.y, y);
  EXPECT_EQ(c.capacity, 3u);
}
