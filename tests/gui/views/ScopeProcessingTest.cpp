// The scope's processing against numpy: each case is run through the frame as traces arrive,
// and tests/interop/scope_check.py recomputes the result from the formulas; a Gaussian written
// by tests/interop/write_plottrace.py is measured with each smoothing choice.
#include "ScopeFixture.h"

#include "components/SpinEdit.h"
#include "core/ValueWithUnit.h"
#include "tests/core/Interop.h"
#include "tests/core/TempDir.h"

#include <cmath>
#include <fstream>
#include <sstream>

using namespace scopetest;

namespace {

struct SProcessingCase {
  const char *what;
  int stage, channels, zeroFill; // zero-fill combo index: x1 0, x2 1, x4 2, x8 3, x16 4
  double phaseDegrees;
  int window, tail, unit;
  double width;
  int first;
};

const SProcessingCase kCases[] = {
    {"data, one channel", 1, 1, 1, 0, 0, 3, 0, 1.0, 0},
    {"data, two channels, phase 30", 1, 2, 1, 30, 0, 3, 0, 1.0, 0},
    {"data, Hamming, AVG tail", 1, 2, 1, 0, 1, 0, 0, 0.7, 10},
    {"spectrum, one channel, x1", 2, 1, 0, 0, 0, 3, 0, 1.0, 0},
    {"spectrum, two channels, x2", 2, 2, 1, 0, 0, 3, 0, 1.0, 0},
    {"spectrum, x16", 2, 2, 4, 0, 0, 1, 0, 1.0, 0},
    {"phase 0.5 is not applied", 2, 2, 1, 0.5, 0, 2, 0, 1.0, 0},
    {"phase 1 is applied", 2, 2, 1, 1, 0, 4, 0, 1.0, 0},
    {"phase 30, Hamming, in G", 2, 2, 1, 30, 1, 3, 1, 0.8, 5},
    {"spectrum in T, 5 % tail", 2, 1, 2, 0, 1, 1, 2, 1.0, 0},
    {"no tail baseline", 2, 2, 1, 0, 0, 4, 0, 0.5, 0},
};

} // namespace

TEST_F(Scope, ProcessingMatchesNumpy) {
  TempDir dir;
  std::string files;
  const int n = 200;
  for (std::size_t c = 0; c < std::size(kCases); ++c) {
    const SProcessingCase &k = kCases[c];
    TearDown();
    SetUp();
    Connect({"Re", "Im"});
    if (k.channels == 1) {
      scope->ComboChannel2->SetItemIndex(0);
      scope->ComboChannelChange(scope->ComboChannel2);
    }
    scope->FFTStageClick(k.stage == 2 ? scope->btnFFTOn : scope->btnFFTData);
    scope->cbZeroFill->SetItemIndex(k.zeroFill);
    scope->EditFFTPhase->SetValue(k.phaseDegrees);
    scope->EditFFTPhase0ValueModified(scope->EditFFTPhase);
    // The edit takes whole degrees; a fraction is set directly.
    if (k.phaseDegrees != std::trunc(k.phaseDegrees))
      scope->Phase = k.phaseDegrees * M_PI / 180;
    scope->ComboFFTWindow->SetItemIndex(k.window);
    scope->ComboFFTWindowChange(scope->ComboFFTWindow);
    scope->cbFFTbl->SetItemIndex(k.tail);
    scope->cbFFTblChange(scope->cbFFTbl);
    scope->cbFFTUnit->SetItemIndex(k.unit);
    scope->cbFFTUnitChange(scope->cbFFTUnit);
    scope->ApodizationWidth = k.width;
    scope->ApodizationFirst = k.first;
    std::vector<double> x(n), a(n), b(n);
    for (int i = 0; i < n; ++i) {
      x[size_t(i)] = 1e-8 * i;
      a[size_t(i)] = 0.3 + std::cos(0.4 * i + 0.2) * std::exp(-i / 60.0);
      b[size_t(i)] = -0.1 + std::sin(0.4 * i + 0.2) * std::exp(-i / 60.0);
    }
    ASSERT_TRUE(Feed(livefeed::Update(40, 0, 1, x, a)));
    if (k.channels == 2) {
      ASSERT_TRUE(Feed(livefeed::Update(41, 0, 1, x, b)));
    }
    scope->RedrawIfRequired();
    const SPlotTrace &t0 = scope->Plot()->GetData(0);
    ASSERT_EQ(t0.count, uint32_t(n)) << k.what;
    const std::string file = dir.File("case" + std::to_string(c));
    std::ofstream out(file, std::ios::binary);
    const double head[10] = {double(k.stage), double(k.channels), double(1 << k.zeroFill), k.phaseDegrees * M_PI / 180,
                             double(k.window), double(k.tail), double(k.unit), k.width, double(k.first), double(n)};
    out.write(reinterpret_cast<const char *>(head), sizeof head);
    for (const std::vector<double> *v : {&x, &a, &b})
      out.write(reinterpret_cast<const char *>(v->data()), std::streamsize(n * sizeof(double)));
    out.write(reinterpret_cast<const char *>(t0.x), std::streamsize(n * sizeof(double)));
    out.write(reinterpret_cast<const char *>(t0.y), std::streamsize(n * sizeof(double)));
    std::vector<double> y1(n, 0.0);
    if (k.channels == 2)
      std::copy(scope->Plot()->GetData(1).y, scope->Plot()->GetData(1).y + n, y1.begin());
    out.write(reinterpret_cast<const char *>(y1.data()), std::streamsize(n * sizeof(double)));
    files += " " + file;
  }
  std::istringstream report(RunInteropScript("scope_check.py", files, dir));
  for (const SProcessingCase &k : kCases) {
    double ex = 1, e0 = 1, e1 = 1;
    ASSERT_TRUE(report >> ex >> e0 >> e1) << k.what;
    EXPECT_LE(ex, 1e-9) << k.what;
    EXPECT_LE(e0, 1e-9) << k.what;
    EXPECT_LE(e1, 1e-9) << k.what;
  }
}

TEST_F(Scope, MeasuresAGaussianWithEachSmoothing) {
  TempDir dir;
  const double centre = 20.03, sigma = 1.5, dx = 0.02;
  const std::string file = dir.File("gauss.bin");
  RunInteropScript("write_plottrace.py", "gauss " + file + " 40 2000 " + std::to_string(centre) + " " +
                                             std::to_string(sigma) + " " + std::to_string(dx), dir);
  std::ifstream in(file, std::ios::binary);
  const std::string payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Connect({"Re"});
  scope->actMeasure->Execute();
  for (int smoothing = 0; smoothing < 8; ++smoothing)
    for (int mode : {1, 3}) {
      scope->cbSmooth->SetItemIndex(smoothing);
      scope->rgMeasure->SetItemIndex(mode);
      ASSERT_TRUE(Feed(payload));
      scope->RedrawIfRequired();
      const double x = double(ParseValueWithUnitText(scope->eMeasureX->Text(), "G"));
      EXPECT_LE(std::fabs(x - centre), dx) << smoothing << " " << scope->eMeasureX->Text();
      if (mode == 3) {
        const double width = double(ParseValueWithUnitText(scope->eMeasureY->Text(), "G"));
        EXPECT_NEAR(width, 2.3548 * sigma, 0.02 * 2.3548 * sigma) << smoothing << " " << scope->eMeasureY->Text();
      } else {
        EXPECT_NEAR(double(ParseValueWithUnitText(scope->eMeasureY->Text(), "V")), 1.0, 1e-3);
      }
    }
}
