// The SSE2 kernel of the hue and saturation adjustment: four pixels to a
// vector, operation for operation the plain path (adjust_pixels.cpp and
// hsl_color.h), with the same exact rewrites as the AVX2 kernel (explained
// there, proven by tests/colour/kernel_rewrites_test.cpp). SSE2 has no byte
// shuffle, blend, 32-bit min, max or multiply: masks, 16-bit min and max
// (every value here is below 2^15) and shifts stand in for them.
#include <emmintrin.h>

#include <cstring>

#include "colour/kernel_inputs.h"
#include "colour/x86/adjust_pixels_x86.h"

#if defined(__GNUC__)
#define CORVEL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define CORVEL_ALWAYS_INLINE inline
#endif

namespace corvel {
namespace {

constexpr std::size_t kBlock = 4;  // pixels per vector
// As in the AVX2 kernel: several blocks through each step at a time.
constexpr int kWays = 8;

struct Setup {
  __m128i turn;  // the hue shift reduced to 0..359
  __m128d saturationOffset;  // saturationTerm - 1000
};

Setup MakeSetup(const AdjustInputs& inputs) {
  return {_mm_set1_epi32(static_cast<int>(inputs.turn)),
          _mm_set1_pd(static_cast<double>(inputs.saturationTerm) - 1000)};
}

// mask ? a : b, for masks of whole lanes.
CORVEL_ALWAYS_INLINE __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
CORVEL_ALWAYS_INLINE __m128d Select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

CORVEL_ALWAYS_INLINE __m128 HighPair(__m128 v) { return _mm_movehl_ps(v, v); }
CORVEL_ALWAYS_INLINE __m128i HighPair(__m128i v) {
  return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2));
}
CORVEL_ALWAYS_INLINE __m128i JoinPairs(__m128i low, __m128i high) {
  return _mm_unpacklo_epi64(low, high);
}

// The new saturation of two pixels, as the AVX2 kernel's NewSaturation.
CORVEL_ALWAYS_INLINE __m128 NewSaturation(__m128 saturation, __m128d saturationOffset) {
  __m128d t = _mm_mul_pd(_mm_cvtps_pd(saturation), _mm_set1_pd(2000));
  t = _mm_add_pd(t, saturationOffset);
  t = _mm_mul_pd(t, _mm_set1_pd(static_cast<double>(OneOver2000)));
  t = _mm_max_pd(t, _mm_setzero_pd());
  return _mm_min_ps(_mm_cvtpd_ps(t), _mm_set1_ps(1));
}

// The channel bytes of UpdateRgb for two pixels, as the AVX2 kernel's
// RgbBytes: in the two low lanes of each result.
struct Bytes2 {
  __m128i low;
  __m128i high;
  __m128i ramp;
};

CORVEL_ALWAYS_INLINE Bytes2 RgbBytes(__m128 lightness, __m128 saturation, __m128i j) {
  const __m128d l = _mm_cvtps_pd(lightness);
  const __m128d s = _mm_cvtps_pd(saturation);
  const __m128d dark = _mm_mul_pd(_mm_add_pd(s, _mm_set1_pd(1)), l);
  const __m128d light = _mm_sub_pd(_mm_add_pd(l, s), _mm_mul_pd(l, s));
  const __m128d useDark = _mm_cmple_pd(l, _mm_set1_pd(0.5));
  const __m128d m2 = _mm_cvtps_pd(_mm_cvtpd_ps(Select(useDark, dark, light)));
  const __m128d m1 = _mm_sub_pd(_mm_add_pd(l, l), m2);  // a float (Sterbenz)
  __m128d ramp = _mm_mul_pd(_mm_cvtepi32_pd(j), _mm_sub_pd(m2, m1));
  ramp = _mm_mul_pd(ramp, _mm_set1_pd(static_cast<double>(OneOver60)));
  ramp = _mm_add_pd(ramp, m1);
  const __m128d scale = _mm_set1_pd(255);
  return {_mm_cvttpd_epi32(_mm_mul_pd(m1, scale)), _mm_cvttpd_epi32(_mm_mul_pd(m2, scale)),
          _mm_cvttpd_epi32(_mm_mul_pd(ramp, scale))};
}

