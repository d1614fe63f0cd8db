#include "ppl/PulseShape.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = kTwoPi / 2;
// The truncated factor the stored configurations were made with, not pi / 180.
constexpr double kDegToRad = 0.017453292519943;

const char *const kShapeNames[psShapeCount] = {
    "No pattern",
    "Arbitrary pattern",
    "Arbitrary pattern modulated with sinusoid",
    "Resampled pattern",
    "Resampled pattern modulated with sinusoid",
    "Square shape pulse",
    "Square shape pulse modulated with sinusoid",
    "Sinc shape pulse",
    "Sinc shape pulse modulated with sinusoid",
    "Chirp pulse",
    "Sech/Tanh pulse",
    "WURST pulse",
};

// Single precision: the waveform engine fills 60000-point channels per sequence, and its
// phases reach 1e5 rad, where the library's float sine takes its slow reduction path. The
// angle is reduced to a quarter turn in double (exact enough for any phase below 1e9 rad)
// and sine and cosine come from short polynomials on [-pi/4, pi/4] (within about one float
// unit in the last place). Gives (sine, cosine).
// The branch-free part, for |x| < 1e9.
inline void FloatSinCosCore(float xf, float &sn, float &cs) {
  const double x = xf;
  // Round to nearest by adding and removing 1.5 * 2^52 (no library call, no fast-math needed).
  const double k = (x * (4.0 / kTwoPi) + 6755399441055744.0) - 6755399441055744.0;
  const float r = static_cast<float>(x - k * (kTwoPi / 4));
  const float r2 = r * r;
  const float sp =
      r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
  const float cp =
      1.0f - 0.5f * r2 +
      r2 * r2 *
          (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
  // Quarter turn q: (sin, cos) = (sp, cp), (cp, -sp), (-sp, -cp), (-cp, sp). Chosen by bit
  // arithmetic, without branches or table lookups: fast carriers change the quarter from one
  // point to the next, small tables on the stack stall on store forwarding, and block loops
  // of this vectorise.
  const uint32_t q = static_cast<uint32_t>(static_cast<int32_t>(k)) & 3u;
  const uint32_t bs = std::bit_cast<uint32_t>(sp), bc = std::bit_cast<uint32_t>(cp);
  const uint32_t swap = (bs ^ bc) & (0u - (q & 1u));
  sn = std::bit_cast<float>((bs ^ swap) ^ ((q & 2u) << 30));
  cs = std::bit_cast<float>((bc ^ swap) ^ (((q + 1u) & 2u) << 30));
}

inline std::pair<float, float> FloatSinCos(float xf) {
  if (!(std::fabs(xf) < 1e9f)) { // huge or not a number: the library's answer
    return {std::sin(xf), std::cos(xf)};
  }
  float sn, cs;
  FloatSinCosCore(xf, sn, cs);
  return {sn, cs};
}

// FloatSinCos of n angles (at most kEnvelopeBlock) in one vectorised loop; sn and cs may be
// the angles' own array.
constexpr int kEnvelopeBlock = 256;
void FloatSinCosBlock(const float *x, int n, float *sn, float *cs) {
  float s[kEnvelopeBlock], c[kEnvelopeBlock];
  uint32_t huge = 0;
  for (int j = 0; j < n; ++j) {
    // Angles of 1e9 and above (or not numbers) are compared as bits, set to 0 here and
    // redone below: a float comparison would keep the loop from vectorising.
    const uint32_t b = std::bit_cast<uint32_t>(x[j]);
    const uint32_t keep = static_cast<uint32_t>(
        static_cast<int32_t>((b & 0x7fffffffu) - std::bit_cast<uint32_t>(1e9f)) >> 31);
    huge |= ~keep;
    FloatSinCosCore(std::bit_cast<float>(b & keep), s[j], c[j]);
  }
  if (huge != 0)
    for (int j = 0; j < n; ++j)
      std::tie(s[j], c[j]) = FloatSinCos(x[j]);
  std::copy(s, s + n, sn);
  std::copy(c, c + n, cs);
}

// scale sin x / x at x = (first + j) k dt for the n (at most kEnvelopeBlock) points of a
// block; scale where first + j is 0.
void SincEnvelope(int first, int n, float k, float dt, float scale, float *env) {
  float x[kEnvelopeBlock] = {}, cs[kEnvelopeBlock]; // zeroed for the compiler's use check
  for (int j = 0; j < n; ++j)
    x[j] = static_cast<float>(first + j) * k * dt;
  FloatSinCosBlock(x, n, env, cs);
  for (int j = 0; j < n; ++j)
    env[j] = first + j == 0 ? scale : scale * env[j] / x[j];
}

// The sech/tanh envelope in single precision, computed a block at a time in a plain loop the
// compiler vectorises (no library call per point). For point j of the block (pulse time
// t = (first + j) dt): sv = 1/cosh u = 2q / (1 + q^2) with q = exp(-|u|), and
// ls = log sv = log 2 - |u| - log(1 + q^2), which stays finite where sv underflows.
void SechTanhEnvelope(int first, float dt, float Tr, float beta, float *__restrict sv,
                      float *__restrict ls) {
  constexpr float kLog2e = 1.44269504f, kLn2Hi = 0.693145752f, kLn2Lo = 1.42860677e-6f;
  constexpr float kLn2 = 0.693147181f, kRound = 12582912.0f; // 1.5 * 2^23
  for (int j = 0; j < kEnvelopeBlock; ++j) {
    const float t = static_cast<float>(first + j) * dt;
    const float a = std::fabs((2.0f * t / Tr - 1.0f) * beta);
    // q = exp(-a): 2^n exp(r) with |r| <= log(2)/2, and zero below e^-87 (the smallest
    // normal scale). The bits of the non-negative a are compared as integers: a float
    // comparison would keep the loop from vectorising.
    const int32_t ab = std::bit_cast<int32_t>(a), limit = std::bit_cast<int32_t>(87.0f);
    const int32_t keep = (ab - limit) >> 31; // all ones where a < 87
    const float x = -std::bit_cast<float>(std::min(ab, limit));
    const float nb = x * kLog2e + kRound;
    const float n = nb - kRound;
    const float r = (x - n * kLn2Hi) - n * kLn2Lo;
    const float e = // Taylor to r^7: truncation below 1e-8
        1.0f +
        r * (1.0f +
             r * (0.5f +
                  r * (1.66666667e-1f +
                       r * (4.16666667e-2f +
                            r * (8.33333333e-3f + r * (1.38888889e-3f + r * 1.98412698e-4f))))));
    const int32_t ni = std::bit_cast<int32_t>(nb) - std::bit_cast<int32_t>(kRound);
    const float q = std::bit_cast<float>(
        std::bit_cast<int32_t>(e * std::bit_cast<float>((ni + 127) << 23)) & keep);
    const float w = q * q;
    sv[j] = 2.0f * q / (1.0f + w);
    // log(1 + w) = 2 atanh(s), s = w / (2 + w) <= 1/3: the odd series to s^15.
    const float s = w / (2.0f + w), s2 = s * s;
    const float l1p =
        2.0f * s *
        (1.0f + s2 * (3.33333333e-1f +
                      s2 * (2.0e-1f + s2 * (1.42857143e-1f +
                                            s2 * (1.11111111e-1f +
                                                  s2 * (9.09090909e-2f +
                                                        s2 * (7.69230769e-2f +
                                                              s2 * 6.66666667e-2f)))))));
    ls[j] = (kLn2 - a) - l1p;
  }
}

// Doubles go to the library unchanged.
template <class R> void SinCos(R x, R &s, R &c) {
  if constexpr (std::is_same_v<R, float>)
    std::tie(s, c) = FloatSinCos(x);
  else
    s = std::sin(x), c = std::cos(x);
}
template <class R> R Sin(R x) {
  if constexpr (std::is_same_v<R, float>)
    return FloatSinCos(x).first;
  else
    return std::sin(x);
}
template <class R> R Cos(R x) {
  if constexpr (std::is_same_v<R, float>)
    return FloatSinCos(x).second;
  else
    return std::cos(x);
}

// User data usable by the arbitrary and resampled shapes.
bool HasData(const SPatternColumn &c) { return c && c->size() >= 2; }

// Linear interpolation of a column at x in [0, m-1]; x of a one-point window is 0.
template <class R> R Resample(const std::vector<double> &d, R x, int m) {
  int k0 = std::min(static_cast<int>(std::floor(x)), m - 1);
  if (k0 < 0)
    k0 = 0;
  int k1 = std::min(k0 + 1, m - 1);
  R a0 = static_cast<R>(d.at(k0));
  if (k0 == k1)
    return a0;
  return a0 + (static_cast<R>(d.at(k1)) - a0) * (x - static_cast<R>(k0));
}

// Position in the data of window point i (0 for a window of one point, where the plain
// formula would divide by zero).
template <class R> R ResamplePos(int i, int from, int position, int stop, int m) {
  int span = stop - position - 1;
  if (span <= 0)
    return R(0);
  return static_cast<R>(i - from) * static_cast<R>(m - 1) / static_cast<R>(span);
}

// The I/Q forms; R is the precision of every intermediate value.
template <class R>
int SynthIQ(R *I, R *Q, int end, int base, int code, const SPulseEventShape &s, double t0d,
            double dtd, int &position, double Td, R idle) {
  if (end <= base)
    return end;
  const int n = end - base;
  const int first = std::max(std::min(position, n - 1), -base);
  const int stop = std::min(RoundPoints(Td, dtd), n);
  const int pos = std::max(position, -base); // never write before the buffer
  const R dt = static_cast<R>(dtd), t0 = static_cast<R>(t0d), T = static_cast<R>(Td);
  const R Tr = T - static_cast<R>(first) * dt;
  const R twoPi = static_cast<R>(kTwoPi), pi = static_cast<R>(kPi);
  const R deg = static_cast<R>(kDegToRad);
  auto par = [&](int k) { return static_cast<R>(s.Pars[k]); };
  auto put = [&](int i, R a, R b) {
    I[base + i] = a;
    Q[base + i] = b;
  };
  auto theta = [&](int i, R f, R phi) {
    return (static_cast<R>(i) * dt - t0) * twoPi * f + phi;
  };
  auto fillIdle = [&](int from) {
    for (int i = from; i < stop; ++i)
      put(i, idle, idle);
  };

  switch (code) {
  case psNoPattern:
    fillIdle(first);
    break;
  case psArbitrary:
  case psArbitraryModulated: {
    const bool modulated = code == psArbitraryModulated;
    const int from = modulated ? pos : first;
    if (!HasData(s.IData) || !HasData(s.QData)) {
      fillIdle(from);
      break;
    }
    const std::vector<double> &a = *s.IData, &b = *s.QData;
    const int m = static_cast<int>(a.size());
    const R A = par(1);
    const R f = modulated ? par(2) : R(0);
    const R phi = (modulated ? par(3) : par(2)) * deg;
    const int dataEnd = std::min(position + std::min(m, stop - position), stop);
    int i = from, j = 0;
    for (; i < dataEnd; ++i, ++j) {
      const R x = modulated ? theta(i, f, phi) : phi;
      const R ai = static_cast<R>(a.at(j)), bi = static_cast<R>(b.at(j));
      const R c = Cos(x), sn = Sin(x);
      put(i, A * (ai * c - bi * sn), A * (ai * sn + bi * c));
    }
    for (; i < stop; ++i)
      put(i, R(0), R(0));
    break;
  }
  case psResampled:
  case psResampledModulated: {
    const bool modulated = code == psResampledModulated;
    if (!HasData(s.IData) || !HasData(s.QData)) {
      fillIdle(pos);
      break;
    }
    const std::vector<double> &a = *s.IData, &b = *s.QData;
    const int m = static_cast<int>(a.size());
    const R A = par(1);
    const R f = modulated ? par(2) : R(0);
    const R phi = (modulated ? par(3) : par(2)) * deg;
    for (int i = pos; i < stop; ++i) {
      const R x = ResamplePos<R>(i, first, position, stop, m);
      const R ai = Resample<R>(a, x, m), bi = Resample<R>(b, x, m);
      const R r = modulated ? theta(i, f, phi) : phi;
      const R c = Cos(r), sn = Sin(r);
      put(i, A * (ai * c - bi * sn), A * (ai * sn + bi * c));
    }
    break;
  }
  case psSquare: {
    const R A = par(0), phi = par(1) * deg;
    const R a = idle + A * Cos(phi), b = idle + A * Sin(phi);
    for (int i = first; i < stop; ++i)
      put(i, a, b);
    break;
  }
  case psSquareModulated: {
    const R A = par(0), f = par(1), phi = par(2) * deg;
    for (int i = first; i < stop; ++i) {
      const R x = theta(i, f, phi);
      put(i, A * Sin(x), A * Cos(x));
    }
    break;
  }
  case psSinc: {
    const R A = par(0), lobes = par(1);
    const int mid = (position + stop) / 2;
    const R k = twoPi * lobes / Tr;
    if constexpr (std::is_same_v<R, float>) {
      float env[kEnvelopeBlock];
      for (int b = pos; b < stop; b += kEnvelopeBlock) {
        const int count = std::min(kEnvelopeBlock, stop - b);
        SincEnvelope(b - mid, count, k, dt, A, env);
        for (int j = 0; j < count; ++j)
          put(b + j, idle + env[j], idle);
      }
      break;
    }
    for (int i = pos; i < stop; ++i) {
      if (i == mid) {
        put(i, idle + A, idle);
      } else {
        const R x = static_cast<R>(i - mid) * k * dt;
        put(i, idle + A * Sin(x) / x, idle);
      }
    }
    break;
  }
  case psSincModulated: {
    const R A = par(0), f = par(1), phi = par(2) * deg, lobes = par(3);
    const int mid = (position + stop) / 2;
    const R k = twoPi * lobes / Tr;
    for (int i = first; i < stop; ++i) {
      R E = A;
      if (i != mid) {
        const R x = static_cast<R>(i - mid) * k * dt;
        E = A * Sin(x) / x;
      }
      const R th = theta(i, f, phi);
      put(i, E * Sin(th), E * Cos(th));
    }
    break;
  }
  case psChirp:
  case psWurst: {
    const R A = par(0), f = par(1), fw = par(2), phi = par(3) * deg;
    const R lin = -pi * fw, quad = pi * fw / Tr, carrier = twoPi * f * dt;
    auto psi = [&](int i) {
      const R t = static_cast<R>(i - position) * dt;
      return lin * t + quad * t * t + carrier * static_cast<R>(i) + phi;
    };
    if constexpr (std::is_same_v<R, float>) {
      float sn[kEnvelopeBlock], cs[kEnvelopeBlock];
      for (int b = pos; b < stop; b += kEnvelopeBlock) {
        const int count = std::min(kEnvelopeBlock, stop - b);
        for (int j = 0; j < count; ++j)
          sn[j] = psi(b + j);
        FloatSinCosBlock(sn, count, sn, cs);
        for (int j = 0; j < count; ++j)
          put(b + j, A * sn[j], A * cs[j]);
      }
      break;
    }
    for (int i = pos; i < stop; ++i) {
      R sn, cs;
      SinCos(psi(i), sn, cs);
      put(i, A * sn, A * cs);
    }
    break;
  }
  case psSechTanh: {
    const R A = par(0), f = par(1), fw = par(2), beta = par(3), phi = par(4) * deg;
    const R mu = R(2) * fw * Tr / beta;
    if constexpr (std::is_same_v<R, float>) {
      // The same values without a library call per point: the envelope a block at a time,
      // then the envelope's phase and the carrier as one rotation.
      float sv[kEnvelopeBlock], ls[kEnvelopeBlock], sn[kEnvelopeBlock];
      for (int b = pos; b < stop; b += kEnvelopeBlock) {
        SechTanhEnvelope(b - position, dt, Tr, beta, sv, ls);
        const int count = std::min(kEnvelopeBlock, stop - b);
        for (int j = 0; j < count; ++j)
          ls[j] = mu * ls[j] + theta(b + j, f, phi);
        FloatSinCosBlock(ls, count, sn, ls);
        for (int j = 0; j < count; ++j)
          put(b + j, A * sv[j] * ls[j], A * sv[j] * sn[j]);
      }
      break;
    }
    for (int i = pos; i < stop; ++i) {
      const R t = static_cast<R>(i - position) * dt;
      const R u = (R(2) * t / Tr - R(1)) * beta;
      const R th = theta(i, f, phi);
      const R sv = R(1) / std::cosh(u);
      const R ls = mu * std::log(sv);
      R d, c, st, ct;
      SinCos(ls, d, c);
      SinCos(th, st, ct);
      c *= sv;
      d *= sv;
      put(i, A * (c * ct - d * st), A * (c * st + d * ct));
    }
    break;
  }
  default:
    break; // unknown codes write nothing
  }
  position = stop;
  return stop;
}

} // namespace

