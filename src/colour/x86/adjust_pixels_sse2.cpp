// The SSE2 kernel of the hue and saturation adjustment: four pixels to a
// vector. The body, with its exact rewrites and their proofs, is
// colour/adjust_pixels_template.h; this file gives it SSE2's operations and
// makes no rewrite of its own. SSE2 has no byte shuffle, blend, 32-bit min,
// max or multiply: masks, 16-bit min and max and shifts stand in for them.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/kernel_blocks.h"
#include "colour/kernel_inline.h"
#include "colour/kernel_inputs.h"
#include "colour/x86/adjust_pixels_x86.h"

namespace corvel {
namespace {

using VecF = __m128;
using VecI = __m128i;
using VecD = __m128d;
using HalfF = __m128;  // the low two lanes
using HalfI = __m128i;
constexpr std::size_t kBlock = 4;
// Four blocks in flight are as fast as eight, with fewer values on the stack.
constexpr int kWays = 4;

CORVEL_ALWAYS_INLINE VecI SplatI(int v) { return _mm_set1_epi32(v); }
CORVEL_ALWAYS_INLINE VecI Add(VecI a, VecI b) { return _mm_add_epi32(a, b); }
CORVEL_ALWAYS_INLINE VecI Sub(VecI a, VecI b) { return _mm_sub_epi32(a, b); }
CORVEL_ALWAYS_INLINE VecI Equal(VecI a, VecI b) { return _mm_cmpeq_epi32(a, b); }
CORVEL_ALWAYS_INLINE VecI Greater(VecI a, VecI b) { return _mm_cmpgt_epi32(a, b); }
template <int Bits>
CORVEL_ALWAYS_INLINE VecI ShiftLeft(VecI a) {
  return _mm_slli_epi32(a, Bits);
}
CORVEL_ALWAYS_INLINE VecI MulLow16(VecI a, VecI b) { return _mm_mullo_epi16(a, b); }
CORVEL_ALWAYS_INLINE VecI MulHigh16(VecI a, VecI b) { return _mm_mulhi_epu16(a, b); }

CORVEL_ALWAYS_INLINE VecF SplatF(float v) { return _mm_set1_ps(v); }
CORVEL_ALWAYS_INLINE VecF ToFloat(VecI a) { return _mm_cvtepi32_ps(a); }
CORVEL_ALWAYS_INLINE VecI TruncateToInt(VecF a) { return _mm_cvttps_epi32(a); }
CORVEL_ALWAYS_INLINE VecF Mul(VecF a, VecF b) { return _mm_mul_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Div(VecF a, VecF b) { return _mm_div_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Add(VecF a, VecF b) { return _mm_add_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Sub(VecF a, VecF b) { return _mm_sub_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Max(VecF a, VecF b) { return _mm_max_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Min(VecF a, VecF b) { return _mm_min_ps(a, b); }

CORVEL_ALWAYS_INLINE VecD SplatD(double v) { return _mm_set1_pd(v); }
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfF a) { return _mm_cvtps_pd(a); }
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfI a) { return _mm_cvtepi32_pd(a); }
CORVEL_ALWAYS_INLINE HalfF ToFloat(VecD a) { return _mm_cvtpd_ps(a); }
CORVEL_ALWAYS_INLINE HalfI TruncateToInt(VecD a) { return _mm_cvttpd_epi32(a); }
CORVEL_ALWAYS_INLINE VecD Add(VecD a, VecD b) { return _mm_add_pd(a, b); }
CORVEL_ALWAYS_INLINE VecD Sub(VecD a, VecD b) { return _mm_sub_pd(a, b); }
CORVEL_ALWAYS_INLINE VecD Mul(VecD a, VecD b) { return _mm_mul_pd(a, b); }

// mask ? a : b, for masks of whole lanes.
CORVEL_ALWAYS_INLINE __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
CORVEL_ALWAYS_INLINE __m128d Select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// Every value the body takes the maximum or minimum of is within 0..510, so
// the 16-bit operations serve: the upper halves of the lanes are all 0.
CORVEL_ALWAYS_INLINE __m128i Max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
CORVEL_ALWAYS_INLINE __m128i Min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }

CORVEL_ALWAYS_INLINE __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
CORVEL_ALWAYS_INLINE __m128d LessOrEqual(__m128d a, __m128d b) { return _mm_cmple_pd(a, b); }
// Hues of 0..719 less 360 from 360 on.
CORVEL_ALWAYS_INLINE __m128i ReduceBelow360(__m128i hue) {
  return _mm_sub_epi32(
      hue, _mm_and_si128(_mm_cmpgt_epi32(hue, _mm_set1_epi32(359)), _mm_set1_epi32(360)));
}

// Half a vector is its low two lanes.
CORVEL_ALWAYS_INLINE __m128 LowHalf(__m128 v) { return v; }
CORVEL_ALWAYS_INLINE __m128i LowHalf(__m128i v) { return v; }
CORVEL_ALWAYS_INLINE __m128 HighHalf(__m128 v) { return _mm_movehl_ps(v, v); }
CORVEL_ALWAYS_INLINE __m128i HighHalf(__m128i v) {
  return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2));
}
CORVEL_ALWAYS_INLINE __m128 Join(__m128 low, __m128 high) { return _mm_movelh_ps(low, high); }
CORVEL_ALWAYS_INLINE __m128i Join(__m128i low, __m128i high) {
  return _mm_unpacklo_epi64(low, high);
}

// Each pixel's three bytes in the low bytes of its own dword.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void LoadChannels(const std::uint8_t *block, __m128i &red, __m128i &green,
                                       __m128i &blue) {
  std::uint32_t last;
  std::memcpy(&last, block + 8, 4);
  const __m128i bytes =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(block)),
                         _mm_cvtsi32_si128(static_cast<int>(last)));
  const __m128i pixels =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3)),
                         _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9)));
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i first = _mm_and_si128(pixels, byteMask);
  const __m128i third = _mm_and_si128(_mm_srli_epi32(pixels, 16), byteMask);
  red = BlueFirst ? third : first;
  green = _mm_and_si128(_mm_srli_epi32(pixels, 8), byteMask);
  blue = BlueFirst ? first : third;
}

