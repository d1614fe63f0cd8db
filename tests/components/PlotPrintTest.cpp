// Printing the plot: onto a bitmap for the geometry, to PDF through the layer's printer for
// the page; and the options record.
#include "PlotFixture.h"
#include "PlotPictures.h"
#include "platform/vcl/Printers.h"
#include "platform/win/Windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

std::string Shell(const std::string &cmd) {
  std::string out;
  if (FILE *f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      out.append(buf, n);
    pclose(f);
  }
  return out;
}

struct PrintPlot : PlotHost {
  OwnedTrace t{{0, 2, 4, 6, 8, 10}, {-0.5, 0.5, -0.2, 0.8, 0.1, -0.9}, clRed};
  PrintPlot() : PlotHost(450, 300) {
    t.trace.xUnit = "s";
    t.trace.yUnit = "V";
    t.trace.name = "signal";
    plot->LabelX = "Time";
    plot->SetData(t.trace, -1);
    plot->SetScreenBoundBox(SFloatRect{0, 10, -1, 1});
  }
};

// Prints onto a 600 x 400 bitmap filling it.
QImage PrintToBitmap(SPlot1D &plot, SPrintOptions &o) {
  TBitmap page;
  page.SetSize(600, 400);
  o.printRect = Rect(0, 0, 600, 400);
  plot.Print(page.Canvas(), o);
  return page.Image().copy();
}

} // namespace

