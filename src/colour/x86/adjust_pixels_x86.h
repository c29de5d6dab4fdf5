// The x86 kernels of the hue and saturation adjustment: the same contract
// and the same bytes as AdjustPixels, several pixels at a time.
#ifndef CORVEL_COLOUR_X86_ADJUST_PIXELS_X86_H
#define CORVEL_COLOUR_X86_ADJUST_PIXELS_X86_H

#include <cstddef>
#include <cstdint>

namespace corvel {

// Four pixels at a time; needs SSE2.
void AdjustPixelsSse2(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                      std::int32_t hueShift, float saturationTerm);

// Eight pixels at a time; needs AVX2 and an OS that saves its registers.
void AdjustPixelsAvx2(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                      std::int32_t hueShift, float saturationTerm);

}  // namespace corvel

#endif
