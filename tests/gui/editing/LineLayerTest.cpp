// The line layer shows exactly what the canvas draws when the same lines go to it one by one:
// the same pixels for each pen, the last line over a pixel winning, shapes that go through the
// painter kept in their place in the order, and nothing left over from the paint before.
#include "gui/editing/LineLayer.h"

#include "platform/vcl/QtBridge.h"

#include <QImage>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr TColor kYellow = 0x00FFFF, kAqua = 0xFFFF00;

struct SStroke {
  enum Kind { kLine, kEllipse, kPolyline } kind = kLine;
  TColor color = kYellow;
  int width = 1;
  std::vector<TPoint> p; // line: two ends; ellipse: top-left and bottom-right
};

// The background the lines go over: grey with a white dotted grid line, as the diagram has.
void Background(TCanvas &c, int w, int h) {
  c.Brush = TBrush{0x404040, bsSolid};
  c.FillRect(TRect{0, 0, w, h});
  c.Pen = TPen{clWhite, 1, psDot, pmCopy};
  c.MoveTo(0, h / 2);
  c.LineTo(w, h / 2);
}

// Each stroke straight onto the canvas, in order.
QImage OnCanvas(const std::vector<SStroke> &strokes, int w, int h, double ratio = 1) {
  TBitmap b;
  b.SetDevicePixelRatio(ratio);
  b.SetSize(w, h);
  TCanvas &c = *b.Canvas();
  Background(c, w, h);
  for (const SStroke &s : strokes) {
    c.Pen = TPen{s.color, s.width, psSolid, pmCopy};
    c.Brush.Style = bsClear;
    if (s.kind == SStroke::kLine) {
      c.MoveTo(s.p[0].x, s.p[0].y);
      c.LineTo(s.p[1].x, s.p[1].y);
    } else if (s.kind == SStroke::kEllipse) {
      c.Ellipse(s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y);
    } else {
      c.Polyline(s.p);
    }
  }
  return b.Image().copy();
}

void Paint(SLineLayer &layer, const std::vector<SStroke> &strokes, TCanvas &c, int w, int h, double ratio) {
  Background(c, w, h);
  layer.Begin(w, h, ratio);
  for (const SStroke &s : strokes) {
    if (s.kind == SStroke::kLine)
      layer.Line(s.color, s.width, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y);
    else if (s.kind == SStroke::kEllipse)
      layer.Ellipse(s.color, s.width, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y);
    else
      layer.Polyline(s.color, s.width, s.p);
  }
  layer.DrawOn(c);
}

QImage OnLayer(SLineLayer &layer, const std::vector<SStroke> &strokes, int w, int h, double ratio = 1) {
  TBitmap b;
  b.SetDevicePixelRatio(ratio);
  b.SetSize(w, h);
  Paint(layer, strokes, *b.Canvas(), w, h, ratio);
  return b.Image().copy();
}

::testing::AssertionResult SamePixels(const QImage &want, const QImage &got) {
  if (want.size() != got.size())
    return ::testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x)
      if ((want.pixel(x, y) & 0xFFFFFF) != (got.pixel(x, y) & 0xFFFFFF))
        return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << ")";
  return ::testing::AssertionSuccess();
}

SStroke L(TColor color, int width, int x0, int y0, int x1, int y1) {
  return {SStroke::kLine, color, width, {{x0, y0}, {x1, y1}}};
}

std::vector<SStroke> Random(unsigned seed, int count, bool shapes) {
  std::mt19937 rng(seed);
  const TColor colors[] = {kYellow, kAqua, clRed, clBlue};
  std::vector<SStroke> out;
  for (int i = 0; i < count; ++i) {
    const TColor color = colors[rng() % 4];
    const int width = 1 + static_cast<int>(rng() % 2);
    const int x0 = static_cast<int>(rng() % 80) - 10, y0 = static_cast<int>(rng() % 60) - 10;
    const int len = static_cast<int>(rng() % 30) - 15;
    const unsigned kind = rng() % (shapes ? 8 : 2);
    if (kind == 0)
      out.push_back(L(color, width, x0, y0, x0 + len, y0));
    else if (kind == 1)
      out.push_back(L(color, width, x0, y0, x0, y0 + len));
    else if (kind == 2)
      out.push_back(L(color, width, x0, y0, x0 + len, y0 + len / 2)); // slanted
    else if (kind == 3)
      out.push_back({SStroke::kEllipse, color, 1, {{x0, y0}, {x0 + 7, y0 + 7}}});
    else if (kind == 4)
      out.push_back({SStroke::kPolyline, color, 1, {{x0 - 3, y0 + 5}, {x0, y0}, {x0 + 4, y0 + 5}}});
    else
      out.push_back(L(color, width, x0, y0, x0 + len, y0));
  }
  return out;
}

} // namespace

