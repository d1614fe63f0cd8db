#include "core/SignalMath.h"

#include "core/ByteCoding.h"
#include "tests/core/Interop.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace {


TEST(SignalMath, PowerOfTwoHelpers) {
  struct {
    int n;
    bool pow2;
    int bits, largest;
  } cases[] = {{0, false, 0, 0},   {1, false, 0, 1},   {2, true, 1, 2},        {3, false, 0, 2},
               {6, false, 1, 4},   {8, true, 3, 8},    {1000, false, 3, 512},  {65536, true, 16, 65536},
               {-4, false, 0, 0}};
  for (auto &c : cases) {
    EXPECT_EQ(IsPowerOfTwo(c.n), c.pow2) << c.n;
    EXPECT_EQ(NumberOfBitsNeeded(c.n), c.bits) << c.n;
    EXPECT_EQ(LargestPowerOfTwo(c.n), c.largest) << c.n;
  }
  EXPECT_EQ(ReverseBits(1, 3), 4);
  EXPECT_EQ(ReverseBits(6, 3), 3);
  EXPECT_EQ(ReverseBits(0xF1, 4), 8); // only the lowest bits count
}

TEST(SignalMath, FFTRefusesOtherSizesAndTransformsAnImpulse) {
  std::vector<double> re(8, 0.0), im(8, 7.0);
  for (int n : {0, 1, 6, -8})
    EXPECT_FALSE(FFT(re.data(), nullptr, re.data(), im.data(), n, false)) << n;
  EXPECT_EQ(im[0], 7.0); // untouched
  re[0] = 1;
  std::vector<double> outR(8), outI(8);
  ASSERT_TRUE(FFT(re.data(), nullptr, outR.data(), outI.data(), 8, false));
  for (int i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(outR[i], 1.0);
    EXPECT_DOUBLE_EQ(outI[i], 0.0);
  }
  // In place, forward then inverse returns the input.
  std::vector<double> r{1, 2, 3, 4, -1, 0.5, 7, 8}, i{0, 1, 0, -1, 2, 0, 0, 3};
  auto r0 = r, i0 = i;
  ASSERT_TRUE(FFT(r.data(), i.data(), r.data(), i.data(), 8, false));
  ASSERT_TRUE(FFT(r.data(), i.data(), r.data(), i.data(), 8, true));
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(r[k], r0[k], 1e-14);
    EXPECT_NEAR(i[k], i0[k], 1e-14);
  }
}

TEST(SignalMath, FFTAgreesWithNumpy) {
  TempDir dir;
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> u(-1, 1);
  std::string files;
  for (int n = 8; n <= 65536; n *= 2) {
    std::vector<double> in(2 * static_cast<std::size_t>(n)), f(in.size()), inv(in.size());
    for (auto &v : in)
      v = u(rng);
    const double *re = in.data(), *im = in.data() + n;
    ASSERT_TRUE(FFT(re, im, f.data(), f.data() + n, n, false));
    ASSERT_TRUE(FFT(re, im, inv.data(), inv.data() + n, n, true));
    std::string bytes;
    for (const auto *v : {&in, &f, &inv})
      for (double d : *v)
        corvane::AppendDouble(bytes, d);
    std::string file = dir.File("fft" + std::to_string(n) + ".bin");
    TempDir::Write(file, bytes);
    files += " " + file;
  }
  std::istringstream report(RunInteropScript("signal_check.py", "fft" + files, dir));
  int n, lines = 0;
  double errF, errI;
  while (report >> n >> errF >> errI) {
    EXPECT_LT(errF, 1e-12) << n;
    EXPECT_LT(errI, 1e-12) << n;
    ++lines;
  }
  EXPECT_EQ(lines, 14);
}

TEST(SignalMath, SavitzkyGolayCoefficientsAgreeWithScipy) {
  TempDir dir;
  std::istringstream report(RunInteropScript("signal_check.py", "savgol", dir));
  int window, deriv, rows = 0;
  while (report >> window >> deriv) {
    int m = (window - 1) / 2;
    const double *c = SavitzkyGolayCoefficients(m, deriv == 1);
    ASSERT_NE(c, nullptr);
    for (int k = 0; k < window; ++k) {
      double want;
      report >> want;
      EXPECT_NEAR(c[k], want, 1e-14) << "window " << window << " deriv " << deriv << " k " << k;
    }
    ++rows;
  }
  EXPECT_EQ(rows, 12);
  const double *m1 = SavitzkyGolayCoefficients(1, false);
  EXPECT_EQ(std::vector<double>(m1, m1 + 3), (std::vector<double>{0.25, 0.5, 0.25}));
  EXPECT_EQ(SavitzkyGolayCoefficients(8, false), nullptr);
}

