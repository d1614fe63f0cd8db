/*
 * Drives the three synthesis functions over small windows and checks which points they write, what
 * they return and how far they move the position. Many buffers start out as NaN or -7, so a point
 * that was left alone can be told from one that was written. The position goes in by reference and
 * is moved on by the call, so a test sets it again before the next form runs, except where
 * continuing is the point. Reference values come from a Python script run for every shape code in
 * a table; the long, steep and fast pulses are held against the double form or a phase computed on
 * the spot.
 */
#include "ppl/PulseShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// NaN is unequal to itself, so points holding it have to be tested with std::isnan, not with
// EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parameters beyond the sixth are dropped, and slots that p does not reach keep the value the
// struct gives them.
SPulseEventShape Shape(int kind, std::vector<double> p) {
  SPulseEventShape s;
  s.Kind = kind;
  for (size_t k = 0; k < p.size() && k < 6; ++k)
    s.Pars[k] = p[k];
  return s;
}

// Moves the samples into a shared read-only vector, so the double and float calls of a test read
// the same data.
SPatternColumn Column(std::vector<double> v) {
  return std::make_shared<const std::vector<double>>(std::move(v));
}

TEST(PulseShapeWindow, PointCountRoundsToNearest) {
  // With a start of 0 and a step of 1.0, T is the point count before rounding: 10.4 gives 10, 10.5
  // goes up to 11 and 0.49 gives none.
  struct Case {
    double T;
    int points;
  } cases[] = {{10.4, 10}, {10.5, 11}, {0.0, 0}, {0.49, 0}};
  for (const auto &c : cases) {
    std::vector<double> I(64, kNaN), Q(64, kNaN);
    int pos = 0;
    int r = SynthesizePulseShape(I.data(), Q.data(), 64, 0, psSquare, Shape(psSquare, {1, 0}),
                                 0, 1.0, pos, c.T, 0);
    EXPECT_EQ(r, c.points);
    EXPECT_EQ(pos, c.points);
    // The first point past the window must still be NaN; with zero points that is I[0] itself.
    EXPECT_TRUE(std::isnan(I[c.points]));
    std::vector<float> F(64, -7.f);
    pos = 0;
    EXPECT_EQ(SynthesizePulseShapeFloat(F.data(), 64, 0, psSquare, Shape(psSquare, {1}), 0, 1.0,
                                        pos, c.T, 0),
              c.points);
  }
}

// Before the window's start the point count rounds the same way, down at a negative
// fraction below one half.
TEST(PulseShapeWindow, PointCountRoundsToNearestBeforeTheStart) {
  // The results are those of floor(T / dt + 0.5), so a half goes up, towards zero here: -3.5
  // becomes floor(-3.0) = -3, while -3.6 becomes floor(-3.1) = -4. Truncating towards zero would
  // turn -3.6 into -3 and fail.
  struct Case {
    double T, dt;
    int points;
  } cases[] = {{-0.5, 1, 0},  {-0.51, 1, -1},      {-3.5, 1, -3},
               {-3.6, 1, -4}, {-1e6, 1, -1000000}, {-2.5e-9, 1e-9, -2}};
  for (const auto &c : cases) {
    std::vector<float> F(64, -7.f);
    int pos = 0;
    EXPECT_EQ(SynthesizePulseShapeFloat(F.data(), 64, 0, psSquare, Shape(psSquare, {1}), 0, c.dt,
                                        pos, c.T, 0),
              c.points)
        << c.T;
    // The position follows the count below zero as well, so it can end up before the start.
    EXPECT_EQ(pos, c.points) << c.T;
    for (float v : F)
      EXPECT_EQ(v, -7.f) << c.T; // nothing before the start is written
  }
}

