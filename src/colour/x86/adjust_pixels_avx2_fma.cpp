// The AVX2 kernel of the hue and saturation adjustment with fused
// multiply-adds: eight pixels to a vector. The body, with its exact rewrites
// and their proofs (the fused ones among them), is
// colour/adjust_pixels_template.h, on the operations of
// adjust_pixels_avx2_ops.h; no rewrite of its own.
#define CORVEL_FUSED 1
#include "colour/x86/adjust_pixels_avx2_ops.h"

namespace corvel {

void AdjustPixelsAvx2Fma(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  AdjustPixelsBody(bytes, pixelCount, inputs);
}

}  // namespace corvel