TEST(LineLayer, DrawsWhatTheCanvasDraws) {
  constexpr int big = 1 << 24; // the farthest a time maps to
  const struct Case {
    std::string what;
    std::vector<SStroke> strokes;
  } cases[] = {
      {"each pen, both ways, and single points",
       {L(kYellow, 1, 5, 5, 20, 5), L(kYellow, 1, 20, 8, 5, 8), L(kYellow, 2, 5, 12, 20, 12), L(kYellow, 2, 20, 16, 5, 16),
        L(kAqua, 1, 30, 5, 30, 20), L(kAqua, 2, 34, 20, 34, 5), L(clRed, 1, 40, 5, 40, 5), L(clRed, 2, 44, 5, 44, 5)}},
      {"a level, a clashing edge and the next level meeting in one column",
       {L(kYellow, 2, 5, 30, 20, 30), L(kAqua, 1, 20, 30, 20, 20), L(kYellow, 2, 20, 20, 20, 20), L(kAqua, 1, 20, 20, 20, 30),
        L(kYellow, 2, 20, 30, 40, 30), L(clRed, 2, 21, 20, 21, 30)}},
      {"partly and far outside the box",
       {L(kYellow, 2, -5, 3, 10, 3), L(kYellow, 2, 50, 0, 80, 0), L(kAqua, 1, 10, -big, 10, 50), L(kYellow, 2, 30, 39, big, 39),
        L(kYellow, 2, -big, 25, big, 25), L(clBlue, 1, -5, -5, -1, -1), L(clBlue, 2, 70, 10, 90, 10)}},
      {"shapes and slanted lines keep their place in the order",
       {L(kYellow, 2, 5, 20, 50, 20), {SStroke::kEllipse, kAqua, 1, {{10, 14}, {17, 21}}}, L(kYellow, 2, 12, 17, 30, 17),
        {SStroke::kPolyline, clRed, 1, {{20, 25}, {23, 20}, {27, 25}}}, L(kYellow, 1, 18, 18, 30, 30), L(clBlue, 1, 23, 10, 23, 30)}},
  };
  SLineLayer layer;
  for (const Case &c : cases)
    EXPECT_TRUE(SamePixels(OnCanvas(c.strokes, 60, 40), OnLayer(layer, c.strokes, 60, 40))) << c.what;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const auto strokes = Random(seed, 150, seed % 2 == 0);
    EXPECT_TRUE(SamePixels(OnCanvas(strokes, 60, 40), OnLayer(layer, strokes, 60, 40))) << "seed " << seed;
  }
}

TEST(LineLayer, AHighDensityScreenAndTheNextPaint) {
  const auto strokes = Random(7, 120, true);
  SLineLayer layer;
  EXPECT_TRUE(SamePixels(OnCanvas(strokes, 60, 40, 2), OnLayer(layer, strokes, 60, 40, 2)));

  // The layer is kept between paints: the second shows only its own lines.
  TBitmap b;
  b.SetSize(60, 40);
  Paint(layer, Random(3, 200, true), *b.Canvas(), 60, 40, 1);
  const std::vector<SStroke> few = {L(kAqua, 2, 10, 10, 30, 10)};
  Paint(layer, few, *b.Canvas(), 60, 40, 1);
  EXPECT_TRUE(SamePixels(OnCanvas(few, 60, 40), b.Image()));
  Paint(layer, {}, *b.Canvas(), 60, 40, 1);
  EXPECT_TRUE(SamePixels(OnCanvas({}, 60, 40), b.Image()));
}
