// Pixel helpers for the plot's pictures: text drawn where expected and colour counts; the
// comparison with references is tests/support/MatchesReference.h.
#pragma once
#include "platform/vcl/Graphics.h"
#include "platform/vcl/QtBridge.h"
#include "tests/support/MatchesReference.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Counts pixels of one colour inside a rectangle.
inline int CountColor(const QImage &img, TColor c, TRect r) {
  const QRgb want = ToQColor(c).rgb();
  int n = 0;
  for (int y = std::max(0, r.Top); y < std::min(img.height(), r.Bottom); ++y)
    for (int x = std::max(0, r.Left); x < std::min(img.width(), r.Right); ++x)
      n += (img.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
  return n;
}

// Counts pixels of any other colour inside a rectangle (text is smoothed: its colour varies).
inline int CountOther(const QImage &img, TColor background, TRect r) {
  return (std::min(img.height(), r.Bottom) - std::max(0, r.Top)) * (std::min(img.width(), r.Right) - std::max(0, r.Left)) -
         CountColor(img, background, r);
}

// The text drawn with its top-left corner at (x, y) in that font: the text's own pixels of a
// reference rendering match the picture (at most `slack` differ).
inline ::testing::AssertionResult TextAt(const QImage &img, const TFont &font, int x, int y, const std::string &text,
                                         TColor background, int slack = 0) {
  TBitmap ref;
  ref.SetSize(img.width(), img.height());
  TCanvas &c = *ref.Canvas();
  c.Brush = TBrush{background, bsSolid};
  c.FillRect(Rect(0, 0, img.width(), img.height()));
  c.Font = font;
  c.Brush.Style = bsClear;
  c.TextOut(x, y, text);
  const int w = c.TextWidth(text), h = c.TextHeight(text);
  const QImage &r = ref.Image();
  const QRgb bg = ToQColor(background).rgb() & 0xFFFFFF;
  int ink = 0, off = 0;
  for (int yy = std::max(0, y); yy < std::min(img.height(), y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(img.width(), x + w); ++xx) {
      const QRgb want = r.pixel(xx, yy) & 0xFFFFFF;
      if (want == bg)
        continue;
      ++ink;
      off += (img.pixel(xx, yy) & 0xFFFFFF) != want;
    }
  if (ink == 0)
    return ::testing::AssertionFailure() << "\"" << text << "\" has no pixels";
  if (off > slack)
    return ::testing::AssertionFailure() << "\"" << text << "\" at (" << x << ", " << y << "): " << off << " of " << ink
                                         << " pixels differ";
  return ::testing::AssertionSuccess();
}
