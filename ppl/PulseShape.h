// Shaped pulses: the shape record and the point-by-point synthesis of the twelve shapes in
// double I/Q, float I/Q and single float form.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One column of user pattern data. Shared, never changed in place: a reload makes new
// columns, so records that still refer to the old ones stay valid.
using SPatternColumn = std::shared_ptr<const std::vector<double>>;

// Shape codes 0..11 (the record's kind).
enum : int32_t {
  psNoPattern = 0,
  psArbitrary = 1,
  psArbitraryModulated = 2,
  psResampled = 3,
  psResampledModulated = 4,
  psSquare = 5,
  psSquareModulated = 6,
  psSinc = 7,
  psSincModulated = 8,
  psChirp = 9,
  psSechTanh = 10,
  psWurst = 11,
  psShapeCount = 12,
};

class SPulseEventShape {
public:
  int32_t Kind = psNoPattern;
  // p0..p5, meaning by kind; phases in degrees, frequencies in hertz.
  double Pars[6] = {0, 0, 0, 0, 0, 0};
  SPatternColumn IData; // user pattern, in-phase samples (kinds 1..4)
  SPatternColumn QData; // user pattern, quadrature samples

  SPulseEventShape() = default;
  bool operator==(const SPulseEventShape &o) const;
};

// "No pattern" .. "WURST pulse"; "Unknown pulse shape" for any other code.
std::string GetPatternShapeName(int32_t code);

// Each routine fills points [position, stop) of one pulse at out[base + i], where stop is the
// pulse end T / dt rounded to a point and limited to the `end` usable points. `code` selects
// the shape (above 11: nothing written). Returns stop and sets position to it, so a later call
// continues there. The user data are read with checked access (std::out_of_range when the Q
// column is shorter than the I column).
int SynthesizePulseShape(double *I, double *Q, int end, int base, int code,
                         const SPulseEventShape &shape, double t0, double dt, int &position,
                         double T, double idle);
// The same in single precision throughout.
int SynthesizePulseShapeFloatIQ(float *I, float *Q, int end, int base, int code,
                                const SPulseEventShape &shape, double t0, double dt,
                                int &position, double T, float idle);
// One real output (a single analog channel).
int SynthesizePulseShapeFloat(float *out, int end, int base, int code,
                              const SPulseEventShape &shape, double t0, double dt, int &position,
                              double T, double idle);

// The point a pulse end T falls on: T / dt rounded half up. Every event of the waveform engine
// rounds here. Within 2^31 the floor is the truncation, one lower for a negative fraction:
// exact, and without a library call per event.
inline int RoundPoints(double T, double dt) {
  const double y = T / dt + 0.5;
  if (!(std::fabs(y) < 0x1p31))
    return static_cast<int>(std::floor(y));
  const auto i = static_cast<int64_t>(y);
  return static_cast<int>(static_cast<double>(i) > y ? i - 1 : i);
}

// The level of a flat stretch on a single output: the idle value, raised by p0 for a square
// pulse.
inline float FlatStretchValue(int code, const SPulseEventShape &shape, float idle) {
  return code == psSquare ? idle + static_cast<float>(shape.Pars[0]) : idle;
}

// SynthesizePulseShapeFloat for the flat shapes (no pattern, square): points [position, stop)
// set to v. Inline, since the waveform engine renders most of its stretches this way.
inline int FillFlatStretchFloat(float *out, int end, int base, int &position, double T,
                                double dt, float v) {
  int stop = RoundPoints(T, dt);
  if (stop + base >= end)
    stop = end - base;
  if (position < -base)
    position = -base;
  // Several stores per pass keep the loop's speed from depending on where the linker happens
  // to place it.
#pragma GCC unroll 8
  for (int i = position; i < stop; ++i)
    out[base + i] = v;
  position = stop;
  return stop;
}
