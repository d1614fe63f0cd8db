#include "core/RandomGenerator.h"

#include <atomic>
#include <chrono>

namespace {
// Two generators seeded in the same clock tick still get different sequences.
std::atomic<uint32_t> seedSalt{0};

uint32_t ClockSeed() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const uint64_t t = static_cast<uint64_t>(ticks);
  return static_cast<uint32_t>(t ^ (t >> 32)) + 0x9e3779b9u * seedSalt.fetch_add(1);
}
} // namespace

SRandomGenerator::SRandomGenerator() : engine_(ClockSeed()) {}

void SRandomGenerator::Reseed() {
  if (!fixed_)
    engine_.seed(ClockSeed());
}

void SRandomGenerator::FixSeed(uint32_t seed) {
  engine_.seed(seed);
  fixed_ = true;
}
