// The plot on a high-density screen: its overlay holds two device pixels per pixel, so lines and
// text are drawn at the screen's density instead of being stretched. Runs in its own CTest entry
// with QT_SCALE_FACTOR=2 (skipped in the plain run).
#include "PlotFixture.h"
#include "PlotPictures.h"

#include <QGuiApplication>

#include <cmath>

TEST(PlotHighDpi, DrawnAtTheScreensDensity) {
  if (qApp->devicePixelRatio() < 2)
    GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
  PlotHost h(300, 200);
  std::vector<double> x, y;
  for (int i = 0; i < 120; ++i) {
    x.push_back(i * 0.1);
    y.push_back(std::sin(i * 0.1));
  }
  OwnedTrace t(x, y, clRed);
  t.trace.xUnit = "s";
  t.trace.yUnit = "V";
  h.plot->Title = "Scale 2";
  h.plot->SetData(t.trace, -1);
  h.plot->DrawAll(true);
  EXPECT_EQ(h.plot->Overlay()->Width(), 300);
  EXPECT_EQ(h.plot->Overlay()->Image().size(), QSize(600, 400));
  const QImage shot = h.W()->grab().toImage();
  EXPECT_EQ(shot.size(), QSize(600, 400));
  EXPECT_TRUE(MatchesReference(shot, "plot-scale2"));
}
