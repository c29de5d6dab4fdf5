// HslColor: one colour as channel bytes and as hue, saturation and lightness,
// each view converted from the other only when it is read.
#ifndef CORVEL_COLOUR_HSL_COLOR_H
#define CORVEL_COLOUR_HSL_COLOR_H

#include <cstdint>

#include "colour/kernel_inputs.h"  // kOneOver510 and kOneOver60
#include "numeric/conversions.h"

namespace corvel {

// A channel is v * 255 truncated toward zero. From hues within -240..600 and
// saturations within 0..1 it is always 0..255; other inputs (NaN included)
// clamp to 0..255 instead of being undefined.
inline std::uint8_t TruncateToChannel(double value) {
  return static_cast<std::uint8_t>(TruncateToLevel(value, 255));
}

// One channel from the two intermediate values of the conversion back to
// bytes, at the angle `hue` in degrees.
inline std::uint8_t HueToChannel(float m1, float m2, float hue) {
  // One wrap only: hues within -240..600 need no more. 360 stays 360, which
  // gives m1 as 0 does. The wrapped angle keeps double precision.
  double h = hue;
  if (h > 360) {
    h = h - 360;
  } else if (h < 0) {
    h = h + 360;
  }
  const double low = m1;
  const double high = m2;
  double v;
  if (h < 60) {
    v = (h * (high - low)) * kOneOver60 + low;
  } else if (h < 180) {
    v = high;
  } else if (h < 240) {
    v = ((high - low) * (240 - h)) * kOneOver60 + low;
  } else {
    v = low;  // also a NaN angle
  }
  return TruncateToChannel(v * 255);
}

// A small value type: no heap, nothing to release, trivially copyable. Each
// view has a flag saying it is current; at least one of them always is.
class HslColor {
 public:
  // Red in bits 0-7, green in 8-15, blue in 16-23; bits 24-31 are ignored.
  explicit HslColor(std::uint32_t packed)
      : Red(static_cast<std::uint8_t>(packed & 0xFFu)),
        Green(static_cast<std::uint8_t>((packed >> 8) & 0xFFu)),
        Blue(static_cast<std::uint8_t>((packed >> 16) & 0xFFu)) {}

  // Marks the float view stale without clearing it; the next read recomputes
  // all three floats.
  void SetRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    Red = red;
    Green = green;
    Blue = blue;
    HslCurrent = false;
    RgbCurrent = true;
  }

  std::uint8_t GetRed() {
    UpdateRgb();
    return Red;
  }
  std::uint8_t GetGreen() {
    UpdateRgb();
    return Green;
  }
  std::uint8_t GetBlue() {
    UpdateRgb();
    return Blue;
  }

  float GetHue() {
    UpdateHsl();
    return Hue;
  }
  float GetSaturation() {
    UpdateHsl();
    return Saturation;
  }

  // Both setters convert first, so that the lightness (which has no setter)
  // is that of the bytes loaded last.
  void SetHue(float hue) {
    UpdateHsl();
    RgbCurrent = false;
    Hue = hue;
  }
  void SetSaturation(float saturation) {
    UpdateHsl();
    RgbCurrent = false;
    Saturation = saturation;
  }

 private:
  friend struct HslColorInspector;  // tests read the fields bit for bit

  void UpdateHsl();
  void UpdateRgb();

  std::uint8_t Red;
  std::uint8_t Green;
  std::uint8_t Blue;
  // Undefined until the first conversion; zeroed so that copies read no
  // indeterminate values.
  float Hue = 0;
  float Saturation = 0;
  float Lightness = 0;
  bool RgbCurrent = true;
  bool HslCurrent = false;
};

inline void HslColor::UpdateHsl() {
  if (HslCurrent) return;

  // Every value derived from the bytes here is far inside the float range,
  // so plain conversions store them, rounding to nearest.
  int max = Red > Green ? Red : Green;
  if (Blue > max) max = Blue;
  int min = Red < Green ? Red : Green;
  if (Blue < min) min = Blue;
  const float delta = static_cast<float>(max - min);  // exact
  const int sum = max + min;
  // Exact in double (9 bits times 24 bits); rounded only by the store.
  const double lightness = sum * static_cast<double>(kOneOver510);
  Lightness = static_cast<float>(lightness);

  if (max == min) {
    Saturation = 0;
    Hue = 0;
    HslCurrent = true;
    return;
  }

  const float distanceRed = static_cast<float>((max - Red) / static_cast<double>(delta));
  const float distanceGreen = static_cast<float>((max - Green) / static_cast<double>(delta));
  const float distanceBlue = static_cast<float>((max - Blue) / static_cast<double>(delta));

  // The unrounded lightness decides: at sum 255 it is just above 0.5, where
  // both divisors are 255.
  const int divisor = lightness > 0.5 ? 510 - sum : sum;
  Saturation = static_cast<float>(delta / static_cast<double>(divisor));

  // Not alternatives: on a tie blue overrides green and green overrides red.
  // Tied formulas agree exactly, so only the work differs.
  float hue = 0;
  if (Red == max) {
    hue = static_cast<float>(((static_cast<double>(distanceBlue) + 6) - distanceGreen) * 60);
  }
  if (Green == max) {
    hue = static_cast<float>(((static_cast<double>(distanceRed) + 2) - distanceBlue) * 60);
  }
  if (Blue == max) {
    hue = static_cast<float>(((static_cast<double>(distanceGreen) + 4) - distanceRed) * 60);
  }
  // Strict: pure red and every red with green equal to blue stay at 360.
  if (hue > 360) hue = static_cast<float>(static_cast<double>(hue) - 360);
  Hue = hue;
  HslCurrent = true;
}

inline void HslColor::UpdateRgb() {
  if (RgbCurrent) return;

  // Exactly 0 only: any other saturation takes the coloured path.
  if (Saturation == 0) {
    const std::uint8_t grey = TruncateToChannel(static_cast<double>(Lightness) * 255);
    Red = grey;
    Green = grey;
    Blue = grey;
    RgbCurrent = true;
    return;
  }

  // Hue and saturation are whatever the caller set, so these stores go
  // through StoreFloat, defined beyond the float range too.
  const double lightness = Lightness;
  const double saturation = Saturation;
  const float m2 =
      StoreFloat(Lightness <= 0.5f ? (saturation + 1) * lightness
                                   : (lightness + saturation) - lightness * saturation);
  const float m1 = StoreFloat((lightness + lightness) - m2);
  Red = HueToChannel(m1, m2, StoreFloat(static_cast<double>(Hue) + 120));
  Green = HueToChannel(m1, m2, Hue);
  Blue = HueToChannel(m1, m2, StoreFloat(static_cast<double>(Hue) - 120));
  RgbCurrent = true;
}

}  // namespace corvel

#endif
