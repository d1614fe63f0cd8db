#include "core/SignalMath.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

// The butterfly loops touch disjoint halves (quarters) of a block.
#if defined(__clang__)
#define CORVANE_IVDEP _Pragma("clang loop vectorize(assume_safety)")
#else
#define CORVANE_IVDEP _Pragma("GCC ivdep")
#endif

namespace {

// Per transform size: the bit-reversal permutation and the twiddle factors e^(-2 pi i k/B) of
// every stage B = 4 .. N, stage by stage (stage B starts at B/2 - 2, B/2 entries), so the inner
// butterfly loop reads them contiguously. Exact sines and cosines rather than a recurrence:
// the recurrence loses about six digits at 65536 points.
struct FFTPlan {
  std::vector<uint32_t> reverse;
  std::vector<double> wr, wi;
};

std::shared_ptr<const FFTPlan> MakePlan(int bits) {
  auto plan = std::make_shared<FFTPlan>();
  const std::size_t n = std::size_t{1} << bits;
  plan->reverse.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    plan->reverse[i] = static_cast<uint32_t>(ReverseBits(static_cast<int>(i), bits));
  for (std::size_t b = 4; b <= n; b <<= 1) {
    for (std::size_t k = 0; k < b / 2; ++k) {
      long double angle = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>(k) /
                          static_cast<long double>(b);
      plan->wr.push_back(static_cast<double>(std::cos(angle)));
      plan->wi.push_back(static_cast<double>(std::sin(angle)));
    }
  }
  return plan;
}

std::shared_ptr<const FFTPlan> GetPlan(int bits) {
  static std::mutex lock; // guards plans
  static std::array<std::shared_ptr<const FFTPlan>, 31> plans;
  std::lock_guard<std::mutex> guard(lock);
  auto &p = plans[static_cast<std::size_t>(bits)];
  if (!p)
    p = MakePlan(bits);
  return p;
}

// Multiplies (r, i) by the twiddle (cr, ci), conjugated for the inverse transform.
template <bool Inverse> [[gnu::always_inline]] inline void Twiddle(double cr, double ci, double &r, double &i) {
  if (Inverse)
    ci = -ci;
  double t = cr * r - ci * i;
  i = cr * i + ci * r;
  r = t;
}

// One radix-2 stage of block size 2h.
template <bool Inverse>
[[gnu::always_inline]] inline void Radix2Stage(double *__restrict re, double *__restrict im, std::size_t n, std::size_t h,
                 const double *wr, const double *wi) {
  for (std::size_t j = 0; j < n; j += 2 * h) {
    double *r0 = re + j, *i0 = im + j, *r1 = re + j + h, *i1 = im + j + h;
CORVANE_IVDEP
    for (std::size_t k = 0; k < h; ++k) {
      double tr = r1[k], ti = i1[k];
      Twiddle<Inverse>(wr[k], wi[k], tr, ti);
      r1[k] = r0[k] - tr;
      i1[k] = i0[k] - ti;
      r0[k] += tr;
      i0[k] += ti;
    }
  }
}

// The radix-2 stages, two at a time (block sizes 2h and 4h in one pass over the data): the
// same butterflies, half the trips through memory.
template <bool Inverse>
[[gnu::always_inline]] inline void Butterflies(double *__restrict re, double *__restrict im,
                                               std::size_t n, int bits, const FFTPlan &plan,
                                               const double *srcRe, const double *srcIm) {
  // The first pass reads the input in bit-reversed order from src (when given), else in place.
  const uint32_t *rev = plan.reverse.data();
  auto load = [&](std::size_t at, double &r, double &i) {
    if (srcRe) {
      std::size_t from = rev[at];
      r = srcRe[from];
      i = srcIm ? srcIm[from] : 0.0;
    } else {
      r = re[at];
      i = im[at];
    }
  };
  if (n == 2) {
    double ar, ai, br, bi;
    load(0, ar, ai);
    load(1, br, bi);
    re[0] = ar + br;
    im[0] = ai + bi;
    re[1] = ar - br;
    im[1] = ai - bi;
    return;
  }
  // Block sizes 2 and 4: the twiddles are 1 and -i (+i inverse), no multiplications.
  for (std::size_t j = 0; j < n; j += 4) {
    double a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
    load(j, a0r, a0i);
    load(j + 1, a1r, a1i);
    load(j + 2, a2r, a2i);
    load(j + 3, a3r, a3i);
    double b0r = a0r + a1r, b0i = a0i + a1i, b1r = a0r - a1r, b1i = a0i - a1i;
    double b2r = a2r + a3r, b2i = a2i + a3i, b3r = a2r - a3r, b3i = a2i - a3i;
    double ur = Inverse ? -b3i : b3i, ui = Inverse ? b3r : -b3r;
    re[j] = b0r + b2r;
    im[j] = b0i + b2i;
    re[j + 2] = b0r - b2r;
    im[j + 2] = b0i - b2i;
    re[j + 1] = b1r + ur;
    im[j + 1] = b1i + ui;
    re[j + 3] = b1r - ur;
    im[j + 3] = b1i - ui;
  }
  // Twiddles of block size B start at B/2 - 2.
  const double *wr = plan.wr.data(), *wi = plan.wi.data();
  std::size_t h = 4;
  if ((bits - 2) % 2 == 1) {
    Radix2Stage<Inverse>(re, im, n, h, wr + h - 2, wi + h - 2);
    h *= 2;
  }
  for (; 4 * h <= n; h *= 4) {
    const double *w1r = wr + h - 2, *w1i = wi + h - 2;         // block 2h
    const double *w2r = wr + 2 * h - 2, *w2i = wi + 2 * h - 2; // block 4h
    for (std::size_t j = 0; j < n; j += 4 * h) {
      double *r0 = re + j, *i0 = im + j;
      double *r1 = r0 + h, *i1 = i0 + h, *r2 = r0 + 2 * h, *i2 = i0 + 2 * h, *r3 = r0 + 3 * h,
             *i3 = i0 + 3 * h;
      // The four quarters of a block never overlap.
CORVANE_IVDEP
      for (std::size_t k = 0; k < h; ++k) {
        double t1r = r1[k], t1i = i1[k], t3r = r3[k], t3i = i3[k];
        Twiddle<Inverse>(w1r[k], w1i[k], t1r, t1i);
        Twiddle<Inverse>(w1r[k], w1i[k], t3r, t3i);
        double b0r = r0[k] + t1r, b0i = i0[k] + t1i, b1r = r0[k] - t1r, b1i = i0[k] - t1i;
        double b2r = r2[k] + t3r, b2i = i2[k] + t3i, b3r = r2[k] - t3r, b3i = i2[k] - t3i;
        Twiddle<Inverse>(w2r[k], w2i[k], b2r, b2i);
        Twiddle<Inverse>(w2r[k], w2i[k], b3r, b3i);
        // Block 4h's twiddle for k + h is -i (inverse +i) times the one for k.
        double ur = Inverse ? -b3i : b3i, ui = Inverse ? b3r : -b3r;
        r0[k] = b0r + b2r;
        i0[k] = b0i + b2i;
        r2[k] = b0r - b2r;
        i2[k] = b0i - b2i;
        r1[k] = b1r + ur;
        i1[k] = b1i + ui;
        r3[k] = b1r - ur;
        i3[k] = b1i - ui;
      }
    }
  }
}

// Built for the baseline and, where the processor has it, for AVX2 (chosen at load time).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define CORVANE_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define CORVANE_SIMD_CLONES
#endif

CORVANE_SIMD_CLONES void ForwardButterflies(double *re, double *im, std::size_t n, int bits,
                                            const FFTPlan &plan, const double *srcRe,
                                            const double *srcIm) {
  Butterflies<false>(re, im, n, bits, plan, srcRe, srcIm);
}

CORVANE_SIMD_CLONES void InverseButterflies(double *re, double *im, std::size_t n, int bits,
                                            const FFTPlan &plan, const double *srcRe,
                                            const double *srcIm) {
  Butterflies<true>(re, im, n, bits, plan, srcRe, srcIm);
}

// Coefficient tables c(-m) .. c(m) for m = 0 .. 7 (row m starts at m*m, 2m+1 entries).
struct SGTables {
  std::array<double, 64> smooth{}, derive{};
  SGTables() {
    smooth[0] = derive[0] = 1.0;
    // m = 1 smooths with the binomial kernel; the derivative is the central difference.
    smooth[1] = 0.25, smooth[2] = 0.5, smooth[3] = 0.25;
    derive[1] = -0.5, derive[2] = 0.0, derive[3] = 0.5;
    for (int m = 2; m <= 7; ++m) {
      double norm = static_cast<double>((2 * m - 1) * (2 * m + 1) * (2 * m + 3));
      double dnorm = static_cast<double>(m * (m + 1) * (2 * m + 1)) / 3.0;
      for (int k = -m; k <= m; ++k) {
        std::size_t at = static_cast<std::size_t>(m * m + m + k);
        smooth[at] = (3.0 * (3 * m * m + 3 * m - 1) - 15.0 * k * k) / norm;
        derive[at] = k / dnorm;
      }
    }
  }
};

const SGTables &Tables() {
  static const SGTables t;
  return t;
}

int HalfWidth(int window) {
  switch (window) {
  case 1:
    return 0;
  case 3:
    return 1;
  case 7:
    return 3;
  case 9:
    return 4;
  case 11:
    return 5;
  case 13:
    return 6;
  case 15:
    return 7;
  default:
    return 2;
  }
}

} // namespace

