#include "core/SignalMath.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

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

template <bool Inverse>
void Butterflies(double *__restrict re, double *__restrict im, std::size_t n, const FFTPlan &plan) {
  // B = 2: w = 1.
  for (std::size_t j = 0; j < n; j += 2) {
    double ar = re[j], ai = im[j], br = re[j + 1], bi = im[j + 1];
    re[j] = ar + br;
    im[j] = ai + bi;
    re[j + 1] = ar - br;
    im[j + 1] = ai - bi;
  }
  const double *wr = plan.wr.data(), *wi = plan.wi.data();
  for (std::size_t b = 4; b <= n; b <<= 1) {
    const std::size_t h = b / 2;
    for (std::size_t j = 0; j < n; j += b) {
      double *r0 = re + j, *i0 = im + j, *r1 = re + j + h, *i1 = im + j + h;
      for (std::size_t k = 0; k < h; ++k) {
        double cr = wr[k], ci = Inverse ? -wi[k] : wi[k];
        double tr = cr * r1[k] - ci * i1[k];
        double ti = cr * i1[k] + ci * r1[k];
        r1[k] = r0[k] - tr;
        i1[k] = i0[k] - ti;
        r0[k] += tr;
        i0[k] += ti;
      }
    }
    wr += h;
    wi += h;
  }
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
  const uint32_t *rev = plan->reverse.data();
  if (realIn != realOut && imagIn != imagOut) {
    for (std::size_t i = 0; i < N; ++i) {
      realOut[rev[i]] = realIn[i];
      imagOut[rev[i]] = imagIn ? imagIn[i] : 0.0;
    }
  } else {
    // In place (or partly so): copy, then permute by swapping.
    for (std::size_t i = 0; i < N; ++i) {
      realOut[i] = realIn[i];
      imagOut[i] = imagIn ? imagIn[i] : 0.0;
    }
    for (std::size_t i = 0; i < N; ++i) {
      std::size_t j = rev[i];
      if (j > i) {
        std::swap(realOut[i], realOut[j]);
        std::swap(imagOut[i], imagOut[j]);
      }
    }
  }
  if (inverse) {
    Butterflies<true>(realOut, imagOut, N, *plan);
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < N; ++i) {
      realOut[i] *= scale;
      imagOut[i] *= scale;
    }
  } else {
    Butterflies<false>(realOut, imagOut, N, *plan);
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
