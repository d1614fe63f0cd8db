// What the plot draws, asserted on its overlay's pixels; long traces drawn thinned; far and
// non-finite values; a few screenshots against references.
#include "PlotFixture.h"
#include "PlotPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr TColor kGrid = 0xC00000;  // blue
constexpr TColor kZero = 0x0000C0;  // red
constexpr TColor kGreen = 0x00A000;

int ColumnCount(const QImage &img, int x, TColor c) { return CountColor(img, c, Rect(x, 0, x + 1, img.height())); }
int RowCount(const QImage &img, int y, TColor c) { return CountColor(img, c, Rect(0, y, img.width(), y + 1)); }

TFont LabelFont(SPlot1D &p, double k, TColor colour) {
  TFont f = *p.Font();
  f.Size = static_cast<int>(f.Size * k);
  f.Color = colour;
  return f;
}

} // namespace

TEST(PlotDraw, GridTicksAndTheZeroLabel) {
  PlotHost h(450, 300);
  SPlot1D &p = *h.plot;
  TPen pen = *p.GetGridPen();
  pen.Color = kGrid;
  p.SetGridPen(&pen);
  p.ZeroGridColor = kZero;
  p.ShowGridZero = gpY;
  p.SetScreenBoundBox(SFloatRect{0, 10, -1, 1});
  EXPECT_DOUBLE_EQ(p.XTickStep(), 1);
  EXPECT_NEAR(p.YTickStep(), 0.2, 1e-15);
  const QImage img = h.Picture();
  for (int i = 1; i <= 9; ++i)
    EXPECT_GT(ColumnCount(img, i * 45, kGrid), 60) << "x grid at " << i;
  EXPECT_EQ(CountColor(img, kGrid, Rect(30, 100, 31, 300)), 0);
  // y ticks -0.8 .. 0.8: rows 300 - (v + 1) * 150; the one next to zero is drawn at 0 in red.
  for (int i = -4; i <= 4; ++i) {
    const int row = static_cast<int>(std::lround(300 - (i * 0.2 + 1) * 150));
    if (i != 0 && RowCount(img, row, kGrid) < 60 && RowCount(img, row - 1, kGrid) > 60)
      continue; // the summed tick value lies a hair below the exact row
    if (i == 0) {
      EXPECT_GT(RowCount(img, row, kZero), 60);
      EXPECT_EQ(RowCount(img, row, kGrid), 0);
    } else {
      EXPECT_GT(RowCount(img, row, kGrid), 60) << "y grid at " << i;
    }
  }
  // Its label reads "0".
  TCanvas measure;
  measure.Font = LabelFont(p, 1, p.LabelColor);
  const int w = measure.TextWidth("0") + 7, th = static_cast<int>(measure.TextHeight("0") * 1.4);
  EXPECT_TRUE(TextAt(img, measure.Font, 450 - 22 - w + 3, 150 - th / 2 + 3, "0", p.Color()));
}

TEST(PlotDraw, UnitLabelsWithPrefixOrFactor) {
  for (bool prefix : {true, false}) {
    SCOPED_TRACE(prefix);
    PlotHost h(450, 300);
    SPlot1D &p = *h.plot;
    OwnedTrace t({0, 10}, {0.001, 0.005});
    t.trace.yUnit = "V";
    t.trace.yPrefix = prefix;
    p.SetData(t.trace, -1);
    p.SetScreenBoundBox(SFloatRect{0, 10, 0.001, 0.005});
    const QImage img = h.Picture();
    EXPECT_TRUE(TextAt(img, LabelFont(p, 1, p.LabelColor), 11, 42, prefix ? "mV" : "x0.001V", p.Color()));
    // Tick labels in the same unit either way: 2 for 0.002 V.
    TCanvas measure;
    measure.Font = LabelFont(p, 1, p.LabelColor);
    const int w = measure.TextWidth("2") + 7, th = static_cast<int>(measure.TextHeight("2") * 1.4);
    const int row = static_cast<int>(300 - (0.002 - 0.001) / 0.004 * 300);
    EXPECT_TRUE(TextAt(img, measure.Font, 450 - 22 - w + 3, row - th / 2 + 3, "2", p.Color()));
  }
}

TEST(PlotDraw, WidePlotDrawsFiveTimesLarger) {
  PlotHost h(4500, 400);
  SPlot1D &p = *h.plot;
  OwnedTrace t({0, 10}, {0, 1});
  t.trace.xUnit = "s";
  p.SetData(t.trace, -1);
  p.DrawAll(true);
  const QImage img = h.Picture();
  EXPECT_TRUE(TextAt(img, LabelFont(p, 5, p.LabelColor), 27 * 5, 4 * 5, " s", p.Color()));
  // Grid pens five pixels wide: an x grid line covers five columns.
  const SPlotTransform m(p.GetPrimaryBoundBox(), PixelBox(4500, 400));
  const int x = m.ToPoint(p.XFirstTick(), 0).x;
  int wide = 0;
  for (int dx = -4; dx <= 4; ++dx)
    wide += ColumnCount(img, x + dx, p.GetGridPen()->Color) > 20;
  EXPECT_GE(wide, 5);
}

