// The SSE2 kernel of the hue and saturation adjustment: four pixels at a
// time, operation for operation the plain path (adjust_pixels.cpp and
// hsl_color.h), with the same exact rewrites as the AVX2 kernel (see there).
// SSE2 has no byte shuffle, blend or 32-bit min and max: masks and 16-bit
// min and max (every value here is below 2^15) stand in for them.
#include <emmintrin.h>

#include <cstring>

#include "colour/adjust_pixels.h"  // OneOver2000 only
#include "colour/hsl_color.h"      // OneOver510 and OneOver60 only
#include "colour/x86/adjust_pixels_x86.h"

namespace corvel {
namespace {

constexpr std::size_t kBlock = 4;  // pixels per step

struct Setup {
  __m128i turn;  // the hue shift reduced to 0..359
  __m128d saturationTerm;
};

Setup MakeSetup(std::int32_t hueShift, float saturationTerm) {
  // As the plain path: the remainder of any int32 by 360 is within -359..359.
  const std::int32_t remainder = hueShift % 360;
  return {_mm_set1_epi32(remainder < 0 ? remainder + 360 : remainder),
          _mm_set1_pd(static_cast<double>(saturationTerm))};
}

// mask ? a : b, for masks of whole lanes.
__m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
__m128 Select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
__m128d Select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

__m128 HighPairToLow(__m128 v) { return _mm_movehl_ps(v, v); }
__m128i HighPairToLow(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)); }
__m128 JoinPairs(__m128 low, __m128 high) { return _mm_movelh_ps(low, high); }
__m128i JoinPairs(__m128i low, __m128i high) { return _mm_unpacklo_epi64(low, high); }

// Hue = ((x + offset) - y) * 60 in double, stored; exact until the store.
__m128 HuePair(__m128 x, __m128 offset, __m128 y) {
  const __m128d sum = _mm_add_pd(_mm_cvtps_pd(x), _mm_cvtps_pd(offset));
  const __m128d difference = _mm_sub_pd(sum, _mm_cvtps_pd(y));
  return _mm_cvtpd_ps(_mm_mul_pd(difference, _mm_set1_pd(60)));
}

// t = (((s * 2000) - 1000) + saturationTerm) * 0.0005f, clipped to +0 below
// before the store and to 1 above after it, as the AVX2 kernel.
__m128 SaturationPair(__m128 saturation, __m128d saturationTerm) {
  __m128d t = _mm_mul_pd(_mm_cvtps_pd(saturation), _mm_set1_pd(2000));
  t = _mm_sub_pd(t, _mm_set1_pd(1000));
  t = _mm_add_pd(t, saturationTerm);
  t = _mm_mul_pd(t, _mm_set1_pd(static_cast<double>(OneOver2000)));
  t = _mm_max_pd(t, _mm_setzero_pd());
  return _mm_min_ps(_mm_cvtpd_ps(t), _mm_set1_ps(1));
}

struct ChannelPair {
  __m128i low;   // m1 * 255, truncated, in the two low lanes
  __m128i high;  // m2 * 255
  __m128i ramp;  // ((j * (m2 - m1)) * (1/60) + m1) * 255
};

// UpdateRgb for two pixels; no grey branch is needed (see the AVX2 kernel).
ChannelPair RgbPair(__m128 lightness, __m128 saturation, __m128i j) {
  const __m128d l = _mm_cvtps_pd(lightness);
  const __m128d s = _mm_cvtps_pd(saturation);
  const __m128d dark = _mm_mul_pd(_mm_add_pd(s, _mm_set1_pd(1)), l);
  const __m128d light = _mm_sub_pd(_mm_add_pd(l, s), _mm_mul_pd(l, s));
  const __m128d useDark = _mm_cmple_pd(l, _mm_set1_pd(0.5));
  const __m128d m2 = _mm_cvtps_pd(_mm_cvtpd_ps(Select(useDark, dark, light)));
  const __m128d m1 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(_mm_add_pd(l, l), m2)));
  __m128d ramp = _mm_mul_pd(_mm_cvtepi32_pd(j), _mm_sub_pd(m2, m1));
  ramp = _mm_mul_pd(ramp, _mm_set1_pd(static_cast<double>(OneOver60)));
  ramp = _mm_add_pd(ramp, m1);
  const __m128d scale = _mm_set1_pd(255);
  return {_mm_cvttpd_epi32(_mm_mul_pd(m1, scale)), _mm_cvttpd_epi32(_mm_mul_pd(m2, scale)),
          _mm_cvttpd_epi32(_mm_mul_pd(ramp, scale))};
}

__m128 ToFloat(__m128i v) { return _mm_cvtepi32_ps(v); }