TEST(PulseShapeWindow, ContinuesWhereTheLastCallStopped) {
  // Base 5 shifts the window: position p lands in F[5 + p], and the first five floats must keep
  // their -7.
  std::vector<float> F(40, -7.f);
  int pos = 0;
  SPulseEventShape s = Shape(psSquare, {1.0});
  // The code argument decides what is drawn, not s.Kind: psNoPattern writes the idle value 0.25
  // although the shape was built as a square.
  EXPECT_EQ(SynthesizePulseShapeFloat(F.data(), 40, 5, psNoPattern, s, 0, 1e-9, pos, 10e-9, 0.25),
            10);
  // pos is deliberately not reset. It stands at 10, so this call writes positions 10 to 19, where
  // the amplitude 1.0 is added to the idle 0.25.
  EXPECT_EQ(SynthesizePulseShapeFloat(F.data(), 40, 5, psSquare, s, 0, 1e-9, pos, 20e-9, 0.25),
            20);
  // Position already at stop: nothing more.
  EXPECT_EQ(SynthesizePulseShapeFloat(F.data(), 40, 5, psSquare, s, 0, 1e-9, pos, 20e-9, 9), 20);
  // Indexes 5 to 14 hold the idle stretch and 15 to 24 the square. The idle value 9 of the third
  // call must show up nowhere.
  for (int i = 0; i < 40; ++i) {
    float want = i < 5 ? -7.f : i < 15 ? 0.25f : i < 25 ? 1.25f : -7.f;
    EXPECT_FLOAT_EQ(F[i], want) << i;
  }
}

TEST(PulseShapeWindow, EndLimitsTheWrittenPoints) {
  std::vector<double> I(12, kNaN), Q(12, kNaN);
  int pos = 0;
  // 20 points asked for, 12 - 4 = 8 usable.
  EXPECT_EQ(SynthesizePulseShape(I.data(), Q.data(), 12, 4, psSquare, Shape(psSquare, {1, 0}), 0,
                                 1e-9, pos, 20e-9, 0),
            8);
  // The last usable slot is base 4 plus position 7, so the limit cuts the window without losing
  // its final point.
  EXPECT_DOUBLE_EQ(I[11], 1.0);
  // end <= base writes nothing and answers end.
  pos = 0;
  // The amplitude is 2 here, so a stray write would differ from the 1.0 left by the call before.
  EXPECT_EQ(SynthesizePulseShape(I.data(), Q.data(), 4, 4, psSquare, Shape(psSquare, {2, 0}), 0,
                                 1e-9, pos, 20e-9, 0),
            4);
  EXPECT_TRUE(std::isnan(I[3]));
  std::vector<float> F(12, -7.f);
  pos = 0;
  EXPECT_EQ(SynthesizePulseShapeFloat(F.data(), 12, 4, psSquare, Shape(psSquare, {1}), 0, 1e-9,
                                      pos, 20e-9, 0),
            8);
  // A position before the buffer is raised to its start.
  pos = -10;
  // Position -10 at base 4 would address F[-6]. Raised to -4 it starts at F[0], and the window
  // stops before position 2, that is before F[6], which still holds the 1 of the previous call.
  SynthesizePulseShapeFloat(F.data(), 12, 4, psSquare, Shape(psSquare, {3}), 0, 1e-9, pos, 2e-9,
                            0);
  EXPECT_FLOAT_EQ(F[0], 3.f);
  EXPECT_FLOAT_EQ(F[5], 3.f);
  EXPECT_FLOAT_EQ(F[6], 1.f);
}

TEST(PulseShapeKinds, SquareAtNinetyDegreesUsesTheTruncatedFactor) {
  std::vector<double> I(4), Q(4);
  int pos = 0;
  SynthesizePulseShape(I.data(), Q.data(), 4, 0, psSquare, Shape(psSquare, {1, 90}), 0, 1e-9,
                       pos, 4e-9, 0.5);
  // The equality checks below are exact, so this must use the same shortened degree factor as the
  // library; a constant with more digits would change the last bits.
  const double x = 90 * 0.017453292519943;
  EXPECT_EQ(I[0], 0.5 + std::cos(x));
  EXPECT_EQ(Q[2], 0.5 + std::sin(x));
  // The truncated factor leaves about 2.6e-14, far from the 6e-17 that pi/2 itself gives.
  EXPECT_GT(I[0] - 0.5, 2e-14);
  // The two bounds leave room for the rounding of adding and subtracting 0.5, about 1e-16, but not
  // for a factor of full precision.
  EXPECT_LT(I[0] - 0.5, 3e-14);
}

