// The AVX2 operations of the hue and saturation kernel body
// (colour/adjust_pixels_template.h): blends, and byte shuffles that gather
// each channel and scatter the results by sextant; with CORVEL_FUSED defined
// first, the fused multiply-adds too. Included by the AVX2 kernel files
// only, each compiled for its own instruction set, so no include guard: one
// copy per file.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernel_blocks.h"
#include "colour/kernel_inline.h"
#include "colour/kernel_inputs.h"
#include "colour/x86/adjust_pixels_x86.h"

namespace corvel {
namespace {

using VecF = __m256;
using VecI = __m256i;
using VecD = __m256d;
using HalfF = __m128;
using HalfI = __m128i;
constexpr std::size_t kBlock = 8;
// Four blocks in flight are as fast as eight, with fewer values on the stack.
constexpr int kWays = 4;

CORVEL_ALWAYS_INLINE VecI SplatI(int v) { return _mm256_set1_epi32(v); }
CORVEL_ALWAYS_INLINE VecI Add(VecI a, VecI b) { return _mm256_add_epi32(a, b); }
CORVEL_ALWAYS_INLINE VecI Sub(VecI a, VecI b) { return _mm256_sub_epi32(a, b); }
CORVEL_ALWAYS_INLINE VecI Equal(VecI a, VecI b) { return _mm256_cmpeq_epi32(a, b); }
CORVEL_ALWAYS_INLINE VecI Greater(VecI a, VecI b) { return _mm256_cmpgt_epi32(a, b); }
template <int Bits>
CORVEL_ALWAYS_INLINE VecI ShiftLeft(VecI a) {
  return _mm256_slli_epi32(a, Bits);
}
CORVEL_ALWAYS_INLINE VecI MulLow16(VecI a, VecI b) { return _mm256_mullo_epi16(a, b); }
CORVEL_ALWAYS_INLINE VecI MulHigh16(VecI a, VecI b) { return _mm256_mulhi_epu16(a, b); }

CORVEL_ALWAYS_INLINE VecF SplatF(float v) { return _mm256_set1_ps(v); }
CORVEL_ALWAYS_INLINE VecF ToFloat(VecI a) { return _mm256_cvtepi32_ps(a); }
CORVEL_ALWAYS_INLINE VecI TruncateToInt(VecF a) { return _mm256_cvttps_epi32(a); }
CORVEL_ALWAYS_INLINE VecF Mul(VecF a, VecF b) { return _mm256_mul_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Div(VecF a, VecF b) { return _mm256_div_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Add(VecF a, VecF b) { return _mm256_add_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Sub(VecF a, VecF b) { return _mm256_sub_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Max(VecF a, VecF b) { return _mm256_max_ps(a, b); }
CORVEL_ALWAYS_INLINE VecF Min(VecF a, VecF b) { return _mm256_min_ps(a, b); }

CORVEL_ALWAYS_INLINE VecD SplatD(double v) { return _mm256_set1_pd(v); }
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfF a) { return _mm256_cvtps_pd(a); }
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfI a) { return _mm256_cvtepi32_pd(a); }
CORVEL_ALWAYS_INLINE HalfF ToFloat(VecD a) { return _mm256_cvtpd_ps(a); }
CORVEL_ALWAYS_INLINE HalfI TruncateToInt(VecD a) { return _mm256_cvttpd_epi32(a); }
CORVEL_ALWAYS_INLINE VecD Add(VecD a, VecD b) { return _mm256_add_pd(a, b); }
CORVEL_ALWAYS_INLINE VecD Sub(VecD a, VecD b) { return _mm256_sub_pd(a, b); }
CORVEL_ALWAYS_INLINE VecD Mul(VecD a, VecD b) { return _mm256_mul_pd(a, b); }

#ifdef CORVEL_FUSED
// a b + c, rounded once.
CORVEL_ALWAYS_INLINE VecF MulAdd(VecF a, VecF b, VecF c) { return _mm256_fmadd_ps(a, b, c); }
CORVEL_ALWAYS_INLINE VecD MulAdd(VecD a, VecD b, VecD c) { return _mm256_fmadd_pd(a, b, c); }
#endif

// mask ? a : b, for masks of whole lanes.
CORVEL_ALWAYS_INLINE __m256i Select(__m256i mask, __m256i a, __m256i b) {
  return _mm256_blendv_epi8(b, a, mask);
}
CORVEL_ALWAYS_INLINE __m256d Select(__m256d mask, __m256d a, __m256d b) {
  return _mm256_blendv_pd(b, a, mask);
}

CORVEL_ALWAYS_INLINE __m256i Max(__m256i a, __m256i b) { return _mm256_max_epi32(a, b); }
CORVEL_ALWAYS_INLINE __m256i Min(__m256i a, __m256i b) { return _mm256_min_epi32(a, b); }

CORVEL_ALWAYS_INLINE __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
CORVEL_ALWAYS_INLINE __m256d LessOrEqual(__m256d a, __m256d b) {
  return _mm256_cmp_pd(a, b, _CMP_LE_OQ);
}
// Hues of 0..719 less 360 from 360 on: below 360 the difference wraps
// around to above every hue, so the unsigned minimum keeps the hue.
CORVEL_ALWAYS_INLINE __m256i ReduceBelow360(__m256i hue) {
  return _mm256_min_epu32(hue, _mm256_sub_epi32(hue, _mm256_set1_epi32(360)));
}

CORVEL_ALWAYS_INLINE __m128 LowHalf(__m256 v) { return _mm256_castps256_ps128(v); }
CORVEL_ALWAYS_INLINE __m128 HighHalf(__m256 v) { return _mm256_extractf128_ps(v, 1); }
CORVEL_ALWAYS_INLINE __m128i LowHalf(__m256i v) { return _mm256_castsi256_si128(v); }
CORVEL_ALWAYS_INLINE __m128i HighHalf(__m256i v) { return _mm256_extracti128_si256(v, 1); }
CORVEL_ALWAYS_INLINE __m256 Join(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}
CORVEL_ALWAYS_INLINE __m256i Join(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Picks byte `first` of each of a lane's four pixels into the low byte of
// its dword.
CORVEL_ALWAYS_INLINE __m256i ChannelBytes(int first) {
  const char a = static_cast<char>(first);
  const char b = static_cast<char>(first + 3);
  const char c = static_cast<char>(first + 6);
  const char d = static_cast<char>(first + 9);
  const char z = static_cast<char>(0x80);
  return _mm256_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z,  //
                          a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z);
}

// The channels of each pixel in a dword: four pixels in the low 12 bytes of
// each 128-bit lane.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void LoadChannels(const std::uint8_t *block, __m256i &red, __m256i &green,
                                       __m256i &blue) {
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
  const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(block + 16));
  const __m256i bytes = Join(head, _mm_alignr_epi8(tail, head, 12));
  red = _mm256_shuffle_epi8(bytes, ChannelBytes(BlueFirst ? 2 : 0));
  green = _mm256_shuffle_epi8(bytes, ChannelBytes(1));
  blue = _mm256_shuffle_epi8(bytes, ChannelBytes(BlueFirst ? 0 : 2));
}

// For one sextant, the source byte (0 m1, 1 m2, 2 the ramp) of each of a
// pixel's three bytes in memory order.
template <bool BlueFirst>
constexpr int SextantSources(int red, int green, int blue) {
  return BlueFirst ? (blue | green << 8 | red << 16) : (red | green << 8 | blue << 16);
}

// Byte 0 m1, byte 1 m2, byte 2 the ramp, in each pixel's dword; then per
// pixel the three source bytes of its sextant, moved to the pixel's place in
// the 12 bytes of its lane, and the two lanes made contiguous.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void StoreChannels(std::uint8_t *block, __m256i sextant, __m256i m1,
                                        __m256i m2, __m256i ramp) {
  const __m256i sextantSources = _mm256_setr_epi32(
      SextantSources<BlueFirst>(1, 2, 0), SextantSources<BlueFirst>(2, 1, 0),
      SextantSources<BlueFirst>(0, 1, 2), SextantSources<BlueFirst>(0, 2, 1),
      SextantSources<BlueFirst>(2, 0, 1), SextantSources<BlueFirst>(1, 0, 2), 0, 0);
  const __m256i pixelBase = _mm256_setr_epi32(0, 0x040404, 0x080808, 0x0C0C0C,  //
                                              0, 0x040404, 0x080808, 0x0C0C0C);
  const __m256i packThree =
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                       0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i values =
      _mm256_or_si256(_mm256_or_si256(m1, _mm256_slli_epi32(m2, 8)), _mm256_slli_epi32(ramp, 16));
  const __m256i sources =
      _mm256_add_epi32(_mm256_permutevar8x32_epi32(sextantSources, sextant), pixelBase);
  const __m256i out = _mm256_permutevar8x32_epi32(
      _mm256_shuffle_epi8(values, _mm256_shuffle_epi8(sources, packThree)),
      _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(block), _mm256_castsi256_si128(out));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(block + 16), _mm256_extracti128_si256(out, 1));
}

#include "colour/adjust_pixels_template.h"

}  // namespace
}  // namespace corvel
