// Shaped pulses: the shape record and the point-by-point synthesis of the twelve shapes in
// double I/Q, float I/Q and single float form.
#pragma once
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