TEST(PulseShapeKinds, SincTakesTheAmplitudeAtMid) {
  // Even number of points: 10 points from position 2, mid = (2 + 12) / 2 = 7.
  std::vector<double> I(16, kNaN), Q(16, kNaN);
  // The window starts away from zero, so a centre computed from the window's length alone, 10 / 2
  // = 5, would put the peak in the wrong place.
  int pos = 2;
  SynthesizePulseShape(I.data(), Q.data(), 16, 0, psSinc, Shape(psSinc, {0.8, 3}), 0, 1e-9, pos,
                       12e-9, 0.1);
  EXPECT_DOUBLE_EQ(I[7], 0.9);
  EXPECT_DOUBLE_EQ(Q[7], 0.1);
  EXPECT_LT(I[6], 0.9);
  std::vector<float> F(16);
  pos = 2;
  SynthesizePulseShapeFloat(F.data(), 16, 0, psSinc, Shape(psSinc, {0.8, 3}), 0, 1e-9, pos, 12e-9,
                            0.1);
  EXPECT_FLOAT_EQ(F[7], 0.9f);
}

TEST(PulseShapeKinds, WurstEqualsChirpPointByPoint) {
  SPulseEventShape c = Shape(psChirp, {0.7, 1e8, 3e7, 15});
  SPulseEventShape w = c;
  w.Kind = psWurst;
  // These buffers start at zero instead of NaN, because comparing whole vectors would fail on any
  // NaN left in both.
  std::vector<double> I1(300), Q1(300), I2(300), Q2(300);
  int p1 = 7, p2 = 7;
  SynthesizePulseShape(I1.data(), Q1.data(), 300, 3, psChirp, c, 1e-9, 1e-9, p1, 250e-9, 0);
  SynthesizePulseShape(I2.data(), Q2.data(), 300, 3, psWurst, w, 1e-9, 1e-9, p2, 250e-9, 0);
  EXPECT_EQ(I1, I2);
  EXPECT_EQ(Q1, Q2);
  std::vector<float> F1(300), F2(300);
  // The double calls moved both positions on, so they go back to 7 to give the float pair the same
  // window.
  p1 = p2 = 7;
  SynthesizePulseShapeFloat(F1.data(), 300, 3, psChirp, c, 0, 1e-9, p1, 250e-9, 0);
  SynthesizePulseShapeFloat(F2.data(), 300, 3, psWurst, w, 0, 1e-9, p2, 250e-9, 0);
  EXPECT_EQ(F1, F2);
}

TEST(PulseShapeKinds, ArbitraryDataThenZeros) {
  // The second parameter scales the samples: sample 3 at factor 2 gives 6. The idle 0.5 is not
  // added to the data points.
  SPulseEventShape s = Shape(psArbitrary, {0, 2, 0});
  s.IData = Column({1, 2, 3, 4, 5});
  s.QData = Column({0, 0, 0, 0, 0});
  std::vector<double> I(10, kNaN), Q(10, kNaN);
  int pos = 0;
  SynthesizePulseShape(I.data(), Q.data(), 10, 0, psArbitrary, s, 0, 1e-9, pos, 10e-9, 0.5);
  for (int i = 0; i < 5; ++i)
    EXPECT_DOUBLE_EQ(I[i], 2.0 * (i + 1));
  for (int i = 5; i < 10; ++i) {
    EXPECT_EQ(I[i], 0.0); // zero, not the idle value
    EXPECT_EQ(Q[i], 0.0);
  }
}

