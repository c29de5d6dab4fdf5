// The wasm SIMD128 kernel of the hue and saturation adjustment: the same
// contract and the same bytes as AdjustPixels, four pixels at a time.
#ifndef CORVEL_COLOUR_WASM_ADJUST_PIXELS_WASM_H
#define CORVEL_COLOUR_WASM_ADJUST_PIXELS_WASM_H

#include "colour/kernel_inputs.h"

namespace corvel {

// Needs an engine with wasm SIMD128: a module built with it does not load
// elsewhere, so the build for engines without SIMD leaves this kernel out.
AdjustPixelsFunction AdjustPixelsSimd128;

}  // namespace corvel

#endif