template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void StoreChannels(std::uint8_t *block, __m128i sextant, __m128i m1,
                                        __m128i m2, __m128i ramp) {
  __m128i in[6];
  for (int k = 0; k < 6; ++k) in[k] = _mm_cmpeq_epi32(sextant, _mm_set1_epi32(k));
  const __m128i outRed =
      Select(_mm_or_si128(in[0], in[5]), m2, Select(_mm_or_si128(in[1], in[4]), ramp, m1));
  const __m128i outGreen =
      Select(_mm_or_si128(in[1], in[2]), m2, Select(_mm_or_si128(in[0], in[3]), ramp, m1));
  const __m128i outBlue =
      Select(_mm_or_si128(in[3], in[4]), m2, Select(_mm_or_si128(in[2], in[5]), ramp, m1));
  const __m128i firstOut = BlueFirst ? outBlue : outRed;
  const __m128i thirdOut = BlueFirst ? outRed : outBlue;
  const __m128i out = _mm_or_si128(_mm_or_si128(firstOut, _mm_slli_epi32(outGreen, 8)),
                                   _mm_slli_epi32(thirdOut, 16));

  // Four 3-byte pixels from four dwords: pairs into 6 bytes of each 64-bit
  // half, then the upper six bytes after the lower six.
  const __m128i evenLanes = _mm_set_epi32(0, -1, 0, -1);
  const __m128i pairs = _mm_or_si128(_mm_and_si128(out, evenLanes),
                                     _mm_srli_epi64(_mm_andnot_si128(evenLanes, out), 8));
  const __m128i packed =
      _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(block), packed);
  const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
  std::memcpy(block + 8, &last, 4);
}

#include "colour/adjust_pixels_template.h"

}  // namespace

void AdjustPixelsSse2(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  AdjustPixelsBody(bytes, pixelCount, inputs);
}

}  // namespace corvel