TEST(PulseShapeKinds, MissingOrShortDataGivesIdle) {
  SPulseEventShape s = Shape(psResampled, {0, 1, 0});
  s.IData = Column({1});
  s.QData = Column({1});
  // One sample counts as too short for all four codes. Point 3 then gets the idle 0.25, not the
  // zero that follows data that has run out in the test above.
  for (int code : {psArbitrary, psArbitraryModulated, psResampled, psResampledModulated}) {
    std::vector<double> I(6, kNaN), Q(6, kNaN);
    int pos = 0;
    SynthesizePulseShape(I.data(), Q.data(), 6, 0, code, s, 0, 1e-9, pos, 6e-9, 0.25);
    EXPECT_EQ(I[3], 0.25) << code;
    std::vector<float> F(6);
    pos = 0;
    // The float form gets a shape on which no columns were set, so the missing case is covered
    // next to the short one.
    SynthesizePulseShapeFloat(F.data(), 6, 0, code, SPulseEventShape(), 0, 1e-9, pos, 6e-9, 0.25);
    EXPECT_FLOAT_EQ(F[3], 0.25f) << code;
  }
}

TEST(PulseShapeKinds, ShortQColumnIsAnOutOfRangeError) {
  SPulseEventShape s = Shape(psArbitrary, {0, 1, 0});
  s.IData = Column({1, 2, 3});
  s.QData = Column({1, 2});
  std::vector<double> I(6), Q(6);
  int pos = 0;
  EXPECT_THROW(SynthesizePulseShape(I.data(), Q.data(), 6, 0, psArbitrary, s, 0, 1e-9, pos, 6e-9,
                                    0),
               std::out_of_range);
}

TEST(PulseShapeKinds, ResampledOnePointWindowUsesTheFirstSample) {
  SPulseEventShape s = Shape(psResampled, {0, 1, 0});
  s.IData = Column({0.75, 2, 3});
  s.QData = Column({0.5, 2, 3});
  std::vector<double> I(4, kNaN), Q(4, kNaN);
  // Position 1 with a stop at 2 leaves a single point, so there is no span to stretch three
  // samples over, and the first sample must come out unchanged.
  int pos = 1;
  EXPECT_EQ(SynthesizePulseShape(I.data(), Q.data(), 4, 0, psResampled, s, 0, 1e-9, pos, 2e-9, 0),
            2);
  EXPECT_DOUBLE_EQ(I[1], 0.75);
  EXPECT_DOUBLE_EQ(Q[1], 0.5);
  std::vector<float> F(4, -1);
  pos = 1;
  SynthesizePulseShapeFloat(F.data(), 4, 0, psResampled, s, 0, 1e-9, pos, 2e-9, 0);
  EXPECT_FLOAT_EQ(F[1], 0.75f);
}

TEST(PulseShapeKinds, UnknownCodesWriteNothing) {
  std::vector<double> I(4, kNaN), Q(4, kNaN);
  int pos = 0;
  // An unknown code still answers 3, as a known shape would, although the buffers stay untouched.
  EXPECT_EQ(SynthesizePulseShape(I.data(), Q.data(), 4, 0, 12, Shape(12, {1}), 0, 1e-9, pos,
                                 3e-9, 0),
            3);
  EXPECT_TRUE(std::isnan(I[0]));
  std::vector<float> F(4, -1);
  pos = 0;
  SynthesizePulseShapeFloat(F.data(), 4, 0, -1, SPulseEventShape(), 0, 1e-9, pos, 3e-9, 0);
  EXPECT_EQ(F[0], -1.f);
  EXPECT_EQ(GetPatternShapeName(10), "Sech/Tanh pulse");
  // 12 and -1 lie directly above and below the codes 0 to 11 that the reference test runs.
  EXPECT_EQ(GetPatternShapeName(12), "Unknown pulse shape");
  EXPECT_EQ(GetPatternShapeName(-1), "Unknown pulse shape");
}

// ---- every shape against numpy ----

struct RefCase {
  int code;
  // May hold fewer than six values; the test pads them with zeros, since the script's command line
  // has six fixed places for them.
  std::vector<double> pars;
};

// Reads numbers up to a "|" or the end of the line and consumes the separator, so a second call on
// the same stream gets the next row: "1 2 | 3 4" gives {1, 2} and then {3, 4}.
std::vector<double> ParseRow(std::istringstream &in) {
  std::vector<double> v;
  std::string w;
  while (in >> w && w != "|")
    v.push_back(w == "nan" ? kNaN : std::stod(w));
  return v;
}