TEST(PlotDraw, LegendButtonsForVisibleTracesOnly) {
  PlotHost h(500, 300);
  SPlot1D &p = *h.plot;
  OwnedTrace a({0, 1}, {0, 1}, clRed), b({0, 1}, {1, 0}, kGreen), c({0, 1}, {0, 2}, clBlue);
  p.SetData(a.trace, -1);
  p.SetData(b.trace, -1);
  p.SetData(c.trace, -1);
  p.DeleteDataset(1);
  p.DrawAll(true);
  const QImage img = h.Picture();
  EXPECT_GT(CountColor(img, clRed, Rect(410, 5, 440, 10)), 5);
  EXPECT_GT(CountColor(img, clBlue, Rect(440, 5, 470, 10)), 5);
  EXPECT_EQ(CountColor(img, kGreen, Rect(380, 0, 500, 15)), 0);
}

TEST(PlotDraw, DpoKeepsTheEarlierPicture) {
  PlotHost h(400, 300);
  SPlot1D &p = *h.plot;
  OwnedTrace t({0, 1}, {0, 0.1}, clRed);
  p.SetData(t.trace, -1);
  p.SetScreenBoundBox(SFloatRect{0, 1, 0, 1});
  const int before = CountColor(h.Picture(), clRed, Rect(0, 15, 400, 300));
  ASSERT_GT(before, 100);
  t.y = {0.9, 1.0};
  p.DPO = true;
  p.DrawAll(false);
  const QImage both = h.Picture();
  EXPECT_GT(CountColor(both, clRed, Rect(0, 200, 400, 300)), 100); // the old line stays
  EXPECT_GT(CountColor(both, clRed, Rect(0, 15, 400, 60)), 100);   // the new one over it
  p.DrawAll(true);
  EXPECT_EQ(CountColor(h.Picture(), clRed, Rect(0, 200, 400, 300)), 0);
}

TEST(PlotDraw, OffsetLinesOfAnActiveLaterDataset) {
  PlotHost h(500, 300);
  SPlot1D &p = *h.plot;
  p.SetCommonScale(false);
  p.ShowGrid = gpNone; // no tick labels in the corner
  // Falling lines: none of them passes the top right corner where the offsets go.
  OwnedTrace a({0, 1}, {1, 0}, clRed), b({0, 1}, {2, 0}, clBlue), c({0, 2}, {6, 5}, kGreen);
  p.SetData(a.trace, -1);
  p.SetData(b.trace, -1);
  p.SetData(c.trace, -1);
  const TRect box = Rect(500 - 101, 15, 500 - 1, 45); // inside the border
  p.SetActiveDataset(0);
  p.DrawAll(true);
  EXPECT_EQ(CountOther(h.Picture(), ColorToRGB(p.Color()), box), 0);
  p.SetActiveDataset(2);
  p.DrawAll(true);
  const QImage img = h.Picture();
  EXPECT_GT(CountOther(img, ColorToRGB(p.Color()), box), 100);
}

TEST(PlotDraw, TitleOnlyWhereItsStripHasRoom) {
  for (int width : {400, 150}) {
    PlotHost h(width, 200);
    SPlot1D &p = *h.plot;
    p.LabelColor = kGreen;
    p.ShowGrid = gpNone;
    p.Title = "A plot title";
    OwnedTrace a({0, 1}, {0, 1}, clRed), b({0, 1}, {0, 2}, clRed), c({0, 1}, {0, 3}, clRed);
    p.SetData(a.trace, -1);
    p.SetData(b.trace, -1);
    p.SetData(c.trace, -1);
    p.DrawAll(true);
    const int ink = CountOther(h.Picture(), ColorToRGB(p.Color()), Rect(40, 1, width - 4 * 30, 20));
    if (width == 400)
      EXPECT_GT(ink, 20);
    else
      EXPECT_EQ(CountOther(h.Picture(), ColorToRGB(p.Color()), Rect(1, 1, 30, 20)), 0); // 150 - 4 * 30 leaves less than the 40 pixels the strip starts at
  }
}

namespace {

QImage DrawNoisy(int style, bool thin, int penWidth = 1) {
  PlotHost h(1000, 600);
  SPlot1D &p = *h.plot;
  p.ShowGrid = gpNone;
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> x(100000), y(100000);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = double(i) * 1e-3;
    y[i] = std::sin(double(i) * 1e-4) + 0.3 * noise(rng);
  }
  OwnedTrace t(x, y, clBlue);
  t.trace.style = style;
  t.trace.penWidth = penWidth;
  t.trace.symbolSize = 4;
  p.SetThinning(thin);
  p.SetData(t.trace, -1);
  p.DrawAll(true);
  return h.Picture();
}

} // namespace

