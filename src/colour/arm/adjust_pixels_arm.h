// The 64-bit ARM kernel of the hue and saturation adjustment: the same
// contract and the same bytes as AdjustPixels, sixteen pixels at a time.
#ifndef CORVEL_COLOUR_ARM_ADJUST_PIXELS_ARM_H
#define CORVEL_COLOUR_ARM_ADJUST_PIXELS_ARM_H

#include <cstddef>
#include <cstdint>

namespace corvel {

// Needs Advanced SIMD (NEON), which every aarch64 processor has.
void AdjustPixelsNeon(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                      std::int32_t hueShift, float saturationTerm);

}  // namespace corvel

#endif
