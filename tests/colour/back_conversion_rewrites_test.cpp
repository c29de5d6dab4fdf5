// Exhaustive proofs of the exact rewrites that the SIMD kernels make of the
// conversion back to bytes (see src/colour/adjust_pixels_template.h):
// each against the plain path's own arithmetic over every lightness and new
// saturation a pixel can have, and the ramp over every sextant position too.
// The rewrites with fused multiply-adds are checked with the processor's own
// fused operations, where it has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/adjust_pixels.h"
#include "colour/hsl_color.h"
#include "numeric/conversions.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>

#include "runtime/cpu_features.h"
#define CORVEL_TEST_FUSED 1
#endif

namespace corvel {
namespace {

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

#ifdef CORVEL_TEST_FUSED
bool HasFused() { return DetectX86Features().fma; }
__attribute__((target("fma"))) float Fused(float a, float b, float c) {
  return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}
__attribute__((target("fma"))) double Fused(double a, double b, double c) {
  return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}
#endif

// One lightness and new saturation of a pixel, with the plain path's m1 and
// m2 from them.
struct Colour {
  float lightness;
  float saturation;
  float m1;
  float m2;
};

// Calls visit(colour) for every lightness and new saturation that a pixel
// reaches: every (sum, delta) under every saturation shift that leaves some saturations
// unclipped (-199..199; beyond, every new saturation is 0 or 1), and the
// clipped 0 and 1 at every sum. A saturation repeated by consecutive shifts
// is visited once.
template <typename Visit>
void ForEachColour(Visit visit) {
  auto colour = [](float lightness, float saturation) {
    const double l = lightness;
    const double s = saturation;
    const float m2 = static_cast<float>(lightness <= 0.5f ? (s + 1) * l : (l + s) - l * s);
    const float m1 = static_cast<float>((l + l) - m2);
    return Colour{lightness, saturation, m1, m2};
  };
  for (int sum = 0; sum <= 510; ++sum) {
    const float lightness = static_cast<float>(sum * static_cast<double>(kOneOver510));
    visit(colour(lightness, 0.0f));
    visit(colour(lightness, 1.0f));
    const int divisor = std::max(std::min(sum, 510 - sum), 1);
    for (int delta = sum % 2; delta <= std::min(sum, 510 - sum); delta += 2) {
      const double saturation = static_cast<float>(delta / static_cast<double>(divisor));
      float last = -1;
      for (std::int32_t shift = -199; shift <= 199; ++shift) {
        const double t = (((saturation * 2000) - 1000) + SaturationTerm(shift)) *
                         static_cast<double>(kOneOver2000);
        float newSaturation = static_cast<float>(t);
        if (t < 0) newSaturation = 0;
        if (newSaturation > 1) newSaturation = 1;
        if (newSaturation == last) continue;
        last = newSaturation;
        visit(colour(lightness, newSaturation));
      }
    }
  }
}

// The bytes of m1 and m2 from float products, and m2 - m1 in float, as every
// SIMD kernel forms them.
TEST(BackConversionRewritesTest, FloatBytesAndDifferenceOfM1AndM2) {
  std::uint64_t differing = 0;
  std::uint64_t checked = 0;
  ForEachColour([&](const Colour &c) {
    ++checked;
    if (static_cast<int>(c.m1 * 255.0f) != static_cast<int>(static_cast<double>(c.m1) * 255) ||
        static_cast<int>(c.m2 * 255.0f) != static_cast<int>(static_cast<double>(c.m2) * 255) ||
        static_cast<double>(c.m2 - c.m1) != static_cast<double>(c.m2) - c.m1 ||
        Bits(c.lightness + c.lightness - c.m2) != Bits(c.m1)) {
      ++differing;
    }
  });
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(checked, 6000000u);
}

#ifdef CORVEL_TEST_FUSED
// The plain path's ramp byte at j = 0..60 (HueToChannel's h or 240 - h).
int PlainRamp(const Colour &c, int j) {
  const double difference = static_cast<double>(c.m2) - c.m1;
  return static_cast<int>(((j * difference) * static_cast<double>(kOneOver60) + c.m1) * 255);
}

// m2 as one fused rounding of s l + l (lightness up to 0.5) or s (1 - l) + l,
// and as s min(l, 1 - l) + l, which picks the formula without a branch.
TEST(BackConversionRewritesTest, FusedM2) {
  if (!HasFused()) GTEST_SKIP() << "the processor lacks fused multiply-adds";
  std::uint64_t differing = 0;
  std::uint64_t differingByMin = 0;
  ForEachColour([&](const Colour &c) {
    const float l = c.lightness;
    const float m2 = l <= 0.5f ? Fused(c.saturation, l, l) : Fused(c.saturation, 1.0f - l, l);
    if (Bits(m2) != Bits(c.m2)) ++differing;
    if (Bits(Fused(c.saturation, std::min(l, 1.0f - l), l)) != Bits(c.m2)) ++differingByMin;
  });
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(differingByMin, 0u);
}

// The ramp with j (m2 - m1) (1/60) + m1 rounded once, at every j: 1.6e9
// cases, 4e8 once repeated saturations are dropped (6 to 11 s at -O0, under
// 2 s optimised, 5 s under ThreadSanitizer).
TEST(BackConversionRewritesTest, FusedRamp) {
  if (!HasFused()) GTEST_SKIP() << "the processor lacks fused multiply-adds";
  std::uint64_t differing = 0;
  ForEachColour([&](const Colour &c) {
    const double difference = static_cast<double>(c.m2 - c.m1);
    for (int j = 0; j <= 60; ++j) {
      const double ramp =
          Fused(j * difference, static_cast<double>(kOneOver60), static_cast<double>(c.m1));
      if (static_cast<int>(ramp * 255) != PlainRamp(c, j)) ++differing;
    }
  });
  EXPECT_EQ(differing, 0u);
}
#endif

}  // namespace
}  // namespace corvel
