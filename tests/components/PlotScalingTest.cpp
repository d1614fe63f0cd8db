#include "PlotFixture.h"

#include <gtest/gtest.h>

TEST(PlotScaling, Smoke) {
  PlotHost h;
  OwnedTrace t({0, 1, 2}, {0, 1, 4});
  EXPECT_EQ(h.plot->SetData(t.trace, -1), 0);
  h.plot->DrawAll(true);
  EXPECT_FALSE(h.plot->isUpdateRequired());
}

#include <cmath>
TEST(PlotScaling, LookAtIt) {
  PlotHost h(500, 300);
  std::vector<double> x, y, y2;
  for (int i = 0; i < 200; ++i) {
    x.push_back(i * 0.05);
    y.push_back(std::sin(i * 0.05) * 0.003);
    y2.push_back(std::cos(i * 0.05) * 0.002);
  }
  OwnedTrace t(x, y, clRed), u(x, y2, clBlue);
  t.trace.yUnit = "V";
  t.trace.xUnit = "s";
  t.trace.name = "sine";
  u.trace.style = 3;
  u.trace.symbolSize = 4;
  h.plot->Title = "Title";
  h.plot->SetData(t.trace, -1);
  h.plot->SetData(u.trace, -1);
  h.plot->DrawAll(true);
  h.W()->grab().save("/tmp/gui-look.png");
}
