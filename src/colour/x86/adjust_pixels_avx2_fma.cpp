// The AVX2 kernel of the hue and saturation adjustment with fused
// multiply-adds, where they are proven to give the plain path's bytes: eight
// pixels to a vector. The body is adjust_pixels_template.h, on the
// operations of adjust_pixels_avx2_ops.h.
#include "colour/x86/adjust_pixels_avx2_ops.h"

#define CORVEL_VEC(name) _mm256_##name
#define CORVEL_KERNEL AdjustPixelsAvx2Fma
#define CORVEL_FUSED 1
#include "colour/x86/adjust_pixels_template.h"
