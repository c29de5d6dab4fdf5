// Tests of HslColor and HueToChannel: every float to the last bit, every
// byte exactly.
#include "colour/hsl_color.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace corvel {

// Reads the fields that have no accessor, without converting anything.
struct HslColorInspector {
  // Unlike GetHue, this can return a stale value: after SetRgb it still holds the previous
  // colour's hue until something converts.
  static float Hue(const HslColor &colour) { return colour.Hue; }
  static float Saturation(const HslColor &colour) { return colour.Saturation; }
  static float Lightness(const HslColor &colour) { return colour.Lightness; }
  static bool RgbCurrent(const HslColor &colour) { return colour.RgbCurrent; }
  static bool HslCurrent(const HslColor &colour) { return colour.HslCurrent; }
};

namespace {

using Inspector = HslColorInspector;

// Ints, because std::uint8_t would stream as a character in the failure messages.
struct Rgb {
  int red;
  int green;
  int blue;
};

bool operator==(const Rgb &a, const Rgb &b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

std::ostream &operator<<(std::ostream &out, const Rgb &c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// Channels must be 0 to 255, as the casts would wrap 256 to 0. The result has current bytes and
// stale floats, so the first read of a float runs the conversion under test.
HslColor FromRgb(const Rgb &c) {
  HslColor colour(0);
  colour.SetRgb(static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green),
                static_cast<std::uint8_t>(c.blue));
  return colour;
}

// Takes a non-const reference because the getters may convert: after a setter, this call
// recomputes the bytes from the floats and marks them current.
Rgb ReadRgb(HslColor &colour) { return {colour.GetRed(), colour.GetGreen(), colour.GetBlue()}; }

static_assert(std::is_trivially_copyable_v<HslColor>);
static_assert(!std::is_polymorphic_v<HslColor>);

TEST(HslColorTest, ConstantsAreTheNearestFloats) {
  // Widening a float to double is exact, so equality with these decimals pins the last bit. Both
  // constants lie slightly above the true quotients, which decides some truncated bytes further
  // down.
  EXPECT_EQ(static_cast<double>(kOneOver510), 0.0019607844296842813);
  EXPECT_EQ(static_cast<double>(kOneOver60), 0.01666666753590107);
}

TEST(HslColorTest, UpdateHslGivesEveryFloatToTheLastBit) {
  struct Case {
    Rgb rgb;
    double hue;
    double saturation;
    double lightness;
  };
  // For 200, 100, 50 the largest and smallest channels sum to 250 and differ by 150: lightness 250
  // / 510, saturation 150 / 250 = 0.6, hue 60 * (100 - 50) / 150 = 20. For 255, 200, 200 the sum
  // 455 is past the middle, so the divisor is 510 - 455 = 55 and the saturation 55 / 55 = 1.
  const Case cases[] = {
      {{255, 0, 0}, 360, 1, 0.5},
      {{0, 255, 0}, 120, 1, 0.5},
      {{0, 0, 255}, 240, 1, 0.5},
      {{255, 255, 0}, 60, 1, 0.5},
      {{0, 255, 255}, 180, 1, 0.5},
      {{255, 0, 255}, 300, 1, 0.5},
      {{255, 1, 0}, 0.23529052734375, 1, 0.5},
      {{255, 0, 1}, 359.76470947265625, 1, 0.5},
      {{255, 128, 0}, 30.117645263671875, 1, 0.5},
      {{200, 100, 50}, 20, 0.6000000238418579, 0.4901961088180542},
      {{10, 20, 30}, 210, 0.5, 0.0784313753247261},
      {{127, 128, 128}, 180, 0.003921568859368563, 0.5},
      {{128, 128, 128}, 0, 0, 0.501960813999176},
      {{255, 255, 255}, 0, 0, 1},
      {{0, 0, 0}, 0, 0, 0},
      {{255, 200, 200}, 360, 1, 0.8921568989753723},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rgb);
    HslColor colour = FromRgb(c.rgb);
    EXPECT_EQ(static_cast<double>(colour.GetHue()), c.hue);
    EXPECT_EQ(static_cast<double>(colour.GetSaturation()), c.saturation);
    // Read straight from the field, so it must follow GetHue or GetSaturation, which bring the
    // floats up to date.
    EXPECT_EQ(static_cast<double>(Inspector::Lightness(colour)), c.lightness);
    // The conversion leaves the bytes as they were.
    EXPECT_EQ(ReadRgb(colour), c.rgb);
  }
}

TEST(HslColorTest, TiedMaximaGiveTheSharedAngleExactly) {
  for (int high = 1; high <= 255; ++high) {
    // Stopping below high leaves out the greys, which have no hue to share.
    for (int low = 0; low < high; ++low) {
      SCOPED_TRACE(::testing::Message() << "high " << high << ", low " << low);
      EXPECT_EQ(FromRgb({high, high, low}).GetHue(), 60.0f);
      EXPECT_EQ(FromRgb({low, high, high}).GetHue(), 180.0f);
      EXPECT_EQ(FromRgb({high, low, high}).GetHue(), 300.0f);
      // Red alone at the maximum with green equal to blue stays at 360.
      EXPECT_EQ(FromRgb({high, low, low}).GetHue(), 360.0f);
    }
  }
}

TEST(HslColorTest, EveryColourConvertsIntoTheRangesOfTheFloats) {
  // One object serves for the whole loop, so a SetRgb that failed to mark the floats stale would
  // leave the getters returning the previous colour's values.
  HslColor colour(0);
  // Counted and checked once at the end, rather than with an assertion for each of the 16,777,216
  // colours.
  std::uint32_t outside = 0;
  for (std::uint32_t packed = 0; packed < (1u << 24); ++packed) {
    const auto red = static_cast<std::uint8_t>(packed & 0xFF);
    const auto green = static_cast<std::uint8_t>((packed >> 8) & 0xFF);
    const auto blue = static_cast<std::uint8_t>(packed >> 16);
    colour.SetRgb(red, green, blue);
    const float hue = colour.GetHue();
    const float saturation = colour.GetSaturation();
    const float lightness = Inspector::Lightness(colour);
    const bool grey = red == green && green == blue;
    // Hue 0 is kept for greys; a pure red reports 360, hence the strict lower bound for the rest.
    const bool hueInRange = grey ? hue == 0 : hue > 0 && hue <= 360;
    // Written as negated ranges so that a NaN, which fails both comparisons, counts as outside.
    if (!hueInRange || !(saturation >= 0 && saturation <= 1) || (grey && saturation != 0) ||
        !(lightness >= 0 && lightness <= 1)) {
      ++outside;
    }
  }
  EXPECT_EQ(outside, 0u);
}

TEST(HslColorTest, EveryGreyLevelComesBackUnchanged) {
  for (int v = 0; v <= 255; ++v) {
    SCOPED_TRACE(v);
    HslColor colour = FromRgb({v, v, v});
    EXPECT_EQ(colour.GetHue(), 0.0f);
    EXPECT_EQ(colour.GetSaturation(), 0.0f);
    // Any hue: a saturation of exactly 0 takes the grey path.
    colour.SetHue(123);
    // SetHue made the bytes stale, so they are rebuilt from the lightness. The product with 255 is
    // truncated, so falling even slightly short of v would give v - 1.
    EXPECT_EQ(ReadRgb(colour), (Rgb{v, v, v}));
  }
}

TEST(HslColorTest, SettersConvertBackToTheseBytes) {
  enum class Set { Hue, Saturation };
  struct Case {
    Rgb before;
    Set what;
    float value;
    Rgb after;
  };
  // For 0, 255, 0 turned to hue 140, m1 is 0 and m2 is 1. Blue is taken at 140 - 120 = 20 degrees,
  // a third of the way up the ramp, giving 85; green at 140 is still on the plateau at 255.
  const Case cases[] = {
      // Its own hue, yet m1 * 255 is 9.9999994 and truncates to 9.
      {{10, 20, 30}, Set::Hue, 210, {9, 20, 30}},
      {{255, 0, 0}, Set::Hue, 0, {255, 0, 0}},
      {{255, 0, 0}, Set::Hue, 360, {255, 0, 0}},
      // 0.5 * 255 = 127.5 truncates.
      {{255, 0, 0}, Set::Saturation, 0, {127, 127, 127}},
      {{0, 255, 0}, Set::Hue, 140, {0, 255, 85}},
      // 105 only with the float factor for 1/60; dividing by 60 gives 104.
      {{92, 15, 240}, Set::Hue, 144, {14, 240, 105}},
      // Lightness above 0.5 takes the second formula for m2.
      {{255, 200, 200}, Set::Hue, 120, {200, 255, 200}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.before << (c.what == Set::Hue ? " hue " : " saturation ") << c.value);
    HslColor colour = FromRgb(c.before);
    if (c.what == Set::Hue) {
      colour.SetHue(c.value);
    } else {
      colour.SetSaturation(c.value);
    }
    EXPECT_EQ(ReadRgb(colour), c.after);
  }
}

TEST(HslColorTest, PackedConstructorTakesTheLowThreeBytes) {
  for (std::uint32_t top : {0x00u, 0x5Au, 0xFFu}) {
    SCOPED_TRACE(top);
    // Red is the lowest byte, then green, then blue; the top byte must have no effect on the
    // colour.
    HslColor colour((top << 24) | (51u << 16) | (102u << 8) | 153u);
    // The flags are checked before GetHue, which would set the second one.
    EXPECT_TRUE(Inspector::RgbCurrent(colour));
    EXPECT_FALSE(Inspector::HslCurrent(colour));
    EXPECT_EQ(ReadRgb(colour), (Rgb{153, 102, 51}));
    // 60 * (102 - 51) / (153 - 51) = 30.
    EXPECT_EQ(colour.GetHue(), 30.0f);
  }
}

TEST(HslColorTest, FlagsFollowTheThreeStates) {
  HslColor colour(0);
  // Captures by reference and reads through the inspector, so looking at the flags does not change
  // them.
  auto state = [&colour] {
    return std::make_pair(Inspector::RgbCurrent(colour), Inspector::HslCurrent(colour));
  };
  const auto bytesOnly = std::make_pair(true, false);
  const auto both = std::make_pair(true, true);
  const auto floatsOnly = std::make_pair(false, true);

  colour.SetRgb(200, 100, 50);
  EXPECT_EQ(state(), bytesOnly);
  colour.GetGreen();
  EXPECT_EQ(state(), bytesOnly);
  colour.GetSaturation();
  EXPECT_EQ(state(), both);
  colour.SetHue(50);
  EXPECT_EQ(state(), floatsOnly);
  // Reading the floats back neither converts nor forgets the new hue.
  EXPECT_EQ(colour.GetHue(), 50.0f);
  EXPECT_EQ(state(), floatsOnly);
  // Green is taken at 50 degrees: 50 + 150 * 50 / 60 = 175. Blue falls to m1, whose product with
  // 255 ends just under 50 and truncates to 49.
  EXPECT_EQ(ReadRgb(colour), (Rgb{200, 175, 49}));
  EXPECT_EQ(state(), both);
  EXPECT_EQ(colour.GetHue(), 50.0f);  // converting back keeps the floats

  // SetRgb only marks the floats stale; the next read recomputes all three.
  colour.SetRgb(10, 20, 30);
  EXPECT_EQ(state(), bytesOnly);
  // The old hue is still in the field, which shows that SetRgb itself converted nothing.
  EXPECT_EQ(Inspector::Hue(colour), 50.0f);
  // The setter must first convert the new bytes, then replace the saturation; otherwise the hue
  // would stay 50 and the lightness would belong to the earlier colour.
  colour.SetSaturation(0);
  EXPECT_EQ(state(), floatsOnly);
  EXPECT_EQ(Inspector::Hue(colour), 210.0f);
  EXPECT_EQ(static_cast<double>(Inspector::Lightness(colour)), 0.0784313753247261);
  // The grey of the lightness of the bytes loaded last.
  EXPECT_EQ(ReadRgb(colour), (Rgb{20, 20, 20}));  // 20.0000007 truncated
  EXPECT_EQ(Inspector::Saturation(colour), 0.0f);
}

TEST(HueToChannelTest, OneWrapBringsAnglesIntoATurn) {
  // Both values are exact in binary, so the expected bytes below depend on the ramp and the
  // truncation alone.
  const float m1 = 0.25f;
  const float m2 = 0.75f;
  struct Case {
    float angle;
    float within;
  };
  // Each pair differs by one turn: 480 - 360 = 120 and -150 + 360 = 210. A hue of 0 to 360 shifted
  // by 120 either way stays within -120 to 480, so a single wrap is enough.
  const Case cases[] = {
      {480, 120}, {-120, 240}, {400, 40}, {-150, 210}, {-240, 120}, {600, 240}, {-20, 340},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(HueToChannel(m1, m2, c.angle), HueToChannel(m1, m2, c.within));
  }
  // The four ranges: m2 * 255 = 191.25, m1 * 255 = 63.75, both truncated.
  EXPECT_EQ(HueToChannel(m1, m2, 120), 191);
  EXPECT_EQ(HueToChannel(m1, m2, 240), 63);
  // Rising ramp: (0.25 + 0.5 * 40 / 60) * 255 = 148.75, truncated to 148.
  EXPECT_EQ(HueToChannel(m1, m2, 40), 148);
  // Falling ramp, measured back from 240: (0.25 + 0.5 * 30 / 60) * 255 = 127.5, truncated to 127.
  EXPECT_EQ(HueToChannel(m1, m2, 210), 127);
  // 360 is not wrapped and gives m1, as 0 does.
  EXPECT_EQ(HueToChannel(m1, m2, 360), 63);
  EXPECT_EQ(HueToChannel(m1, m2, 0), 63);
}

}  // namespace
}  // namespace corvel
