// The AVX2 kernel of the hue and saturation adjustment: eight pixels to a
// vector, four in each 128-bit lane. The body is adjust_pixels_template.h,
// on the operations of adjust_pixels_avx2_ops.h.
#include "colour/x86/adjust_pixels_avx2_ops.h"

#define CORVEL_VEC(name) _mm256_##name
#define CORVEL_KERNEL AdjustPixelsAvx2
#include "colour/x86/adjust_pixels_template.h"
