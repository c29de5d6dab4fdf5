// The built-in sample image of the demo.
#include "sample_image.h"

#include <cmath>
#include <cstddef>

namespace corvel::tool {

namespace {

// Computes each pixel of the picture from its position alone, with no stored data. PixelAt picks
// the zone by row: the ramp above 64, the steps above 96, the hue band above 192, and the wheels
// over a grey background below that. Colours stay as doubles in 0..1 until MakeSampleImage turns
// them into bytes. The zone limits, wheel centres and background formula are fixed numbers that
// suit this size, so they must change together with it.
constexpr std::uint32_t kWidth = 512;
constexpr std::uint32_t kHeight = 384;
constexpr double kPi = 3.14159265358979323846;

struct Colour {
  double r, g, b;  // 0..1
};

// Hue is in degrees and must not be negative, as fmod keeps the sign; 360 wraps to 0. Hue 120 at
// full saturation and lightness 0.5 gives chroma 1, h 2, x 0 and m 0, so the third case returns
// pure green.
Colour FromHsl(double hue, double saturation, double lightness) {
  const double chroma = (1 - std::fabs(2 * lightness - 1)) * saturation;
  const double h = std::fmod(hue, 360.0) / 60;
  const double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  const double m = lightness - chroma / 2;
  Colour c{0, 0, 0};
  if (h < 1)
    c = {chroma, x, 0};
  else if (h < 2)
    c = {x, chroma, 0};
  else if (h < 3)
    c = {0, chroma, x};
  else if (h < 4)
    c = {0, x, chroma};
  else if (h < 5)
    c = {x, 0, chroma};
  else
    c = {chroma, 0, x};
  return {c.r + m, c.g + m, c.b + m};
}

std::uint8_t ToByte(double v) {
  const double clipped = v < 0 ? 0 : (v > 1 ? 1 : v);
  return static_cast<std::uint8_t>(std::lround(clipped * 255));
}

// Background of the wheels: a neutral diagonal from dark to light grey.
Colour Background(double x, double y) {
  const double v = 0.15 + 0.5 * (x / kWidth + (y - 192) / 192) / 2;
  return {v, v, v};
}

// The colour at (x, y) within the wheel band, or the background.
Colour WheelBandAt(double x, double y) {
  // With radius 80 and centres 168 apart, the wheels leave 8 pixels between them and at both
  // sides, so a point lies in one wheel at most.
  static const double kCentres[3] = {88, 256, 424};
  static const double kLightness[3] = {0.3, 0.5, 0.7};
  constexpr double kRadius = 80;
  constexpr double kCentreY = 288;
  for (int w = 0; w < 3; ++w) {
    const double dx = x - kCentres[w];
    // Rows count downward, so y is flipped to make the hue run counterclockwise from red at the
    // right.
    const double dy = kCentreY - y;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r <= kRadius) {
      double hue = std::atan2(dy, dx) * 180 / kPi;
      // atan2 gives -180 to 180 degrees, and FromHsl needs a hue that is not negative.
      if (hue < 0) hue += 360;
      return FromHsl(hue, r / kRadius, kLightness[w]);
    }
  }
  return Background(x, y);
}

Colour PixelAt(std::uint32_t px, std::uint32_t py) {
  const double x = px;
  if (py < 64) {
    const double v = x / (kWidth - 1);
    return {v, v, v};
  }
  if (py < 96) {
    // The integer division makes 16 steps of 32 pixels: px 100 is in step 3, which gives 51/255
    // and so the byte 51. The last step reaches 255.
    const double v = static_cast<double>(px / 32) * 17 / 255;
    return {v, v, v};
  }
  if (py < 192) {
    // Row 96 has lightness 0.8 and row 191 has 0.2, as 95 is the distance between them.
    const double lightness = 0.8 - 0.6 * (py - 96) / 95.0;
    return FromHsl(x * 360 / kWidth, 1.0, lightness);
  }
  // 4 x 4 samples a pixel smooth the edges of the wheels.
  Colour sum{0, 0, 0};
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const Colour c = WheelBandAt(x + (sx + 0.5) / 4, py + (sy + 0.5) / 4);
      sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
    }
  }
  return {sum.r / 16, sum.g / 16, sum.b / 16};
}

}  // namespace

Image MakeSampleImage() {
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.channels = 3;
  image.depth = 8;
  image.metadata.colour.hasSrgb = true;
  image.samples.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::uint8_t *out = image.samples.data();
  // The single output pointer relies on this order: rows from the top, pixels from the left, three
  // bytes each.
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const Colour c = PixelAt(x, y);
      *out++ = ToByte(c.r);
      *out++ = ToByte(c.g);
      *out++ = ToByte(c.b);
    }
  }
  return image;
}

}  // namespace corvel::tool