// The tolerance is absolute near zero and relative for large values: with tol 2e-5 and a wanted
// 0.8 it allows 3.6e-5. A NaN in the reference means the point must not have been written. got
// must hold at least want.size() values.
void ExpectClose(const std::vector<double> &want, const double *got, double tol,
                 const std::string &what) {
  for (size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << what << " point " << i << " written: " << got[i];
    } else {
      EXPECT_NEAR(got[i], want[i], tol * (1 + std::fabs(want[i]))) << what << " point " << i;
    }
  }
}

TEST(PulseShapeReference, EveryShapeMatchesNumpy) {
  // These values are repeated as text in the script's command line below, in the order end, base,
  // position, dt, T, t0, idle; change both together. Writing starts at index base + position = 5.
  const int end = 40, base = 3, position = 2;
  const double dt = 1e-9, T = 32.4e-9, t0 = 2e-9, idle = 0.1;
  const std::vector<double> a = {0.1, 0.5, 1, 0.5, 0.1, -0.2, 0};
  const std::vector<double> b = {0, 0.2, 0.3, 0.2, 0, 0.1, 0};
  const RefCase cases[] = {
      {0, {}},
      {1, {0, 0.8, 30}},
      {2, {0, 0.8, 5e7, 30}},
      {3, {0, 0.8, 30}},
      {4, {0, 0.8, 5e7, 30}},
      {5, {0.8, 30}},
      {6, {0.8, 5e7, 30}},
      {7, {0.8, 3}},
      {8, {0.8, 5e7, 30, 3}},
      {9, {0.8, 5e7, 2e7, 30}},
      {10, {0.8, 5e7, 2e7, 2.5, 30}},
      {11, {0.8, 5e7, 2e7, 30}},
  };
  // Seventeen significant digits bring a double back exactly when parsed, so script and library
  // work on the same samples: {0.1, 0.5} becomes "0.10000000000000001,0.5".
  auto join = [](const std::vector<double> &v) {
    std::string s;
    for (double x : v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s%.17g", s.empty() ? "" : ",", x);
      s += buf;
    }
    return s;
  };
  for (const auto &c : cases) {
    // Failures inside ExpectClose are reported at the helper's own lines, so the trace is what
    // ties them to a shape.
    SCOPED_TRACE("code " + std::to_string(c.code));
    std::vector<double> p = c.pars;
    p.resize(6, 0.0);
    // Both macros have to come from the build as string literals.
    std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                      "/tests/interop/pulse_shapes.py 40 3 2 1e-9 32.4e-9 2e-9 0.1";
    for (double x : p) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.17g", x);
      cmd += buf;
    }
    cmd += " " + join(a) + " " + join(b) + " " + std::to_string(c.code);
    // The output is read to its end before pclose, whose status 0 then shows that the script
    // finished without an error. On failure the text read so far goes into the message.
    FILE *f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
      out.append(buf, got);
    ASSERT_EQ(pclose(f), 0) << out;
    std::istringstream lines(out);
    std::string line;
    std::vector<double> refI, refQ, refV;
    // An "iq" line carries two rows parted by "|", any other form a single row. The leading code
    // is read to get past it to the form.
    while (std::getline(lines, line)) {
      std::istringstream in(line);
      int code;
      std::string form;
      in >> code >> form;
      if (form == "iq") {
        refI = ParseRow(in);
        refQ = ParseRow(in);
      } else {
        refV = ParseRow(in);
      }
    }
    // ExpectClose takes its length from the reference, so a longer row would index past the
    // 40-point buffers and a shorter one would leave points unchecked.
    ASSERT_EQ(refI.size(), size_t(end));
    ASSERT_EQ(refV.size(), size_t(end));

    SPulseEventShape s;
    s.Kind = c.code;
    for (int k = 0; k < 6; ++k)
      s.Pars[k] = p[k];
    s.IData = Column(a);
    s.QData = Column(b);

    std::vector<double> I(end, kNaN), Q(end, kNaN);
    int pos = position;
    SynthesizePulseShape(I.data(), Q.data(), end, base, c.code, s, t0, dt, pos, T, idle);
    ExpectClose(refI, I.data(), 1e-12, "double I");
    ExpectClose(refQ, Q.data(), 1e-12, "double Q");

    std::vector<float> fI(end, NAN), fQ(end, NAN), fV(end, NAN);
    pos = position;
    SynthesizePulseShapeFloatIQ(fI.data(), fQ.data(), end, base, c.code, s, t0, dt, pos, T,
                                float(idle));
    // Widening to double lets one helper serve all forms, and NaN marks survive the conversion.
    // The tolerance grows from 1e-12 to 2e-5 for single-precision rounding.
    std::vector<double> dI(fI.begin(), fI.end()), dQ(fQ.begin(), fQ.end());
    ExpectClose(refI, dI.data(), 2e-5, "float I");
    ExpectClose(refQ, dQ.data(), 2e-5, "float Q");

    pos = position;
    SynthesizePulseShapeFloat(fV.data(), end, base, c.code, s, t0, dt, pos, T, idle);
    std::vector<double> dV(fV.begin(), fV.end());
    ExpectClose(refV, dV.data(), 2e-5, "single");
  }
}

} // namespace

