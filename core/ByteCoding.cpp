/*
 * Converts between long double and the ten-byte extended form by splitting the value into sign,
 * exponent and significand with frexp and joining them with ldexp, so the host's own layout does
 * not matter.
 */
#include "core/ByteCoding.h"

#include <cmath>
#include <limits>

namespace corvane {

void PutExtended(char *p, long double v) {
  uint16_t signExp = 0;
  uint64_t mant = 0;
  if (std::signbit(v))
    signExp = 0x8000;
  long double a = std::fabs(v);
  if (std::isnan(v)) {
    signExp |= 0x7FFF;
    mant = 0xC000000000000000ULL;
  } else if (std::isinf(v)) {
    signExp |= 0x7FFF;
    mant = 0x8000000000000000ULL;
  } else if (a != 0) {
    int e = 0;
    long double f = std::frexp(a, &e); // a = f * 2^e, f in [0.5, 1)
    int biased = e - 1 + 16383;        // significand 1.xxx * 2^(e-1)
    if (biased <= 0) {
      // Denormal: exponent field 0 means 2^-16382 with no implicit shift.
      mant = static_cast<uint64_t>(std::ldexp(a, 16382 + 63));
      biased = 0;
    } else if (biased >= 0x7FFF) {
      biased = 0x7FFF;
      mant = 0x8000000000000000ULL;
    } else {
      // Scaling f by 2^64 puts its leading 1 in bit 63, the explicit integer bit: 1.0 has f = 0.5
      // and e = 1, giving 0x8000000000000000 with exponent 16383.
      mant = static_cast<uint64_t>(std::ldexp(f, 64));
    }
    signExp |= static_cast<uint16_t>(biased);
  }
  PutU64(p, mant);
  PutU16(p + 8, signExp);
}

long double GetExtended(const char *p) {
  uint64_t mant = GetU64(p);
  uint16_t signExp = GetU16(p + 8);
  bool neg = signExp & 0x8000;
  int exp = signExp & 0x7FFF;
  long double v;
  if (exp == 0x7FFF) {
    // The integer bit is masked off, so only the fraction bits tell infinity from NaN.
    if ((mant & 0x7FFFFFFFFFFFFFFFULL) == 0)
      v = std::numeric_limits<long double>::infinity();
    else
      v = std::numeric_limits<long double>::quiet_NaN();
  } else if (exp == 0) {
    v = std::ldexp(static_cast<long double>(mant), -16382 - 63);
  } else {
    v = std::ldexp(static_cast<long double>(mant), exp - 16383 - 63);
  }
  return neg ? -v : v;
}

} // namespace corvane
