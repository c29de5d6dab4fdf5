// The x86 kernels of the hue and saturation adjustment: the same contract
// and the same bytes as AdjustPixels, several pixels at a time.
#ifndef CORVEL_COLOUR_X86_ADJUST_PIXELS_X86_H
#define CORVEL_COLOUR_X86_ADJUST_PIXELS_X86_H

#include "colour/kernel_inputs.h"

namespace corvel {

// Four pixels at a time; needs SSE2.
AdjustPixelsFunction AdjustPixelsSse2;

// Eight pixels at a time; needs AVX2 and an OS that saves its registers.
AdjustPixelsFunction AdjustPixelsAvx2;

// Eight pixels at a time with fused multiply-adds; needs AVX2 and FMA.
AdjustPixelsFunction AdjustPixelsAvx2Fma;

}  // namespace corvel

#endif
