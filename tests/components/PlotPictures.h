// Pixel helpers for the plot's pictures: text drawn where expected, colour counts, and the
// comparison of a screenshot with its reference in tests/components/data/.
#pragma once
#include "platform/vcl/Graphics.h"
#include "platform/vcl/QtBridge.h"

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

// At most 0.5 % of the pixels may differ by more than 32 in a channel. A failure (or a missing
// reference) writes the picture and a difference image beside the test binary's working folder;
// CORVANE_UPDATE_PICTURES=1 writes the reference instead. The references are in `folder` of the
// source tree.
inline ::testing::AssertionResult MatchesReference(const QImage &picture, const std::string &name,
                                                   const char *folder = "tests/components/data") {
  const QString ref = QString(CORVANE_SOURCE_DIR "/") + folder + "/" + QString::fromStdString(name) + ".png";
  const QImage got = picture.convertToFormat(QImage::Format_RGB32);
  if (std::getenv("CORVANE_UPDATE_PICTURES")) {
    got.save(ref);
    return ::testing::AssertionSuccess();
  }
  QImage want(ref);
  const QString out = QString::fromStdString(name);
  if (want.isNull()) {
    got.save(out + ".png");
    return ::testing::AssertionFailure() << "no reference " << ref.toStdString() << "; wrote " << name << ".png";
  }
  want = want.convertToFormat(QImage::Format_RGB32);
  if (want.size() != got.size()) {
    got.save(out + ".png");
    return ::testing::AssertionFailure() << name << ": size differs from the reference";
  }
  QImage diff(got.size(), QImage::Format_RGB32);
  diff.fill(Qt::white);
  long bad = 0;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) {
      const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      if (d > 32) {
        ++bad;
        diff.setPixel(x, y, qRgb(255, 0, 0));
      }
    }
  const long total = long(got.width()) * got.height();
  if (bad * 200 > total) {
    got.save(out + ".png");
    diff.save(out + "-diff.png");
    return ::testing::AssertionFailure() << name << ": " << bad << " of " << total << " pixels differ; wrote " << name
                                         << ".png and " << name << "-diff.png";
  }
  return ::testing::AssertionSuccess();
}
