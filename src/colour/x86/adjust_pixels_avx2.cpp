// The AVX2 kernel of the hue and saturation adjustment: eight pixels to a
// vector, four in each 128-bit lane. The body, with its exact rewrites and
// their proofs, is colour/adjust_pixels_template.h, on the operations of
// adjust_pixels_avx2_ops.h; no rewrite of its own.
#include "colour/x86/adjust_pixels_avx2_ops.h"

namespace corvel {

void AdjustPixelsAvx2(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  AdjustPixelsBody(bytes, pixelCount, inputs);
}

}  // namespace corvel
