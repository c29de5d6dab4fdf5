// The sweep of the power function over the levels table's domain, shared by
// power_test.cpp and the program that computed its reference digests.
#ifndef CORVEL_TESTS_NUMERIC_POWER_SWEEP_H
#define CORVEL_TESTS_NUMERIC_POWER_SWEEP_H

#include <cstdint>

#include "double_bits.h"

namespace corvel::testing {

// t = a / value for a = 1, 1 + step, ... below value: the fractions of the
// levels table for ranges of 256, 1000, 1024, 4096 and 65536 levels.
struct SweepDenominator {
  int value;
  int step;
};

inline constexpr SweepDenominator kSweepDenominators[] = {
    {255, 1}, {999, 1}, {1023, 1}, {4095, 1}, {65535, 61}};

// The exponent of a Gamma as the levels table forms it: 1 / (Gamma * 0.1f),
// the product stored as a float.
inline double GammaExponent(int gamma) {
  const float gammaValue =
      static_cast<float>(static_cast<double>(gamma) * static_cast<double>(0.1f));
  return 1.0 / static_cast<double>(gammaValue);
}

// FNV-1a over the bits of power(t, GammaExponent(gamma)) for every Gamma
// -128..127 and every t of the denominator.
template <typename PowerFunction>
std::uint64_t SweepDigest(SweepDenominator denominator, PowerFunction power) {
  std::uint64_t digest = 0xCBF29CE484222325u;
  for (int gamma = -128; gamma <= 127; ++gamma) {
    const double exponent = GammaExponent(gamma);
    for (int a = 1; a < denominator.value; a += denominator.step) {
      const double result = power(static_cast<double>(a) / denominator.value, exponent);
      const std::uint64_t bits = BitsOf(result);
      for (int byte = 0; byte < 8; ++byte) {
        digest = (digest ^ ((bits >> (8 * byte)) & 0xFFu)) * 0x100000001B3u;
      }
    }
  }
  return digest;
}

}  // namespace corvel::testing

#endif
