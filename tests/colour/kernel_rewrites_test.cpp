// Exhaustive proofs of the exact rewrites that the SIMD kernels make of the
// plain path's arithmetic (see src/colour/adjust_pixels_template.h): each
// rewrite against the plain path's own operation over its whole domain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "colour/adjust_pixels.h"
#include "colour/hsl_color.h"
#include "numeric/conversions.h"

namespace corvel {
namespace {

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Channel differences, deltas and divisors: numerators 0..255 over
// denominators 1..255 (the plain path divides only by non-zero deltas and
// divisors, and its numerators never exceed them; all pairs cost nothing).
TEST(KernelRewritesTest, FloatQuotientsOfBytesEqualTheStoredDoubleQuotients) {
  std::uint32_t differing = 0;
  for (int n = 0; n <= 255; ++n) {
    for (int d = 1; d <= 255; ++d) {
      const float plain = static_cast<float>(n / static_cast<double>(static_cast<float>(d)));
      const float kernel = static_cast<float>(n) / static_cast<float>(d);
      if (Bits(plain) != Bits(kernel)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST(KernelRewritesTest, FloatLightnessEqualsTheStoredDoubleProduct) {
  for (int sum = 0; sum <= 510; ++sum) {
    SCOPED_TRACE(sum);
    const float plain = static_cast<float>(sum * static_cast<double>(kOneOver510));
    EXPECT_EQ(Bits(static_cast<float>(sum) * kOneOver510), Bits(plain));
  }
}

TEST(KernelRewritesTest, SaturationDivisorIsTheSmallerOfSumAndItsComplement) {
  for (int sum = 0; sum <= 510; ++sum) {
    SCOPED_TRACE(sum);
    const double lightness = sum * static_cast<double>(kOneOver510);
    const int plain = lightness > 0.5 ? 510 - sum : sum;
    EXPECT_EQ(std::min(sum, 510 - sum), plain);
    // m2's formula: the stored lightness is at most 0.5 exactly up to 255.
    EXPECT_EQ(static_cast<float>(lightness) <= 0.5f, sum <= 255);
  }
}

// The whole degrees of the hue from integers alone, against the plain
// path's float hue truncated, for every colour: floor(A / delta) with
// A = 60 (k delta + nx - ny), and k = 0 instead of 6 for red alone at the
// maximum unless green < blue, which gives 0 for the plain path's 360, the
// same to the pixel walk.
TEST(KernelRewritesTest, WholeDegreesOfTheHueFromIntegers) {
  std::uint32_t differing = 0;
  HslColor colour(0);
  for (std::uint32_t packed = 0; packed < (1u << 24); ++packed) {
    const int red = static_cast<int>(packed & 0xFF);
    const int green = static_cast<int>((packed >> 8) & 0xFF);
    const int blue = static_cast<int>(packed >> 16);
    colour.SetRgb(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                  static_cast<std::uint8_t>(blue));
    const std::uint32_t plain = TruncateToLevel(colour.GetHue(), 360);

    const int max = std::max({red, green, blue});
    const int delta = max - std::min({red, green, blue});
    // The formula of the last test that holds: nx - ny is the difference.
    int k = green < blue ? 6 : 0, difference = green - blue;
    if (green == max) k = 2, difference = blue - red;
    if (blue == max) k = 4, difference = red - green;
    const auto kernel = static_cast<std::uint32_t>(
        static_cast<float>(60 * (k * delta + difference)) / static_cast<float>(std::max(delta, 1)));
    if (kernel != plain % 360) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

TEST(KernelRewritesTest, SextantByMultiplyAndShift) {
  for (std::uint32_t hue = 0; hue < 360; ++hue) {
    SCOPED_TRACE(hue);
    EXPECT_EQ((hue * 1093) >> 16, hue / 60);
  }
}

// The wasm kernel truncates values above -1 and below 2^23 (hues, bytes
// times 255 and ramp bytes) to a whole float or double n (-0 for the small
// negatives) and takes the integer from the bits of n + 2^23 (floats) or
// the low 32 bits of n + 2^52 (doubles): for every n the sums are exact and
// their bits are those of the power of two plus n.
TEST(KernelRewritesTest, TruncationByAddingAPowerOfTwo) {
  const float twoTo23 = 8388608.0f;
  const double twoTo52 = 4503599627370496.0;
  std::uint64_t twoTo52Bits;
  std::memcpy(&twoTo52Bits, &twoTo52, sizeof twoTo52Bits);
  std::uint32_t differing = 0;
  for (std::uint32_t n = 0; n < (1u << 23); ++n) {
    if (Bits(static_cast<float>(n) + twoTo23) - Bits(twoTo23) != n) ++differing;
    const double sum = static_cast<double>(n) + twoTo52;
    std::uint64_t sumBits;
    std::memcpy(&sumBits, &sum, sizeof sumBits);
    if (sumBits - twoTo52Bits != n) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(Bits(std::trunc(-0.75f) + twoTo23), Bits(twoTo23));
  EXPECT_EQ(std::trunc(-0.75) + twoTo52, twoTo52);
  EXPECT_EQ(std::trunc(8388607.5f), 8388607.0f);
}

// The plain path's HueToChannel, for the three angles of every new hue,
// against the kernels' choice by sextant of m1, m2 or the ramp at j, with
// the kernels' ramp ((j * (m2 - m1)) * (1/60) + m1) * 255. One pair (m1, m2)
// per lightness and a spread of saturations covers every branch.
TEST(KernelRewritesTest, SextantsPickTheChannelsOfHueToChannel) {
  // By sextant: red, green, blue; 0 m1, 1 m2, 2 the ramp.
  const int choice[6][3] = {{1, 2, 0}, {2, 1, 0}, {0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}};
  const float saturations[] = {0.0f, 1e-6f, 0.25f, 0.6f, 0.999f, 1.0f};
  std::uint32_t differing = 0;
  for (int sum = 0; sum <= 510; ++sum) {
    const float lightness = static_cast<float>(sum * static_cast<double>(kOneOver510));
    for (float saturation : saturations) {
      const double l = lightness;
      const double s = saturation;
      const float m2 = static_cast<float>(lightness <= 0.5f ? (s + 1) * l : (l + s) - l * s);
      const float m1 = static_cast<float>((l + l) - m2);
      for (int hue = 0; hue < 360; ++hue) {
        const int sextant = hue / 60;
        const int r = hue - 60 * sextant;
        const int j = sextant % 2 == 0 ? r : 60 - r;
        const double ramp =
            ((j * (static_cast<double>(m2) - m1)) * static_cast<double>(kOneOver60)) + m1;
        const double values[3] = {m1, m2, ramp};
        const float angles[3] = {static_cast<float>(hue + 120), static_cast<float>(hue),
                                 static_cast<float>(hue - 120)};
        for (int channel = 0; channel < 3; ++channel) {
          const auto kernel = static_cast<int>(values[choice[sextant][channel]] * 255);
          if (HueToChannel(m1, m2, angles[channel]) != kernel) ++differing;
        }
      }
    }
  }
  EXPECT_EQ(differing, 0u);
}

// With a saturation of exactly 0 the coloured path gives the grey path's
// bytes, so the kernels need no grey branch.
TEST(KernelRewritesTest, ZeroSaturationNeedsNoGreyBranch) {
  for (int sum = 0; sum <= 510; ++sum) {
    SCOPED_TRACE(sum);
    const float lightness = static_cast<float>(sum * static_cast<double>(kOneOver510));
    const double l = lightness;
    const double s = 0.0;
    const float m2 = static_cast<float>(lightness <= 0.5f ? (s + 1) * l : (l + s) - l * s);
    const float m1 = static_cast<float>((l + l) - m2);
    EXPECT_EQ(Bits(m2), Bits(lightness));
    EXPECT_EQ(Bits(m1), Bits(lightness));
    for (int j = 0; j <= 60; ++j) {
      const double ramp =
          ((j * (static_cast<double>(m2) - m1)) * static_cast<double>(kOneOver60)) + m1;
      EXPECT_EQ(ramp, l);
    }
  }
}

// The new saturation: the plain path forms ((s * 2000) - 1000) + term,
// stores t and then clips; the kernels form s * 2000 + (term - 1000), store,
// and clip the float at +0 (as maxps does: +0 for -0 too) and then at 1. Every saturation a colour
// can have (every quotient delta / divisor), with every shift that leaves some pixels unclipped and
// shifts beyond that up to the extremes.
TEST(KernelRewritesTest, NewSaturationFoldedAndClippedInEitherOrder) {
  std::vector<std::int32_t> shifts;
  for (std::int32_t shift = -210; shift <= 210; ++shift) shifts.push_back(shift);
  for (std::int32_t shift : {1000, 150000, 3355443, 3355444, 214748365, 2147483647}) {
    shifts.push_back(shift);
    shifts.push_back(-shift);
  }
  shifts.push_back(std::numeric_limits<std::int32_t>::min());
  std::uint32_t differing = 0;
  for (std::int32_t saturationShift : shifts) {
    const double term = SaturationTerm(saturationShift);
    for (int d = 1; d <= 255; ++d) {
      for (int n = 0; n <= d; ++n) {
        const double s = static_cast<float>(n / static_cast<double>(d));
        const double t = (((s * 2000) - 1000) + term) * static_cast<double>(kOneOver2000);
        float plain = static_cast<float>(t);
        if (t < 0) plain = 0;
        if (plain > 1) plain = 1;
        const double offset = term - 1000;
        const double folded = (s * 2000 + offset) * static_cast<double>(kOneOver2000);
        const float stored = static_cast<float>(folded);
        const float kernel = std::min(stored > 0.0f ? stored : 0.0f, 1.0f);
        if (Bits(plain) != Bits(kernel)) ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 0u);
}

// m1 = 2 lightness - m2 is a float, so the kernels skip its store: checked
// for every lightness and new saturation a pixel can have, that is for every
// (sum, delta) under every shift that leaves saturations unclipped, and for
// the clipped saturations 0 and 1.
TEST(KernelRewritesTest, M1NeedsNoStore) {
  std::uint32_t differing = 0;
  std::uint32_t checked = 0;
  auto check = [&](float lightness, float saturation) {
    const double l = lightness;
    const double s = saturation;
    const float m2 = static_cast<float>(lightness <= 0.5f ? (s + 1) * l : (l + s) - l * s);
    const double m1 = (l + l) - m2;
    if (static_cast<double>(static_cast<float>(m1)) != m1) ++differing;
    ++checked;
  };
  for (int sum = 0; sum <= 510; ++sum) {
    const float lightness = static_cast<float>(sum * static_cast<double>(kOneOver510));
    check(lightness, 0.0f);
    check(lightness, 1.0f);
    const int divisor = std::max(std::min(sum, 510 - sum), 1);
    for (int delta = sum % 2; delta <= std::min(sum, 510 - sum); delta += 2) {
      const double saturation = static_cast<float>(delta / static_cast<double>(divisor));
      for (std::int32_t shift = -199; shift <= 199; ++shift) {
        const double t = (((saturation * 2000) - 1000) + SaturationTerm(shift)) *
                         static_cast<double>(kOneOver2000);
        float newSaturation = static_cast<float>(t);
        if (t < 0) newSaturation = 0;
        if (newSaturation > 1) newSaturation = 1;
        check(lightness, newSaturation);
      }
    }
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(checked, 10000000u);
}

}  // namespace
}  // namespace corvel