CORVEL_ALWAYS_INLINE __m128 ToFloat(__m128i v) { return _mm_cvtepi32_ps(v); }

#define CORVEL_EACH_BLOCK for (int g = 0; g < N; ++g)

// N blocks of four pixels, 12 N bytes, read and written exactly.
template <bool BlueFirst, int N>
CORVEL_ALWAYS_INLINE void AdjustBlocks(std::uint8_t* p, const Setup& s) {
  const __m128i one = _mm_set1_epi32(1);

  // Each pixel's three bytes in the low bytes of its own dword.
  __m128i red[N], green[N], blue[N];
  CORVEL_EACH_BLOCK {
    const std::uint8_t* block = p + 3 * kBlock * g;
    std::uint32_t last;
    std::memcpy(&last, block + 8, 4);
    const __m128i bytes =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block)),
                           _mm_cvtsi32_si128(static_cast<int>(last)));
    const __m128i pixels =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3)),
                           _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9)));
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i first = _mm_and_si128(pixels, byteMask);
    const __m128i third = _mm_and_si128(_mm_srli_epi32(pixels, 16), byteMask);
    red[g] = BlueFirst ? third : first;
    green[g] = _mm_and_si128(_mm_srli_epi32(pixels, 8), byteMask);
    blue[g] = BlueFirst ? first : third;
  }

  // UpdateHsl.
  __m128i max[N], delta[N];
  __m128 lightness[N], saturation[N];
  CORVEL_EACH_BLOCK {
    max[g] = _mm_max_epi16(_mm_max_epi16(red[g], green[g]), blue[g]);
    const __m128i min = _mm_min_epi16(_mm_min_epi16(red[g], green[g]), blue[g]);
    delta[g] = _mm_sub_epi32(max[g], min);
    const __m128i sum = _mm_add_epi32(max[g], min);
    lightness[g] = _mm_mul_ps(ToFloat(sum), _mm_set1_ps(OneOver510));
    const __m128i divisor =
        _mm_max_epi16(_mm_min_epi16(sum, _mm_sub_epi32(_mm_set1_epi32(510), sum)), one);
    saturation[g] = _mm_div_ps(ToFloat(delta[g]), ToFloat(divisor));
  }

  // The whole degrees of the hue, floor(A / delta), shifted and reduced.
  __m128i newHue[N];
  CORVEL_EACH_BLOCK {
    const __m128i greenMax = _mm_cmpeq_epi32(green[g], max[g]);
    const __m128i blueMax = _mm_cmpeq_epi32(blue[g], max[g]);
    const __m128i toRed = _mm_sub_epi32(max[g], red[g]);
    const __m128i toGreen = _mm_sub_epi32(max[g], green[g]);
    const __m128i toBlue = _mm_sub_epi32(max[g], blue[g]);
    const __m128i nx = Select(blueMax, toGreen, Select(greenMax, toRed, toBlue));
    const __m128i ny = Select(blueMax, toRed, Select(greenMax, toBlue, toGreen));
    const __m128i k =
        Select(blueMax, _mm_set1_epi32(4), Select(greenMax, _mm_set1_epi32(2), _mm_set1_epi32(6)));
    const __m128i sixtieths =
        _mm_sub_epi32(_mm_add_epi32(_mm_mullo_epi16(k, delta[g]), nx), ny);
    const __m128i a = _mm_sub_epi32(_mm_slli_epi32(sixtieths, 6), _mm_slli_epi32(sixtieths, 2));
    __m128i hue = _mm_cvttps_epi32(_mm_div_ps(ToFloat(a), ToFloat(_mm_max_epi16(delta[g], one))));
    const __m128i turnDown =
        _mm_andnot_si128(_mm_or_si128(greenMax, blueMax), _mm_cmpgt_epi32(nx, ny));
    hue = _mm_sub_epi32(hue, _mm_and_si128(turnDown, _mm_set1_epi32(360)));
    newHue[g] = _mm_add_epi32(hue, s.turn);
    newHue[g] = _mm_sub_epi32(
        newHue[g],
        _mm_and_si128(_mm_cmpgt_epi32(newHue[g], _mm_set1_epi32(359)), _mm_set1_epi32(360)));
  }

  __m128 newSaturation[N];
  CORVEL_EACH_BLOCK {
    newSaturation[g] = _mm_movelh_ps(NewSaturation(saturation[g], s.saturationOffset),
                                     NewSaturation(HighPair(saturation[g]), s.saturationOffset));
  }

  // Sextant and ramp position, as in the AVX2 kernel.
  __m128i sextant[N], j[N];
  CORVEL_EACH_BLOCK {
    sextant[g] = _mm_mulhi_epu16(newHue[g], _mm_set1_epi32(1093));
    const __m128i r = _mm_sub_epi32(newHue[g], _mm_mullo_epi16(sextant[g], _mm_set1_epi32(60)));
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(sextant[g], one), one);
    j[g] = Select(odd, _mm_sub_epi32(_mm_set1_epi32(60), r), r);
  }

  // UpdateRgb, two pixels at a time.
  Bytes2 low[N], high[N];
  CORVEL_EACH_BLOCK {
    low[g] = RgbBytes(lightness[g], newSaturation[g], j[g]);
    high[g] = RgbBytes(HighPair(lightness[g]), HighPair(newSaturation[g]), HighPair(j[g]));
  }

  CORVEL_EACH_BLOCK {
    const __m128i m1 = JoinPairs(low[g].low, high[g].low);
    const __m128i m2 = JoinPairs(low[g].high, high[g].high);
    const __m128i ramp = JoinPairs(low[g].ramp, high[g].ramp);
    // By sextant 0..5: red m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp m1
    // m1, blue m1 m1 ramp m2 m2 ramp.
    __m128i in[6];
    for (int k = 0; k < 6; ++k) in[k] = _mm_cmpeq_epi32(sextant[g], _mm_set1_epi32(k));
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
    std::uint8_t* block = p + 3 * kBlock * g;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block), packed);
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(block + 8, &last, 4);
  }
}

