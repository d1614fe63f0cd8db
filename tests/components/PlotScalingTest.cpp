// Boxes and scaling rules of the plot, driven without painting.
#include "PlotFixture.h"
#include "components/PlotBoxes.h"
#include "components/PlotTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void ExpectBox(const SFloatRect &r, double x0, double x1, double y0, double y1) {
  EXPECT_NEAR(r.xFrom, x0, 1e-9);
  EXPECT_NEAR(r.xTo, x1, 1e-9);
  EXPECT_NEAR(r.yFrom, y0, 1e-9);
  EXPECT_NEAR(r.yTo, y1, 1e-9);
}

} // namespace

TEST(PlotScaling, BoxCases) {
  struct Case {
    const char *what;
    std::vector<double> x, y;
    int gridZero;
    double margin;
    bool index, visible;
    SFloatRect data, screen; // screen: automatic box with the margin
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"x 5,5,5 -> index axis", {5, 5, 5}, {1, 2, 3}, gpNone, 0, true, true, {0, 3, 1, 3}, {1, 3, 1, 3}},
      {"flat y is hidden", {1, 2, 3, 4}, {2, 2, 2, 2}, gpNone, 0, false, false, {1, 4, 0, 4}, {1, 4, 0, 4}},
      {"gpBoth takes in zero", {3300, 3500}, {5, 6}, gpBoth, 0, false, true, {3300, 3500, 5, 6}, {0, 3500, 0, 6}},
      {"margin 0.1", {0, 10}, {0, 10}, gpNone, 0.1, false, true, {0, 10, 0, 10}, {-1, 11, -1, 11}},
      {"zero x span", {7, 7}, {0, 1}, gpNone, 0, true, true, {0, 2, 0, 1}, {1, 2, 0, 1}},
      {"non-finite values stay out", {0, nan, 2, inf}, {1, 5, nan, -inf}, gpNone, 0, false, true, {0, 2, 1, 5}, {0, 2, 1, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OwnedTrace t(c.x, c.y);
    FindDataBoundBox(t.trace);
    EXPECT_EQ(t.trace.xIsIndex, c.index);
    EXPECT_EQ(t.trace.visible, c.visible);
    ExpectBox(t.trace.dataBox, c.data.xFrom, c.data.xTo, c.data.yFrom, c.data.yTo);
    SFloatRect s = FindScreenBoundBox(t.trace, c.gridZero);
    s.Inflate(c.margin);
    ExpectBox(s, c.screen.xFrom, c.screen.xTo, c.screen.yFrom, c.screen.yTo);
  }
}

TEST(PlotScaling, TransformZeroSpanAndInverse) {
  const SPlotTransform flat(SFloatRect{3, 3, 0, 1}, PixelBox(100, 50));
  EXPECT_EQ(flat.xScale, 1);
  EXPECT_EQ(flat.xOffset, 0);
  const SPlotTransform m(SFloatRect{0, 10, -1, 1}, PixelBox(450, 300));
  EXPECT_EQ(m.ToPoint(5, 0).x, 225);
  EXPECT_EQ(m.ToPoint(5, 0).y, 150);
  EXPECT_EQ(m.ToPoint(0, 1).y, 0);
  const SPlotTransform back = m.Inverse();
  EXPECT_NEAR(back.X(225), 5, 1e-12);
  EXPECT_NEAR(back.Y(300), -1, 1e-12);
  // Far values clamp instead of overflowing.
  EXPECT_EQ(TruncPixel(1e300), int(kPixelLimit));
  EXPECT_EQ(TruncPixel(-std::numeric_limits<double>::infinity()), -int(kPixelLimit));
  EXPECT_EQ(TruncPixel(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(TruncPixel(-2.7), -2);
}

TEST(PlotScaling, EmptyPlotShowsZeroToTen) {
  SPlot1D plot(nullptr);
  plot.SetCommonScale(true);
  ExpectBox(plot.GetPrimaryBoundBox(), 0, 10, 0, 10);
  plot.SetPrimaryBoundBox(SFloatRect{2, 2, 5, 5});
  ExpectBox(plot.GetPrimaryBoundBox(), 2, 12, 5, 15);
}

TEST(PlotScaling, AutomaticUpdateShrinksOrReplacesTheView) {
  SPlot1D plot(nullptr);
  plot.PlotRescale = prFullRescale;
  OwnedTrace t({0, 10}, {0, 10});
  plot.SetData(t.trace, 0);
  ExpectBox(plot.GetPrimaryBoundBox(), -1, 11, -1, 11); // first data: from scratch
  // Data inside the box whose widened box fits: the view shrinks to it.
  t.y = {2, 8};
  t.trace.y = t.y.data();
  plot.SetData(t.trace, 0);
  ExpectBox(plot.GetPrimaryBoundBox(), -1, 11, 1.4, 8.6);
  // Inside, but the widened box does not fit: the view stays.
  t.y = {1.5, 8.5};
  t.trace.y = t.y.data();
  plot.SetData(t.trace, 0);
  ExpectBox(plot.GetPrimaryBoundBox(), -1, 11, 1.4, 8.6);
  // Beyond the box: replaced by the widened data box.
  t.y = {0, 20};
  t.trace.y = t.y.data();
  plot.SetData(t.trace, 0);
  ExpectBox(plot.GetPrimaryBoundBox(), -1, 11, -2, 22);
  // Manual scale keeps the view.
  plot.PlotRescale = prManualScale;
  t.y = {100, 200};
  t.trace.y = t.y.data();
  plot.SetData(t.trace, 0);
  ExpectBox(plot.GetPrimaryBoundBox(), -1, 11, -2, 22);
  ExpectBox(plot.GetScreenBoundBox(0), -1, 11, -2, 22);
}

TEST(PlotScaling, PermissionsApplyOnlyToAnActiveDataset) {
  SPlot1D plot(nullptr);
  OwnedTrace a({0, 10}, {0, 10}), b({0, 10}, {0, 100});
  plot.SetData(a.trace, -1);
  plot.SetData(b.trace, -1);
  plot.ScalePermission = 0;
  plot.SetPrimaryBoundBox(SFloatRect{0, 10, 0, 10});
  plot.ChangeDataScale(0.5, 0, 1, 1); // nothing active: permission 0 has no effect
  ExpectBox(plot.GetPrimaryBoundBox(), 5, 15, 0, 10);

  plot.SetActiveDataset(1);
  const SFloatRect before = plot.GetScreenBoundBox(1);
  plot.ChangeDataScale(0.5, 0.5, 2, 2);
  ExpectBox(plot.GetScreenBoundBox(1), before.xFrom, before.xTo, before.yFrom, before.yTo);

  plot.ScalePermission = 2; // only Y shift
  plot.ChangeDataScale(0.5, 0.5, 2, 2);
  const double h = before.Height();
  ExpectBox(plot.GetScreenBoundBox(1), before.xFrom, before.xTo, before.yFrom + h / 2, before.yTo + h / 2);
  ExpectBox(plot.GetPrimaryBoundBox(), before.xFrom, before.xTo, before.yFrom + h / 2, before.yTo + h / 2);
}

TEST(PlotScaling, ActivationFiresScaleChangeTwiceAndIgnoresHiddenTraces) {
  SPlot1D plot(nullptr);
  OwnedTrace a({0, 10}, {0, 10}), b({0, 1}, {5, 6});
  plot.SetData(a.trace, -1);
  plot.SetData(b.trace, -1);
  std::vector<int> changes, selected;
  plot.OnScaleChange = [&](TObject *s, SFloatRect &, int idx) {
    EXPECT_EQ(s, &plot);
    changes.push_back(idx);
  };
  plot.OnSelectDataset = [&](TObject *, int set) { selected.push_back(set); };
  plot.SetActiveDataset(1);
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_EQ(selected, std::vector<int>{1});
  ExpectBox(plot.GetPrimaryBoundBox(), plot.GetScreenBoundBox(1).xFrom, plot.GetScreenBoundBox(1).xTo,
            plot.GetScreenBoundBox(1).yFrom, plot.GetScreenBoundBox(1).yTo);
  EXPECT_FALSE(plot.CommonScale);

  changes.clear();
  selected.clear();
  plot.DeleteDataset(0); // hides trace 0 and clears the selection
  EXPECT_EQ(plot.GetActiveDataset(), -1);
  changes.clear();
  selected.clear();
  plot.SetActiveDataset(0); // hidden: nothing happens
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(selected.empty());
  EXPECT_EQ(plot.GetActiveDataset(), -1);
}

TEST(PlotScaling, OwnBoxesWithoutCommonScale) {
  SPlot1D plot(nullptr);
  plot.SetBounds(0, 0, 400, 200);
  plot.SetCommonScale(false);
  OwnedTrace a({0, 10}, {0, 10}), b({0, 1}, {100, 200});
  plot.SetData(a.trace, -1);
  plot.SetData(b.trace, -1);
  ExpectBox(plot.GetScreenBoundBox(0), -1, 11, -1, 11);
  ExpectBox(plot.GetScreenBoundBox(1), -0.1, 1.1, 90, 210);
  // Zoom without an active dataset scales each trace's own box by the same fractions.
  plot.ChangeDataScale(0.25, 0, 0.5, 1);
  ExpectBox(plot.GetScreenBoundBox(0), 2, 8, -1, 11);
  ExpectBox(plot.GetScreenBoundBox(1), 0.2, 0.8, 90, 210);
  // Full scale keeps each trace's relation: both fit again, each with the margin.
  plot.SetFullScale(false);
  const SFloatRect s0 = plot.GetScreenBoundBox(0);
  EXPECT_LE(s0.xFrom, 0);
  EXPECT_GE(s0.xTo, 10);
  // The dataset rescale does not add the margin.
  plot.SetActiveDataset(0);
  plot.SetFullScaleDataset(nullptr);
  ExpectBox(plot.GetScreenBoundBox(0), 0, 10, 0, 10);
}