bool IsPowerOfTwo(int n) { return n >= 2 && (n & (n - 1)) == 0; }

int NumberOfBitsNeeded(int n) {
  if (n < 2)
    return 0;
  int bits = 0;
  while (((n >> bits) & 1) == 0)
    ++bits;
  return bits;
}

int ReverseBits(int index, int bits) {
  unsigned v = static_cast<unsigned>(index), r = 0;
  for (int i = 0; i < bits; ++i) {
    r = (r << 1) | (v & 1u);
    v >>= 1;
  }
  return static_cast<int>(r);
}

int LargestPowerOfTwo(int n) {
  if (n < 1)
    return 0;
  unsigned p = 1;
  while (p <= static_cast<unsigned>(n) / 2)
    p <<= 1;
  return static_cast<int>(p);
}

bool FFT(const double *realIn, const double *imagIn, double *realOut, double *imagOut, int n,
         bool inverse) {
  if (!IsPowerOfTwo(n) || !realIn || !realOut || !imagOut)
    return false;
  const int bits = NumberOfBitsNeeded(n);
  auto plan = GetPlan(bits);
  const std::size_t N = static_cast<std::size_t>(n);
  const double *srcRe = realIn, *srcIm = imagIn;
  if (realIn == realOut || (imagIn && imagIn == imagOut) || realIn == imagOut ||
      (imagIn && imagIn == realOut)) {
    // In place (or partly so): copy, then permute by swapping.
    const uint32_t *rev = plan->reverse.data();
    for (std::size_t i = 0; i < N; ++i) {
      double r = realIn[i], m = imagIn ? imagIn[i] : 0.0;
      realOut[i] = r;
      imagOut[i] = m;
    }
    for (std::size_t i = 0; i < N; ++i) {
      std::size_t j = rev[i];
      if (j > i) {
        std::swap(realOut[i], realOut[j]);
        std::swap(imagOut[i], imagOut[j]);
      }
    }
    srcRe = srcIm = nullptr;
  }
  if (inverse) {
    InverseButterflies(realOut, imagOut, N, bits, *plan, srcRe, srcIm);
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < N; ++i) {
      realOut[i] *= scale;
      imagOut[i] *= scale;
    }
  } else {
    ForwardButterflies(realOut, imagOut, N, bits, *plan, srcRe, srcIm);
  }
  return true;
}