#undef CORVEL_EACH_BLOCK

template <bool BlueFirst>
void AdjustAll(std::uint8_t* bytes, std::size_t pixelCount, const Setup& setup) {
  std::size_t i = 0;
  for (; i + kWays * kBlock <= pixelCount; i += kWays * kBlock) {
    AdjustBlocks<BlueFirst, kWays>(bytes + 3 * i, setup);
  }
  for (; i + kBlock <= pixelCount; i += kBlock) AdjustBlocks<BlueFirst, 1>(bytes + 3 * i, setup);
  // The last pixels go through a block on the stack, so that nothing beyond
  // the caller's pixels is read or written.
  if (i < pixelCount) {
    std::uint8_t block[3 * kBlock] = {};
    const std::size_t rest = 3 * (pixelCount - i);
    std::memcpy(block, bytes + 3 * i, rest);
    AdjustBlocks<BlueFirst, 1>(block, setup);
    std::memcpy(bytes + 3 * i, block, rest);
  }
}

}  // namespace

void AdjustPixelsSse2(std::uint8_t* bytes, std::size_t pixelCount, const AdjustInputs& inputs) {
  const Setup setup = MakeSetup(inputs);
  if (inputs.blueFirst) {
    AdjustAll<true>(bytes, pixelCount, setup);
  } else {
    AdjustAll<false>(bytes, pixelCount, setup);
  }
}

}  // namespace corvel