TEST(PlotDraw, ThinnedLongTracesArePixelIdentical) {
  for (int style : {2, 1, 3}) {
    SCOPED_TRACE(style);
    const QImage thin = DrawNoisy(style, true), full = DrawNoisy(style, false);
    ASSERT_EQ(thin.size(), full.size());
    long differ = 0;
    for (int y = 0; y < thin.height(); ++y)
      for (int x = 0; x < thin.width(); ++x)
        differ += thin.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(CountColor(thin, clBlue, Rect(0, 0, 1000, 600)), 10000);
  }
}

TEST(PlotDraw, NonFiniteAndFarValuesDrawSafely) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  PlotHost h(400, 300);
  SPlot1D &p = *h.plot;
  p.ShowGrid = gpNone;
  OwnedTrace t({0, 1, 2, 3, 4, 5, 6}, {0, 1, nan, 2, inf, 1e300, 3}, clRed);
  t.trace.style = 3;
  p.SetData(t.trace, -1);
  EXPECT_TRUE(p.GetData(0).visible);
  EXPECT_DOUBLE_EQ(p.GetData(0).dataBox.yTo, 1e300);
  p.SetScreenBoundBox(SFloatRect{0, 6, 0, 3});
  EXPECT_GT(CountColor(h.Picture(), clRed, Rect(0, 15, 400, 300)), 50);
  // A line from (0, 0) to (1, 1) seen through a window of 1e-12: it still crosses the middle.
  OwnedTrace d({0, 1}, {0, 1}, kGreen);
  p.DeleteAllDataset();
  p.SetData(d.trace, -1);
  p.SetScreenBoundBox(SFloatRect{0.5 - 1e-12, 0.5 + 1e-12, 0.5 - 1e-12, 0.5 + 1e-12});
  const QImage img = h.Picture();
  EXPECT_GT(CountColor(img, kGreen, Rect(195, 145, 205, 155)), 0);
  EXPECT_GT(CountColor(img, kGreen, Rect(0, 16, 400, 300)), 250); // corner to corner
  // Markers at far or non-finite places.
  SMarkerDescriptor m;
  m.shown = true;
  m.x = 1e300;
  p.SetMarker(m, -1, true);
  m.orientation = 0;
  m.y = nan;
  m.byIndex = 1;
  p.SetMarker(m, -1, true);
}

TEST(PlotDraw, Screenshots) {
  struct Scene {
    const char *name;
    int w, h;
    std::function<void(SPlot1D &, std::vector<std::unique_ptr<OwnedTrace>> &)> build;
  };
  const Scene scenes[] = {
      {"plot-two-traces", 500, 300,
       [](SPlot1D &p, std::vector<std::unique_ptr<OwnedTrace>> &keep) {
         std::vector<double> x, a, b;
         for (int i = 0; i < 200; ++i) {
           x.push_back(i * 0.05);
           a.push_back(std::sin(i * 0.05) * 0.003);
           b.push_back(std::cos(i * 0.05) * 0.002);
         }
         keep.push_back(std::make_unique<OwnedTrace>(x, a, clRed));
         keep.push_back(std::make_unique<OwnedTrace>(x, b, clBlue));
         keep[0]->trace.xUnit = "s";
         keep[0]->trace.yUnit = "V";
         keep[1]->trace.style = 3;
         keep[1]->trace.symbolSize = 4;
         p.Title = "Two traces";
         p.SetData(keep[0]->trace, -1);
         p.SetData(keep[1]->trace, -1);
       }},
      {"plot-active-marker", 450, 300,
       [](SPlot1D &p, std::vector<std::unique_ptr<OwnedTrace>> &keep) {
         keep.push_back(std::make_unique<OwnedTrace>(std::vector<double>{0, 1, 2, 3, 4}, std::vector<double>{1, 3, 2, 5, 4}, 0x008000));
         keep.push_back(std::make_unique<OwnedTrace>(std::vector<double>{0, 4}, std::vector<double>{10, 30}, 0x800080));
         p.SetCommonScale(false);
         p.SetData(keep[0]->trace, -1);
         p.SetData(keep[1]->trace, -1);
         p.SetActiveDataset(1);
         SMarkerDescriptor m;
         m.shown = true;
         m.x = 2;
         m.color = clRed;
         m.width = 2;
         p.SetMarker(m, -1, false);
       }},
  };
  for (const Scene &s : scenes) {
    SCOPED_TRACE(s.name);
    PlotHost h(s.w, s.h);
    std::vector<std::unique_ptr<OwnedTrace>> keep;
    s.build(*h.plot, keep);
    h.plot->DrawAll(true);
    const QImage shot = h.W()->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(s.w, s.h));
    EXPECT_TRUE(MatchesReference(shot, s.name));
  }
}