TEST(PlotPrint, PdfPageTextAndPicture) {
  PrintPlot p;
  const std::string dir = GetPrivateTempFolder();
  const std::string pdf = dir + "/plot.pdf";
  TPrinter printer;
  printer.FileName = pdf;
  ASSERT_TRUE(printer.BeginDoc());
  SPrintOptions o;
  const int W = printer.PageWidth(), H = printer.PageHeight();
  o.printRect = Rect(W / 20, H / 20, W - W / 20, H / 2);
  p.plot->Print(printer.Canvas(), o);
  printer.EndDoc();
  EXPECT_FALSE(o.labelFontName.empty()); // empty names take the canvas's font
  EXPECT_EQ(o.labelFontName, o.titleFontName);

  const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
  EXPECT_NE(text.find("Time [ s]"), std::string::npos) << text;
  EXPECT_NE(text.find("signal"), std::string::npos) << text;
  for (const char *tick : {"2", "4", "8", "-0.8", "0.4"})
    EXPECT_NE(text.find(tick), std::string::npos) << tick;
  Shell("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + dir + "/page'");
  const QImage page(QString::fromStdString(dir + "/page.png"));
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(MatchesReference(page, "print-page"));
}

TEST(PlotPrint, LongNamesAreShortenedAndNoRoomPrintsNone) {
  PrintPlot p;
  p.t.trace.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  p.plot->SetData(p.t.trace, 0);
  const std::string dir = GetPrivateTempFolder();
  for (int room : {1, 0}) {
    SCOPED_TRACE(room);
    const std::string pdf = dir + "/names.pdf";
    TPrinter printer;
    printer.FileName = pdf;
    ASSERT_TRUE(printer.BeginDoc());
    SPrintOptions o;
    o.printRect = Rect(100, 100, 2000, 1500);
    TCanvas &c = *printer.Canvas();
    c.Font.Size = o.namesFontSize;
    const int nw = c.TextWidth(p.t.trace.name);
    // A column 30 % narrower than the name, or none at all.
    o.headerWidth = room ? 1900 - static_cast<int>(nw / 1.3) : 1900 + 50;
    const int column = 1900 - o.headerWidth;
    p.plot->Print(&c, o);
    printer.EndDoc();
    const std::string text = Shell("pdftotext '" + pdf + "' -");
    if (room) {
      const size_t e = static_cast<size_t>(std::floor((double(nw) / column - 1) * 30));
      ASSERT_GE(e, 1u);
      const std::string want = "ABCDE..." + p.t.trace.name.substr(std::min<size_t>(e + 7, 30));
      EXPECT_NE(text.find(want), std::string::npos) << want << " in " << text;
    } else {
      EXPECT_EQ(text.find("ABCDE"), std::string::npos) << text;
      EXPECT_NE(text.find("Time"), std::string::npos);
    }
  }
}

TEST(PlotPrint, SegmentsLeavingTheAreaAreCut) {
  PrintPlot p;
  // Horizontal out through the right side (dy = 0), up through the top, and a vertical one up.
  OwnedTrace side({3, 5, 15, 16}, {0.2, 0, 0, 0.5}, 0x00A000), top({2, 3}, {0, 5}, clBlue),
      up({7, 8, 8}, {-0.5, 0, 3}, 0x808000);
  p.plot->SetData(side.trace, -1);
  p.plot->SetData(top.trace, -1);
  p.plot->SetData(up.trace, -1);
  p.plot->SetScreenBoundBox(SFloatRect{0, 10, -1, 1});
  SPrintOptions o;
  const QImage img = PrintToBitmap(*p.plot, o);
  // Find the plot area from the frame: the rightmost frame column on the middle row.
  const int mid = 200;
  int right = 599;
  while (right > 0 && (img.pixel(right, mid) & 0xFFFFFF) != 0)
    --right;
  EXPECT_GT(right, 300);
  // The line from 3 to 5 prints; the horizontal one leaving through the side ends at 5.
  const int mid5 = 300;
  EXPECT_GT(CountColor(img, 0x00A000, Rect(0, 0, mid5, 400)), 30);
  EXPECT_EQ(CountColor(img, 0x00A000, Rect(mid5 + 30, 0, 600, 400)), 0);
  int topBlue = 400;
  for (int y = 0; y < 400; ++y)
    if (CountColor(img, clBlue, Rect(0, y, 600, y + 1)) > 0) {
      topBlue = y;
      break;
    }
  int topOlive = 400;
  for (int y = 0; y < 400; ++y)
    if (CountColor(img, 0x808000, Rect(0, y, 600, y + 1)) > 0) {
      topOlive = y;
      break;
    }
  // Both end on the top edge of the area (below the trace names); the sloped one where its
  // truncated crossing lies, a little lower for a steep line.
  int frameTop = 0;
  while (frameTop < 399 && (img.pixel(590, frameTop) & 0xFFFFFF) != 0)
    ++frameTop;
  EXPECT_GT(frameTop, 20);
  EXPECT_NEAR(topOlive, frameTop, 4);
  EXPECT_GE(topBlue, frameTop - 4);
  EXPECT_LT(topBlue, frameTop + 15);
}

TEST(PlotPrint, TickLengths) {
  PrintPlot p;
  struct Case {
    double length;
    bool across; // dotted lines through the area
    bool marks;  // short marks at the bottom edge
  };
  const Case cases[] = {{-0.01, true, false}, {0, false, false}, {0.01, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    SPrintOptions o;
    o.xTickLength = c.length;
    o.yTickLength = 0;
    o.frameColor = 0x400040;
    const QImage img = PrintToBitmap(*p.plot, o);
    // The frame: top and bottom on a column clear of labels, left where a column is solid.
    int left = 0, top = 0, bottom = 399;
    while (top < 399 && (img.pixel(590, top) & 0xFFFFFF) != 0x400040)
      ++top;
    while (bottom > 0 && (img.pixel(590, bottom) & 0xFFFFFF) != 0x400040)
      --bottom;
    while (left < 599 && CountColor(img, 0x400040, Rect(left, top, left + 1, bottom)) < (bottom - top) * 8 / 10)
      ++left;
    ASSERT_LT(left, 300);
    ASSERT_LT(top + 40, bottom);
    // Tick 1 (x = 1 s of 0 .. 10) lies a tenth into the area.
    const int x1 = left + (599 - left) / 10;
    int inside = 0, near = 0;
    for (int x = x1 - 3; x <= x1 + 3; ++x) {
      inside = std::max(inside, CountColor(img, 0x400040, Rect(x, top + 12, x + 1, bottom - 12)));
      near = std::max(near, CountColor(img, 0x400040, Rect(x, bottom - 8, x + 1, bottom - 2)));
    }
    EXPECT_EQ(inside > 20, c.across) << inside;
    EXPECT_EQ(near > 0, c.marks || c.across) << near;
    EXPECT_EQ(inside, c.across ? inside : 0);
  }
  // Labels print whatever the tick length.
}

TEST(PlotPrint, HostileOptionsAndDataPrint) {
  PrintPlot p;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  OwnedTrace wild({0, 1e300, 2, nan, 4}, {1e300, -1e300, nan, 0.5, std::numeric_limits<double>::infinity()}, clBlue);
  wild.trace.style = 3;
  p.plot->SetData(wild.trace, -1);
  p.plot->SetScreenBoundBox(SFloatRect{0, 10, -1, 1});
  SPrintOptions o;
  o.xLabelGap = nan;
  o.yLabelGap = 1e300;
  o.xTickLength = 1e300;
  o.yTickLength = -1e300;
  o.headerWidth = -5;
  const QImage img = PrintToBitmap(*p.plot, o);
  EXPECT_EQ(img.width(), 600);
}

TEST(PlotPrint, OptionsCopyEveryField) {
  SPlot1D a(nullptr), b(nullptr);
  SPlot1DPars in;
  in.backgroundColor = 0x010203;
  in.gridColor = 0x040506;
  in.zeroGridColor = 0x070809;
  in.labelColor = 0x0A0B0C;
  in.hintColor = 0x0D0E0F;
  in.hintPrecX = 3;
  in.hintPrecY = 4;
  in.showGrid = gpX;
  in.showLabel = gpY;
  in.showGridZero = gpBoth;
  in.autoScaleMargin = 0.25;
  in.scalePermission = 5;
  in.unitScaleSize = 600;
  a.SetOptions(in);
  SPlot1DPars mid;
  a.GetOptions(mid);
  b.SetOptions(mid);
  SPlot1DPars out;
  b.GetOptions(out);
  EXPECT_EQ(out.backgroundColor, in.backgroundColor);
  EXPECT_EQ(out.gridColor, in.gridColor);
  EXPECT_EQ(out.zeroGridColor, in.zeroGridColor);
  EXPECT_EQ(out.labelColor, in.labelColor);
  EXPECT_EQ(out.hintColor, in.hintColor);
  EXPECT_EQ(out.hintPrecX, in.hintPrecX);
  EXPECT_EQ(out.hintPrecY, in.hintPrecY);
  EXPECT_EQ(out.showGrid, in.showGrid);
  EXPECT_EQ(out.showLabel, in.showLabel);
  EXPECT_EQ(out.showGridZero, in.showGridZero);
  EXPECT_EQ(out.autoScaleMargin, in.autoScaleMargin);
  EXPECT_EQ(out.scalePermission, in.scalePermission);
  EXPECT_EQ(out.unitScaleSize, in.unitScaleSize);
  EXPECT_EQ(b.GetGridPen()->Color, 0x040506);
}
