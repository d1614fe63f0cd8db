// A random generator owned by one user (a simulated device, a stream's serial numbers): integers
// 0..32767 like the C library's rand, seeded from the clock unless a test has fixed the seed.
#pragma once
#include <cstdint>
#include <random>

class SRandomGenerator {
public:
  static constexpr int32_t kMax = 32767;

  // Seeded from the clock.
  SRandomGenerator();

  // A uniform integer 0..kMax.
  int32_t Next() { return static_cast<int32_t>(engine_() >> 17); }
  // Next() / kMax: uniform in [0, 1].
  double NextUnit() { return static_cast<double>(Next()) / kMax; }

  // Seeds from the clock, unless FixSeed was called.
  void Reseed();
  // Seeds with the value and keeps that sequence: later Reseed calls do nothing.
  void FixSeed(uint32_t seed);
  bool IsSeedFixed() const { return fixed_; }

private:
  std::mt19937 engine_;
  bool fixed_ = false;
};