const double *SavitzkyGolayCoefficients(int halfWidth, bool derivative) {
  if (halfWidth < 0 || halfWidth > 7)
    return nullptr;
  const auto &t = Tables();
  return (derivative ? t.derive.data() : t.smooth.data()) + halfWidth * halfWidth;
}

int SavitzkyGolayFilter(const double *in, int first, int count, double *out, int window, int mode) {
  int m = HalfWidth(window);
  if (count <= 0 || !in || !out)
    return 0;
  // A short trace takes the widest window that fits, so nothing is read outside it.
  if (count < 2 * m + 1)
    m = (count - 1) / 2;
  const double *c = SavitzkyGolayCoefficients(m, mode == 1);
  const double *x = in + first;
  for (int i = m; i <= count - m - 1; ++i) {
    double s = 0;
    for (int k = -m; k <= m; ++k)
      s += c[k + m] * x[i + k];
    out[i] = s;
  }
  for (int j = 0; j < m; ++j) {
    out[j] = out[m];
    out[count - 1 - j] = out[count - m - 1];
  }
  return m;
}

int IndexOfMin(const double *values, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (values[i] < values[best])
      best = i;
  return best;
}

int IndexOfMax(const double *values, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (values[i] > values[best])
      best = i;
  return best;
}

int IndexOfNearest(const double *values, int n, double x) {
  int best = 0;
  double dist = n > 0 ? std::fabs(values[0] - x) : 0;
  for (int i = 1; i < n; ++i) {
    double d = std::fabs(values[i] - x);
    if (d < dist) {
      best = i;
      dist = d;
    }
  }
  return best;
}