TEST(SignalMath, SavitzkyGolayOnALine) {
  std::vector<double> in(20), out(12, NAN);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = 3.0 + 0.5 * static_cast<double>(i);
  for (int window : {5, 2, 17}) { // any other window is 5
    EXPECT_EQ(SavitzkyGolayFilter(in.data(), 4, 12, out.data(), window, 0), 2);
    for (int i = 2; i < 10; ++i)
      EXPECT_NEAR(out[i], in[4 + i], 1e-12) << i;
    EXPECT_EQ(out[0], out[2]); // the ends copy the nearest computed point
    EXPECT_EQ(out[11], out[9]);
    EXPECT_EQ(SavitzkyGolayFilter(in.data(), 4, 12, out.data(), window, 1), 2);
    for (double d : out)
      EXPECT_NEAR(d, 0.5, 1e-12);
  }
  out.assign(20, NAN);
  for (int window : {3, 7, 15}) {
    int m = SavitzkyGolayFilter(in.data(), 0, 20, out.data(), window, 1);
    EXPECT_EQ(m, (window - 1) / 2);
    EXPECT_NEAR(out[10], 0.5, 1e-12) << window;
  }
}

TEST(SignalMath, SavitzkyGolayOnShortTraces) {
  // Fewer points than the window: the widest window that fits, nothing read or written outside.
  std::vector<double> in{1, 4, 9, 16};
  struct {
    int count, window, m;
  } cases[] = {{4, 15, 1}, {3, 7, 1}, {2, 5, 0}, {1, 5, 0}, {0, 5, 0}};
  for (auto &c : cases) {
    std::vector<double> src(in.begin(), in.begin() + c.count), out(static_cast<std::size_t>(c.count), NAN);
    EXPECT_EQ(SavitzkyGolayFilter(src.data(), 0, c.count, out.data(), c.window, 0), c.m) << c.count;
    for (double v : out)
      EXPECT_FALSE(std::isnan(v)) << c.count;
  }
  std::vector<double> two{5, 6}, out(2);
  SavitzkyGolayFilter(two.data(), 0, 2, out.data(), 9, 0);
  EXPECT_EQ(out, two);
}

TEST(SignalMath, IndexSearches) {
  const double v[] = {3, 1, 1, 5, 5, -2};
  EXPECT_EQ(IndexOfMin(v, 3), 1);
  EXPECT_EQ(IndexOfMin(v, 6), 5);
  EXPECT_EQ(IndexOfMax(v, 6), 3);
  EXPECT_EQ(IndexOfMax(v, 0), 0);
  const double w[] = {0, 2};
  EXPECT_EQ(IndexOfNearest(w, 2, 1), 0);
  EXPECT_EQ(IndexOfNearest(w, 2, 1.5), 1);
  EXPECT_EQ(IndexOfNearest(w, 0, 1), 0);
}

} // namespace

namespace {

// Transforms of several sizes from several threads share the cached plans.
TEST(SignalMathThreaded, ConcurrentTransformsAgree) {
  auto run = [](int seed, bool &ok) {
    ok = true;
    for (int round = 0; round < 20; ++round) {
      int n = 1 << (3 + (seed + round) % 10);
      std::vector<double> r(static_cast<std::size_t>(n)), i(r.size()), fr(r.size()), fi(r.size());
      for (std::size_t k = 0; k < r.size(); ++k) {
        r[k] = std::sin(0.1 * static_cast<double>(k) + seed);
        i[k] = std::cos(0.3 * static_cast<double>(k));
      }
      FFT(r.data(), i.data(), fr.data(), fi.data(), n, false);
      FFT(fr.data(), fi.data(), fr.data(), fi.data(), n, true);
      for (std::size_t k = 0; k < r.size(); ++k)
        ok = ok && std::fabs(fr[k] - r[k]) < 1e-12 && std::fabs(fi[k] - i[k]) < 1e-12;
    }
  };
  bool ok[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(run, t, std::ref(ok[t]));
  for (auto &t : threads)
    t.join();
  for (bool b : ok)
    EXPECT_TRUE(b);
}

} // namespace
