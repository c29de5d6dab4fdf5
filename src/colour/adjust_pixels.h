// The plain pixel path of the hue and saturation adjustment: the definition
// that any faster kernel must match byte for byte.
#ifndef CORVEL_COLOUR_ADJUST_PIXELS_H
#define CORVEL_COLOUR_ADJUST_PIXELS_H

#include <cstddef>
#include <cstdint>

namespace corvel {

// The saturation change is scaled by this 32-bit float, not divided by 2000:
// it lies slightly above 0.0005 and decides the last bit.
inline constexpr float OneOver2000 = 0.0005f;

// 10 * saturationShift + 1000 as a 32-bit float, formed in 64 bits so that
// every shift is defined; beyond 2^24 the float rounds, but any such shift
// clips the saturation to 0 or 1 anyway.
inline float SaturationTerm(std::int32_t saturationShift) {
  return static_cast<float>(std::int64_t{10} * saturationShift + 1000);
}

// Adjusts pixelCount consecutive 3-byte pixels in place, each from its own
// bytes alone. blueFirst selects blue, green, red byte order. saturationTerm
// comes from SaturationTerm; hueShift is any number of degrees.
void AdjustPixels(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                  std::int32_t hueShift, float saturationTerm);

}  // namespace corvel

#endif
