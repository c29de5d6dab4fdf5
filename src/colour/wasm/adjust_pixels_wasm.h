// The wasm SIMD128 kernel of the hue and saturation adjustment: the same
// contract and the same bytes as AdjustPixels, four pixels to a vector.
#ifndef CORVEL_COLOUR_WASM_ADJUST_PIXELS_WASM_H
#define CORVEL_COLOUR_WASM_ADJUST_PIXELS_WASM_H

#include <cstddef>
#include <cstdint>

namespace corvel {

// Needs an engine with wasm SIMD128: a module built with it does not load
// elsewhere, so the build without SIMD leaves this kernel out.
void AdjustPixelsSimd128(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                         std::int32_t hueShift, float saturationTerm);

}  // namespace corvel

#endif