namespace {

// Long pulses reach phases of 1e5 rad: the float forms stay within float phase precision of
// the double form.
TEST(PulseShapeReference, LongPulsesInFloatFollowTheDoubleForm) {
  // 60000 points of 1 ns make 60 us; at 2e8 Hz the phase ends near 7.5e4 rad, where neighbouring
  // floats lie about 0.008 rad apart.
  const int n = 60000;
  for (int code : {psChirp, psSechTanh, psSquareModulated}) {
    SPulseEventShape s;
    s.Kind = code;
    // The slots differ by shape: the phase sits in slot 3 for the chirp and in slot 4 for
    // sech/tanh, whose slot 3 is the steepness 2.5. The modulated square takes its phase from slot
    // 2, hence the override below.
    double p[6] = {0.8, 2e8, 5e7, code == psSechTanh ? 2.5 : 30, 30, 0};
    if (code == psSquareModulated)
      p[2] = 30;
    std::copy(p, p + 6, s.Pars);
    std::vector<double> I(n), Q(n);
    std::vector<float> fI(n), fQ(n);
    int pos = 0;
    SynthesizePulseShape(I.data(), Q.data(), n, 0, code, s, 0, 1e-9, pos, n * 1e-9, 0);
    pos = 0;
    SynthesizePulseShapeFloatIQ(fI.data(), fQ.data(), n, 0, code, s, 0, 1e-9, pos, n * 1e-9, 0);
    double worst = 0;
    // Keeping the largest deviation of both components gives one message per shape instead of
    // thousands.
    for (int i = 0; i < n; ++i)
      worst = std::max({worst, std::fabs(fI[i] - I[i]), std::fabs(fQ[i] - Q[i])});
    EXPECT_LT(worst, 0.02) << code; // phases of 1e5 rad carry about 0.01 rad in float
  }
}

} // namespace

namespace {

// A steep sech/tanh (|u| up to 120, where exp(-|u|) underflows in float) stays finite in the
// float forms: the envelope goes to zero and the I/Q follow the double form.
TEST(PulseShapeReference, SteepSechTanhInFloatStaysFinite) {
  const int n = 4000;
  // At the window's edges the envelope is about 2 * exp(-120), near 1.5e-52. Double can hold that,
  // but the smallest float is about 1.4e-45.
  const SPulseEventShape s = Shape(psSechTanh, {0.8, 2e8, 5e7, 120, 30});
  std::vector<double> I(n), Q(n);
  std::vector<float> fI(n), fQ(n), fV(n);
  int pos = 0;
  SynthesizePulseShape(I.data(), Q.data(), n, 0, psSechTanh, s, 0, 1e-9, pos, n * 1e-9, 0);
  pos = 0;
  SynthesizePulseShapeFloatIQ(fI.data(), fQ.data(), n, 0, psSechTanh, s, 0, 1e-9, pos, n * 1e-9,
                              0);
  pos = 0;
  SynthesizePulseShapeFloat(fV.data(), n, 0, psSechTanh, s, 0, 1e-9, pos, n * 1e-9, 0);
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(std::isfinite(fV[i]) && std::fabs(fV[i]) <= 0.8f) << i << ": " << fV[i];
    ASSERT_NEAR(fI[i], I[i], 0.02) << i;
    ASSERT_NEAR(fQ[i], Q[i], 0.02) << i;
  }
  EXPECT_EQ(fV[0], 0.0f); // sech(120) is far below float resolution
}

} // namespace

