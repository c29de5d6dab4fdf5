// The 64-bit ARM kernel of the hue and saturation adjustment: the same
// contract and the same bytes as AdjustPixels, several pixels at a time.
#ifndef CORVEL_COLOUR_ARM_ADJUST_PIXELS_ARM_H
#define CORVEL_COLOUR_ARM_ADJUST_PIXELS_ARM_H

#include "colour/kernel_inputs.h"

namespace corvel {

// Sixteen pixels at a time; needs Advanced SIMD (NEON), which every aarch64
// processor has.
AdjustPixelsFunction AdjustPixelsNeon;

}  // namespace corvel

#endif
