// Pictures of the live views as a new user sees them, against references in
// tests/gui/views/data/: a view port with two live traces and the progress marker, a slice
// through a three-dimensional stream, the scope with its window markers and baseline windows,
// and the scope's spectrum with the magnitude trace.
#include "FrameViewFixture.h"
#include "ScopeFixture.h"

#include "tests/support/MatchesReference.h"

#include <QPixmap>

#include <cmath>

using scopetest::Scope;
using viewtest::FrameView;
using viewtest::SLocalExperiment;

namespace {

constexpr const char *kPictures = "tests/gui/views/data";

QImage Picture(TControl *c) {
  QApplication::processEvents();
  return c->Widget()->grab().toImage();
}

std::vector<double> Echo(std::size_t n, double shift, double width) {
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = (double(i) - shift) / width;
    y[i] = std::exp(-t * t) * std::cos(0.8 * t);
  }
  return y;
}

} // namespace

TEST_F(FrameView, PictureOfTwoLiveTracesWithTheProgressMarker) {
  host->Host()->SetBounds(0, 0, 640, 400);
  SLocalExperiment e;
  e.Add("Echo", {400});
  e.Add("Quadrature", {400});
  frame->SetTraceSource("echo", &e.streams, 0, true);
  frame->SetViewMode(TFrameView::vmRun, &e.streams);
  ASSERT_EQ(frame->TraceCount(), 2);
  SCompressionParameters p(ptfExtraValue | ptfFirstText | ptfSecondText);
  p.FirstText = "ns";
  p.SecondText = "V";
  p.ExtraValue = 260;
  for (int i = 0; i < 2; ++i)
    livefeed::Feed(*frame, livefeed::Update(i, frame->Trace(i).Slot.Sequence, 16, livefeed::Ramp(400, 0, 2),
                                            Echo(400, 150 + 20 * i, 40 + 10 * i), p));
  frame->RedrawIfRequired();
  EXPECT_TRUE(MatchesReference(Picture(frame.get()), "view-live-traces", kPictures));
}

TEST_F(FrameView, PictureOfASliceThroughThreeDimensions) {
  host->Host()->SetBounds(0, 0, 640, 400);
  SLocalExperiment e;
  e.Add("Signal", {60, 12, 4});
  frame->SetTraceSource("map", &e.streams, 0, false);
  frame->SetAxes(0, 5, 2, 0);
  frame->RedrawIfRequired();
  EXPECT_TRUE(MatchesReference(Picture(frame.get()), "view-slice-3d", kPictures));
}

TEST_F(Scope, PictureWithMarkersAndBaselineWindows) {
  host->Host()->SetBounds(0, 0, 800, 420);
  Connect({"Re", "Im"});
  scope->actBL->Execute();
  scope->SetBaselineMode(0);
  scope->SetBoxcarStart(120);
  scope->SetBoxcarWidth(80);
  scope->SetBaseline1Start(20);
  scope->SetBaseline1Width(40);
  scope->SetBaseline2Start(330);
  scope->SetBaseline2Width(50);
  SCompressionParameters limits(ptfFurtherValues);
  limits.FurtherValues[0] = -1.2;
  limits.FurtherValues[1] = 1.2;
  Feed(scopetest::Trace(40, Echo(400, 160, 40), 0, 1e-9, limits));
  Feed(scopetest::Trace(41, Echo(400, 170, 50), 0, 1e-9, limits));
  scope->RedrawIfRequired();
  EXPECT_TRUE(MatchesReference(Picture(scope.get()), "scope-markers", kPictures));
}

TEST_F(Scope, PictureOfTheSpectrumWithMagnitude) {
  host->Host()->SetBounds(0, 0, 800, 420);
  Connect({"Re", "Im"});
  scope->actFFT->Execute();
  scope->FFTStageClick(scope->btnFFTOn);
  scope->actAbs->Execute();
  std::vector<double> re(512), im(512);
  for (int i = 0; i < 512; ++i) {
    re[size_t(i)] = std::cos(0.5 * i) * std::exp(-i / 80.0);
    im[size_t(i)] = std::sin(0.5 * i) * std::exp(-i / 80.0);
  }
  Feed(scopetest::Trace(40, re));
  Feed(scopetest::Trace(41, im));
  scope->RedrawIfRequired();
  EXPECT_TRUE(MatchesReference(Picture(scope.get()), "scope-fft-abs", kPictures));
}