namespace {

// A carrier fast enough to take the chirp's phase past 1e9 rad within the pulse: every point,
// below and above that bound, is the sine of the same float phase as the library gives it.
TEST(PulseShapeReference, ChirpPhasesBeyondTheReductionBoundUseTheLibrary) {
  const int n = 3000;
  const SPulseEventShape s = Shape(psChirp, {0.8, 1e14, 5e7, 30});
  std::vector<float> V(n);
  int pos = 0;
  SynthesizePulseShapeFloat(V.data(), n, 0, psChirp, s, 0, 1e-9, pos, n * 1e-9, 0);
  // This repeats the expected float arithmetic term by term. Near 1e9 rad neighbouring floats are
  // 64 rad apart, so regrouping the sums or using double would give an unrelated sine.
  const float dt = 1e-9f, Tr = float(n * 1e-9), pi = float(3.141592653589793);
  // The phase slope lin + 2 * quad * t runs from -pi * 5e7 at the start to +pi * 5e7 at Tr, a
  // sweep from -25 MHz to +25 MHz around the carrier.
  const float lin = -pi * 5e7f, quad = pi * 5e7f / Tr;
  // The carrier advances about 6.28e5 rad per point, so the phase passes 1e9 near point 1592.
  const float carrier = float(6.283185307179586) * 1e14f * dt;
  const float phi = 30.0f * float(0.017453292519943);
  int beyond = 0;
  for (int i = 0; i < n; ++i) {
    const float t = float(i) * dt;
    const float psi = lin * t + quad * t * t + carrier * float(i) + phi;
    beyond += std::fabs(psi) >= 1e9f;
    ASSERT_NEAR(V[i], 0.8f * std::sin(psi), 2e-6) << i << " at " << psi;
  }
  // About 1408 of the 3000 points lie past the bound. The two checks make sure that both sides are
  // really exercised if the constants change.
  EXPECT_GT(beyond, 1000);
  EXPECT_LT(beyond, n - 1000);
}

} // namespace

namespace {

// The single-precision forms' sine and cosine over every quarter turn, negative angles too.
TEST(PulseShapeReference, FloatFormsFollowTheDoubleFormOverAllQuarters) {
  // The phase runs from -300 to about +420 degrees in steps of 0.72, so every quarter turn is met
  // at many points.
  const int n = 1000;
  SPulseEventShape s;
  s.Kind = psSquareModulated;
  s.Pars[0] = 1;
  s.Pars[1] = 2e6;  // two turns over the pulse
  s.Pars[2] = -300; // starting below zero
  std::vector<double> I(n), Q(n);
  std::vector<float> fI(n), fQ(n), fV(n);
  int pos = 0;
  SynthesizePulseShape(I.data(), Q.data(), n, 0, psSquareModulated, s, 0, 1e-9, pos, n * 1e-9, 0);
  pos = 0;
  SynthesizePulseShapeFloatIQ(fI.data(), fQ.data(), n, 0, psSquareModulated, s, 0, 1e-9, pos,
                              n * 1e-9, 0);
  pos = 0;
  SynthesizePulseShapeFloat(fV.data(), n, 0, psSquareModulated, s, 0, 1e-9, pos, n * 1e-9, 0);
  for (int i = 0; i < n; ++i) {
    ASSERT_NEAR(fI[i], I[i], 2e-6) << i;
    ASSERT_NEAR(fQ[i], Q[i], 2e-6) << i;
    // The single form is compared with I, the cosine part of this shape.
    ASSERT_NEAR(fV[i], I[i], 2e-6) << i;
  }
}

} // namespace
