// The plain pixel path of the hue and saturation adjustment.
#include "colour/adjust_pixels.h"

#include "colour/hsl_color.h"
#include "numeric/conversions.h"

namespace corvel {

namespace {

// hueShift reduced to 0..359. No overflow: the remainder of an int32 by 360
// lies within -359..359 for every value, INT32_MIN included.
std::uint32_t ReduceDegrees(std::int32_t hueShift) {
  const std::int32_t remainder = hueShift % 360;
  return static_cast<std::uint32_t>(remainder < 0 ? remainder + 360 : remainder);
}

}  // namespace

AdjustInputs PrepareAdjustInputs(std::int32_t bgrOrder, std::int32_t hueShift,
                                 std::int32_t saturationShift) {
  // (hi + hueShift) mod 360 equals (hi + hueShift mod 360) mod 360, and with
  // hi in 0..360 the second sum needs one subtraction: the reduced hue for
  // every shift, without a 64-bit division per pixel.
  return {bgrOrder != 0, ReduceDegrees(hueShift), SaturationTerm(saturationShift)};
}

void AdjustPixels(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  const bool blueFirst = inputs.blueFirst;
  const std::uint32_t turn = inputs.turn;
  const float saturationTerm = inputs.saturationTerm;
  HslColor colour(0);
  for (std::size_t i = 0; i < pixelCount; ++i, bytes += 3) {
    if (blueFirst) {
      colour.SetRgb(bytes[2], bytes[1], bytes[0]);
    } else {
      colour.SetRgb(bytes[0], bytes[1], bytes[2]);
    }

    // The hue is 0..360, so truncation never clamps; the fraction is lost.
    std::uint32_t hue = TruncateToLevel(colour.GetHue(), 360) + turn;
    if (hue >= 360) hue -= 360;

    // In this order, in double. s is 0..1 and |saturationTerm| below 2^35,
    // so t is far inside the float range and a plain conversion stores it.
    const double s = colour.GetSaturation();
    const double t = (((s * 2000) - 1000) + saturationTerm) * kOneOver2000;
    float saturation = static_cast<float>(t);
    if (t < 0) saturation = 0;
    if (saturation > 1) saturation = 1;

    colour.SetHue(static_cast<float>(hue));  // whole degrees: exact
    colour.SetSaturation(saturation);

    const std::uint8_t red = colour.GetRed();
    const std::uint8_t green = colour.GetGreen();
    const std::uint8_t blue = colour.GetBlue();
    if (blueFirst) {
      bytes[0] = blue;
      bytes[1] = green;
      bytes[2] = red;
    } else {
      bytes[0] = red;
      bytes[1] = green;
      bytes[2] = blue;
    }
  }
}

}  // namespace corvel
