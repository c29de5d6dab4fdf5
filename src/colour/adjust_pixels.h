// The plain pixel path of the hue and saturation adjustment: the definition
// that any faster kernel must match byte for byte.
#ifndef CORVEL_COLOUR_ADJUST_PIXELS_H
#define CORVEL_COLOUR_ADJUST_PIXELS_H

#include <cstdint>

#include "colour/kernel_inputs.h"

namespace corvel {

// 10 * saturationShift + 1000 as a 32-bit float, formed in 64 bits so that
// every shift is defined; beyond 2^24 the float rounds, but any such shift
// clips the saturation to 0 or 1 anyway.
inline float SaturationTerm(std::int32_t saturationShift) {
  return static_cast<float>(std::int64_t{10} * saturationShift + 1000);
}

// The kernels' inputs from the exported function's arguments: any non-zero
// bgrOrder is blue first, the hue shift is any number of degrees.
AdjustInputs PrepareAdjustInputs(std::int32_t bgrOrder, std::int32_t hueShift,
                                 std::int32_t saturationShift);

// The plain kernel.
AdjustPixelsFunction AdjustPixels;

}  // namespace corvel

#endif
