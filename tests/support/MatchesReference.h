// The comparison of a screenshot with its reference picture, shared by every GUI test binary.
#pragma once
#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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