// Four pixels, 12 bytes, read and written exactly.
template <bool BlueFirst>
void AdjustBlock(std::uint8_t* p, const Setup& s) {
  std::uint32_t last;
  std::memcpy(&last, p + 8, 4);
  const __m128i bytes = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(static_cast<int>(last)));
  // Each pixel's three bytes in the low bytes of its own dword.
  const __m128i pixels = _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3)),
      _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9)));
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i first = _mm_and_si128(pixels, byteMask);
  const __m128i green = _mm_and_si128(_mm_srli_epi32(pixels, 8), byteMask);
  const __m128i third = _mm_and_si128(_mm_srli_epi32(pixels, 16), byteMask);
  const __m128i red = BlueFirst ? third : first;
  const __m128i blue = BlueFirst ? first : third;

  // UpdateHsl.
  const __m128i one = _mm_set1_epi32(1);
  const __m128i max = _mm_max_epi16(_mm_max_epi16(red, green), blue);
  const __m128i min = _mm_min_epi16(_mm_min_epi16(red, green), blue);
  const __m128i delta = _mm_sub_epi32(max, min);
  const __m128i sum = _mm_add_epi32(max, min);
  const __m128i grey = _mm_cmpeq_epi32(delta, _mm_setzero_si128());
  const __m128 lightness = _mm_mul_ps(ToFloat(sum), _mm_set1_ps(OneOver510));
  const __m128i divisor =
      _mm_max_epi16(_mm_min_epi16(sum, _mm_sub_epi32(_mm_set1_epi32(510), sum)), one);
  const __m128 saturation = _mm_div_ps(ToFloat(delta), ToFloat(divisor));
  const __m128 deltaOrOne = ToFloat(_mm_max_epi16(delta, one));
  const __m128 distanceRed = _mm_div_ps(ToFloat(_mm_sub_epi32(max, red)), deltaOrOne);
  const __m128 distanceGreen = _mm_div_ps(ToFloat(_mm_sub_epi32(max, green)), deltaOrOne);
  const __m128 distanceBlue = _mm_div_ps(ToFloat(_mm_sub_epi32(max, blue)), deltaOrOne);

  const __m128 greenMax = _mm_castsi128_ps(_mm_cmpeq_epi32(green, max));
  const __m128 blueMax = _mm_castsi128_ps(_mm_cmpeq_epi32(blue, max));
  const __m128 x =
      Select(blueMax, distanceGreen, Select(greenMax, distanceRed, distanceBlue));
  const __m128 y =
      Select(blueMax, distanceRed, Select(greenMax, distanceBlue, distanceGreen));
  const __m128 offset =
      Select(blueMax, _mm_set1_ps(4), Select(greenMax, _mm_set1_ps(2), _mm_set1_ps(6)));
  __m128 hue = JoinPairs(HuePair(x, offset, y),
                         HuePair(HighPairToLow(x), HighPairToLow(offset), HighPairToLow(y)));
  const __m128 turnDown = _mm_cmpgt_ps(hue, _mm_set1_ps(360));
  hue = Select(turnDown, _mm_sub_ps(hue, _mm_set1_ps(360)), hue);
  hue = _mm_andnot_ps(_mm_castsi128_ps(grey), hue);

  __m128i newHue = _mm_add_epi32(_mm_cvttps_epi32(hue), s.turn);
  newHue = _mm_sub_epi32(newHue, _mm_and_si128(_mm_cmpgt_epi32(newHue, _mm_set1_epi32(359)),
                                               _mm_set1_epi32(360)));
  const __m128 newSaturation = JoinPairs(SaturationPair(saturation, s.saturationTerm),
                                         SaturationPair(HighPairToLow(saturation), s.saturationTerm));

  const __m128i sextant = _mm_mulhi_epu16(newHue, _mm_set1_epi32(1093));
  const __m128i r = _mm_sub_epi32(newHue, _mm_mullo_epi16(sextant, _mm_set1_epi32(60)));
  const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(sextant, one), one);
  const __m128i j = Select(odd, _mm_sub_epi32(_mm_set1_epi32(60), r), r);

  const ChannelPair lowPair = RgbPair(lightness, newSaturation, j);
  const ChannelPair highPair =
      RgbPair(HighPairToLow(lightness), HighPairToLow(newSaturation), HighPairToLow(j));
  const __m128i m1 = JoinPairs(lowPair.low, highPair.low);
  const __m128i m2 = JoinPairs(lowPair.high, highPair.high);
  const __m128i ramp = JoinPairs(lowPair.ramp, highPair.ramp);

  // By sextant 0..5: red m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp m1 m1,
  // blue m1 m1 ramp m2 m2 ramp.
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
  const __m128i out = _mm_or_si128(
      _mm_or_si128(firstOut, _mm_slli_epi32(outGreen, 8)), _mm_slli_epi32(thirdOut, 16));

  // Four 3-byte pixels from four dwords: pairs into 6 bytes of each 64-bit
  // half, then the upper six bytes after the lower six.
  const __m128i evenLanes = _mm_set_epi32(0, -1, 0, -1);
  const __m128i pairs = _mm_or_si128(_mm_and_si128(out, evenLanes),
                                     _mm_srli_epi64(_mm_andnot_si128(evenLanes, out), 8));
  const __m128i packed =
      _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
  last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
  std::memcpy(p + 8, &last, 4);
}

template <bool BlueFirst>
void AdjustAll(std::uint8_t* bytes, std::size_t pixelCount, const Setup& setup) {
  std::size_t i = 0;
  for (; i + kBlock <= pixelCount; i += kBlock) AdjustBlock<BlueFirst>(bytes + 3 * i, setup);
  // The last pixels go through a block on the stack, so that nothing beyond
  // the caller's pixels is read or written.
  if (i < pixelCount) {
    std::uint8_t block[3 * kBlock] = {};
    const std::size_t rest = 3 * (pixelCount - i);
    std::memcpy(block, bytes + 3 * i, rest);
    AdjustBlock<BlueFirst>(block, setup);
    std::memcpy(bytes + 3 * i, block, rest);
  }
}

}  // namespace

void AdjustPixelsSse2(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                      std::int32_t hueShift, float saturationTerm) {
  const Setup setup = MakeSetup(hueShift, saturationTerm);
  if (blueFirst) {
    AdjustAll<true>(bytes, pixelCount, setup);
  } else {
    AdjustAll<false>(bytes, pixelCount, setup);
  }
}

}  // namespace corvel