bool SPulseEventShape::operator==(const SPulseEventShape &o) const {
  if (Kind != o.Kind || IData != o.IData || QData != o.QData)
    return false;
  for (int k = 0; k < 6; ++k)
    if (!(Pars[k] == o.Pars[k]))
      return false;
  return true;
}

std::string GetPatternShapeName(int32_t code) {
  if (code < 0 || code >= psShapeCount)
    return "Unknown pulse shape";
  return kShapeNames[code];
}

int SynthesizePulseShape(double *I, double *Q, int end, int base, int code,
                         const SPulseEventShape &shape, double t0, double dt, int &position,
                         double T, double idle) {
  return SynthIQ<double>(I, Q, end, base, code, shape, t0, dt, position, T, idle);
}

int SynthesizePulseShapeFloatIQ(float *I, float *Q, int end, int base, int code,
                                const SPulseEventShape &shape, double t0, double dt,
                                int &position, double T, float idle) {
  return SynthIQ<float>(I, Q, end, base, code, shape, t0, dt, position, T, idle);
}

int SynthesizePulseShapeFloat(float *out, int end, int base, int code,
                              const SPulseEventShape &shape, double t0d, double dtd,
                              int &position, double Td, double idled) {
  if (code == psNoPattern || code == psSquare)
    return FillFlatStretchFloat(out, end, base, position, Td, dtd,
                                FlatStretchValue(code, shape, static_cast<float>(idled)));
  using R = float;
  int stop = RoundPoints(Td, dtd);
  if (stop + base >= end)
    stop = end - base;
  if (position < -base)
    position = -base;
  const R dt = static_cast<R>(dtd), t0 = static_cast<R>(t0d), T = static_cast<R>(Td);
  const R idle = static_cast<R>(idled);
  const R Tr = T - static_cast<R>(position) * dt;
  const R twoPi = static_cast<R>(kTwoPi), pi = static_cast<R>(kPi);
  const R deg = static_cast<R>(kDegToRad);
  const SPulseEventShape &s = shape;
  auto par = [&](int k) { return static_cast<R>(s.Pars[k]); };
  auto theta = [&](int i, R f, R phi) {
    return (static_cast<R>(i) * dt - t0) * twoPi * f + phi;
  };
  // Stretches without a pulse are most of a trace. Several stores per pass keep the loop's
  // speed from depending on where the linker happens to place it.
  auto fill = [&](int from, R v) {
#pragma GCC unroll 8
    for (int i = from; i < stop; ++i)
      out[base + i] = v;
  };
  const int p = position;
  // Whether a Q column matches the I column, so both parts take part.
  auto paired = [&]() { return s.QData && s.QData->size() == s.IData->size(); };

  switch (code) {
  case psArbitrary:
  case psArbitraryModulated: {
    if (!HasData(s.IData)) {
      fill(p, idle);
      break;
    }
    const std::vector<double> &a = *s.IData;
    const int m = static_cast<int>(a.size());
    const bool modulated = code == psArbitraryModulated;
    const bool both = modulated && paired();
    const R A = par(1), f = par(2), phi = par(3) * deg;
    const int dataEnd = std::min(p + std::min(m, stop - p), stop);
    int i = p, j = 0;
    for (; i < dataEnd; ++i, ++j) {
      R v;
      if (!modulated) {
        v = A * static_cast<R>(a[j]);
      } else {
        const R th = theta(i, f, phi);
        v = both ? A * (static_cast<R>(a[j]) * Cos(th) +
                        static_cast<R>((*s.QData)[j]) * Sin(th))
                 : A * static_cast<R>(a[j]) * Cos(th);
      }
      out[base + i] = v;
    }
    fill(i, R(0));
    break;
  }
  case psResampled:
  case psResampledModulated: {
    if (!HasData(s.IData)) {
      fill(p, idle);
      break;
    }
    const std::vector<double> &a = *s.IData;
    const int m = static_cast<int>(a.size());
    const bool modulated = code == psResampledModulated;
    const bool both = paired();
    const R A = par(1);
    const R f = modulated ? par(2) : R(0);
    const R phi = (modulated ? par(3) : par(2)) * deg;
    for (int i = p; i < stop; ++i) {
      const R x = ResamplePos<R>(i, p, p, stop, m);
      const R ai = Resample<R>(a, x, m);
      const R bi = both ? Resample<R>(*s.QData, x, m) : R(0);
      R v;
      if (!modulated) {
        v = both ? A * (ai * Cos(phi) + bi * Sin(phi)) : A * ai;
      } else {
        const R th = theta(i, f, phi);
        v = both ? A * (ai * Cos(th) + bi * Sin(th)) : A * ai * Sin(th);
      }
      out[base + i] = v;
    }
    break;
  }
  case psSquareModulated: {
    const R A = par(0), f = par(1), phi = par(2) * deg;
    for (int i = p; i < stop; ++i)
      out[base + i] = A * Sin(theta(i, f, phi));
    break;
  }
  case psSinc:
  case psSincModulated: {
    const bool modulated = code == psSincModulated;
    const R A = par(0);
    const R f = modulated ? par(1) : R(0), phi = modulated ? par(2) * deg : R(0);
    const R lobes = modulated ? par(3) : par(1);
    const int mid = (p + stop) / 2;
    const R k = twoPi * lobes / Tr;
    float env[kEnvelopeBlock];
    for (int b = p; b < stop; b += kEnvelopeBlock) {
      const int count = std::min(kEnvelopeBlock, stop - b);
      SincEnvelope(b - mid, count, k, dt, R(1), env);
      for (int j = 0; j < count; ++j)
        out[base + b + j] =
            modulated ? A * Sin(theta(b + j, f, phi)) * env[j] : idle + A * env[j];
    }
    break;
  }
  case psChirp:
  case psWurst: {
    const R A = par(0), f = par(1), fw = par(2), phi = par(3) * deg;
    const R lin = -pi * fw, quad = pi * fw / Tr, carrier = twoPi * f * dt;
    float sn[kEnvelopeBlock], cs[kEnvelopeBlock];
    for (int b = p; b < stop; b += kEnvelopeBlock) {
      const int count = std::min(kEnvelopeBlock, stop - b);
      for (int j = 0; j < count; ++j) {
        const R t = static_cast<R>(b + j - p) * dt;
        sn[j] = lin * t + quad * t * t + carrier * static_cast<R>(b + j) + phi;
      }
      FloatSinCosBlock(sn, count, sn, cs);
      for (int j = 0; j < count; ++j)
        out[base + b + j] = A * sn[j];
    }
    break;
  }
  case psSechTanh: {
    const R A = par(0), f = par(1), fw = par(2), beta = par(3);
    const R mu = R(2) * fw * Tr / beta;
    const R quarter = static_cast<R>(kPi / 4);
    float sv[kEnvelopeBlock], ls[kEnvelopeBlock], cs[kEnvelopeBlock];
    for (int b = p; b < stop; b += kEnvelopeBlock) {
      SechTanhEnvelope(b - p, dt, Tr, beta, sv, ls);
      const int count = std::min(kEnvelopeBlock, stop - b);
      for (int j = 0; j < count; ++j) {
        const R t = static_cast<R>(b + j - p) * dt;
        // (cos x + sin x) / sqrt(2) = sin(x + pi/4): one rotation instead of two.
        ls[j] = (mu * ls[j] - twoPi * f * t) + quarter;
      }
      FloatSinCosBlock(ls, count, ls, cs);
      for (int j = 0; j < count; ++j)
        out[base + b + j] = A * sv[j] * ls[j];
    }
    break;
  }
  default:
    break;
  }
  position = stop;
  return stop;
}
