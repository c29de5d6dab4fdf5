// The AVX2 kernel of the hue and saturation adjustment: eight pixels at a
// time, operation for operation the plain path (adjust_pixels.cpp and
// hsl_color.h), with the exact rewrites named below.
//
// This whole file is compiled for AVX2. It may therefore define no inline
// function that other files share (the linker could keep this copy for
// everyone): it uses only intrinsics, constants and its own unnamed namespace.
#include <immintrin.h>

#include <cstring>

#include "colour/adjust_pixels.h"  // OneOver2000 only
#include "colour/hsl_color.h"      // OneOver510 and OneOver60 only
#include "colour/x86/adjust_pixels_x86.h"

namespace corvel {
namespace {

constexpr std::size_t kBlock = 8;  // pixels per step

// Everything that does not depend on the pixel, set up once per call.
struct Setup {
  __m256i redBytes;    // picks byte 0 or 2 of each pixel of a lane into a dword
  __m256i greenBytes;
  __m256i blueBytes;
  __m256i sextantOrder;  // by sextant: which of m1, m2 and the ramp goes where
  __m256i turn;          // the hue shift reduced to 0..359
  __m256d saturationTerm;
};

__m256i ChannelBytes(int first) {
  const char a = static_cast<char>(first);
  const char b = static_cast<char>(first + 3);
  const char c = static_cast<char>(first + 6);
  const char d = static_cast<char>(first + 9);
  const char z = static_cast<char>(0x80);
  return _mm256_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z,  //
                          a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z);
}

// The conversion back writes m1 into one channel, m2 into another and a
// ramp between them into the third; which is which depends on the sextant
// of the new hue alone (see AdjustBlock). Source bytes: 0 m1, 1 m2, 2 ramp.
int SourceBytes(int first, int second, int third) { return first | second << 8 | third << 16; }

Setup MakeSetup(bool blueFirst, std::int32_t hueShift, float saturationTerm) {
  Setup s;
  s.redBytes = ChannelBytes(blueFirst ? 2 : 0);
  s.greenBytes = ChannelBytes(1);
  s.blueBytes = ChannelBytes(blueFirst ? 0 : 2);
  // (red, green, blue) by sextant 0..5.
  const int rgb[6][3] = {{1, 2, 0}, {2, 1, 0}, {0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}};
  int order[8] = {};
  for (int k = 0; k < 6; ++k) {
    order[k] = blueFirst ? SourceBytes(rgb[k][2], rgb[k][1], rgb[k][0])
                         : SourceBytes(rgb[k][0], rgb[k][1], rgb[k][2]);
  }
  s.sextantOrder = _mm256_setr_epi32(order[0], order[1], order[2], order[3], order[4],
                                     order[5], order[6], order[7]);
  // As the plain path: the remainder of any int32 by 360 is within -359..359.
  const std::int32_t remainder = hueShift % 360;
  s.turn = _mm256_set1_epi32(remainder < 0 ? remainder + 360 : remainder);
  s.saturationTerm = _mm256_set1_pd(static_cast<double>(saturationTerm));
  return s;
}

__m128 Low(__m256 v) { return _mm256_castps256_ps128(v); }
__m128 High(__m256 v) { return _mm256_extractf128_ps(v, 1); }
__m256 Join(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}
__m256i JoinInt(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Hue = ((x + offset) - y) * 60 in double, stored: the sum, the difference
// and the product are exact in double, so the store is the only rounding.
__m128 HueHalf(__m128 x, __m128 offset, __m128 y) {
  const __m256d sum = _mm256_add_pd(_mm256_cvtps_pd(x), _mm256_cvtps_pd(offset));
  const __m256d difference = _mm256_sub_pd(sum, _mm256_cvtps_pd(y));
  return _mm256_cvtpd_ps(_mm256_mul_pd(difference, _mm256_set1_pd(60)));
}

// t = (((s * 2000) - 1000) + saturationTerm) * 0.0005f in double. Clipping
// t below at +0 before the store and the stored value above at 1 gives the
// plain path's two clips: rounding to float keeps order and 0 and 1 are
// floats.
__m128 SaturationHalf(__m128 saturation, __m256d saturationTerm) {
  __m256d t = _mm256_mul_pd(_mm256_cvtps_pd(saturation), _mm256_set1_pd(2000));
  t = _mm256_sub_pd(t, _mm256_set1_pd(1000));
  t = _mm256_add_pd(t, saturationTerm);
  t = _mm256_mul_pd(t, _mm256_set1_pd(static_cast<double>(OneOver2000)));
  t = _mm256_max_pd(t, _mm256_setzero_pd());
  return _mm_min_ps(_mm256_cvtpd_ps(t), _mm_set1_ps(1));
}

struct ChannelHalf {
  __m128i low;   // m1 * 255, truncated
  __m128i high;  // m2 * 255, truncated
  __m128i ramp;  // ((j * (m2 - m1)) * (1/60) + m1) * 255, truncated
};

// UpdateRgb for four pixels. m1, m2 and the ramp are exactly the plain
// path's values; a saturation of exactly 0 needs no grey branch, because
// then m2 = m1 = lightness and the ramp is lightness too, bit for bit.
ChannelHalf RgbHalf(__m128 lightness, __m128 saturation, __m128i j) {
  const __m256d l = _mm256_cvtps_pd(lightness);
  const __m256d s = _mm256_cvtps_pd(saturation);
  const __m256d one = _mm256_set1_pd(1);
  const __m256d dark = _mm256_mul_pd(_mm256_add_pd(s, one), l);
  const __m256d light = _mm256_sub_pd(_mm256_add_pd(l, s), _mm256_mul_pd(l, s));
  const __m256d useDark = _mm256_cmp_pd(l, _mm256_set1_pd(0.5), _CMP_LE_OQ);
  const __m256d m2 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_blendv_pd(light, dark, useDark)));
  const __m256d m1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(_mm256_add_pd(l, l), m2)));
  const __m256d span = _mm256_sub_pd(m2, m1);
  __m256d ramp = _mm256_mul_pd(_mm256_cvtepi32_pd(j), span);
  ramp = _mm256_mul_pd(ramp, _mm256_set1_pd(static_cast<double>(OneOver60)));
  ramp = _mm256_add_pd(ramp, m1);
  const __m256d scale = _mm256_set1_pd(255);
  // Every value is within 0..1 plus a few units in the last place, so each
  // product lies in 0..256 and truncation needs no clamp.
  return {_mm256_cvttpd_epi32(_mm256_mul_pd(m1, scale)),
          _mm256_cvttpd_epi32(_mm256_mul_pd(m2, scale)),
          _mm256_cvttpd_epi32(_mm256_mul_pd(ramp, scale))};
}

// Eight pixels, 24 bytes, read and written exactly.
void AdjustBlock(std::uint8_t* p, const Setup& s) {
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  // Four pixels in the low 12 bytes of each 128-bit lane.
  const __m256i bytes = JoinInt(head, _mm_alignr_epi8(tail, head, 12));
  const __m256i red = _mm256_shuffle_epi8(bytes, s.redBytes);
  const __m256i green = _mm256_shuffle_epi8(bytes, s.greenBytes);
  const __m256i blue = _mm256_shuffle_epi8(bytes, s.blueBytes);

  // UpdateHsl.
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i max = _mm256_max_epi32(_mm256_max_epi32(red, green), blue);
  const __m256i min = _mm256_min_epi32(_mm256_min_epi32(red, green), blue);
  const __m256i delta = _mm256_sub_epi32(max, min);
  const __m256i sum = _mm256_add_epi32(max, min);
  const __m256i grey = _mm256_cmpeq_epi32(delta, _mm256_setzero_si256());
  // Exact rewrite: sum * (1/510 as a float) is exact in double, so the
  // float product rounds the same exact value once.
  const __m256 lightness =
      _mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(OneOver510));
  // Exact rewrite: the unrounded lightness exceeds 0.5 exactly for sums of
  // 255 and more, and at 255 both divisors are 255: the divisor is
  // min(sum, 510 - sum). Greys divide by 1 instead of 0 (their result is
  // not used), so that no division raises an exception flag.
  const __m256i divisor = _mm256_max_epi32(
      _mm256_min_epi32(sum, _mm256_sub_epi32(_mm256_set1_epi32(510), sum)), one);
  // Exact rewrite: a quotient of integers below 2^24 rounded to double and
  // then to float equals the float quotient (53 >= 2 * 24 + 2, so the double
  // rounding is innocuous); float division does eight at once.
  const __m256 saturation =
      _mm256_div_ps(_mm256_cvtepi32_ps(delta), _mm256_cvtepi32_ps(divisor));
  const __m256 deltaOrOne = _mm256_cvtepi32_ps(_mm256_max_epi32(delta, one));
  const __m256 distanceRed = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(max, red)), deltaOrOne);
  const __m256 distanceGreen = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(max, green)), deltaOrOne);
  const __m256 distanceBlue = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(max, blue)), deltaOrOne);

  // The last test that holds decides: blue over green over red.
  const __m256 greenMax = _mm256_castsi256_ps(_mm256_cmpeq_epi32(green, max));
  const __m256 blueMax = _mm256_castsi256_ps(_mm256_cmpeq_epi32(blue, max));
  const __m256 x = _mm256_blendv_ps(_mm256_blendv_ps(distanceBlue, distanceRed, greenMax),
                                    distanceGreen, blueMax);
  const __m256 y = _mm256_blendv_ps(_mm256_blendv_ps(distanceGreen, distanceBlue, greenMax),
                                    distanceRed, blueMax);
  const __m256 offset = _mm256_blendv_ps(
      _mm256_blendv_ps(_mm256_set1_ps(6), _mm256_set1_ps(2), greenMax), _mm256_set1_ps(4),
      blueMax);
  __m256 hue = Join(HueHalf(Low(x), Low(offset), Low(y)), HueHalf(High(x), High(offset), High(y)));
  // Exact rewrite: for a float hue in (360, 420] the difference hue - 360 is
  // a float, so the float subtraction gives the plain path's double one.
  const __m256 turnDown = _mm256_cmp_ps(hue, _mm256_set1_ps(360), _CMP_GT_OQ);
  hue = _mm256_blendv_ps(hue, _mm256_sub_ps(hue, _mm256_set1_ps(360)), turnDown);
  hue = _mm256_andnot_ps(_mm256_castsi256_ps(grey), hue);

  // The pixel walk: whole degrees, shifted and reduced to 0..359.
  __m256i newHue = _mm256_add_epi32(_mm256_cvttps_epi32(hue), s.turn);
  newHue = _mm256_sub_epi32(
      newHue, _mm256_and_si256(_mm256_cmpgt_epi32(newHue, _mm256_set1_epi32(359)),
                               _mm256_set1_epi32(360)));
  const __m256 newSaturation = Join(SaturationHalf(Low(saturation), s.saturationTerm),
                                    SaturationHalf(High(saturation), s.saturationTerm));

  // HueToChannel for the three angles newHue + 120, newHue and newHue - 120,
  // after their one wrap: in sextant k = newHue / 60 one channel takes m2,
  // one m1, and one the ramp at j = r (k even) or 60 - r (k odd), where
  // r = newHue - 60k; j is the plain path's h or 240 - h. Exact rewrite:
  // (newHue * 1093) >> 16 is newHue / 60 for 0..359.
  const __m256i sextant = _mm256_mulhi_epu16(newHue, _mm256_set1_epi32(1093));
  const __m256i r = _mm256_sub_epi32(newHue, _mm256_mullo_epi16(sextant, _mm256_set1_epi32(60)));
  const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(sextant, one), one);
  const __m256i j = _mm256_blendv_epi8(r, _mm256_sub_epi32(_mm256_set1_epi32(60), r), odd);

  const ChannelHalf low = RgbHalf(Low(lightness), Low(newSaturation), _mm256_castsi256_si128(j));
  const ChannelHalf high = RgbHalf(High(lightness), High(newSaturation), _mm256_extracti128_si256(j, 1));
  // Byte 0 m1, byte 1 m2, byte 2 the ramp, in each pixel's dword.
  const __m256i values = _mm256_or_si256(
      _mm256_or_si256(JoinInt(low.low, high.low), _mm256_slli_epi32(JoinInt(low.high, high.high), 8)),
      _mm256_slli_epi32(JoinInt(low.ramp, high.ramp), 16));

  // Per pixel the three source bytes of its sextant, moved to the pixel's
  // place in the 12 bytes of its lane, then the two lanes made contiguous.
  const __m256i pixelBase = _mm256_setr_epi32(0, 0x040404, 0x080808, 0x0C0C0C,
                                              0, 0x040404, 0x080808, 0x0C0C0C);
  const __m256i sources =
      _mm256_add_epi32(_mm256_permutevar8x32_epi32(s.sextantOrder, sextant), pixelBase);
  const __m256i packThree = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i out = _mm256_permutevar8x32_epi32(
      _mm256_shuffle_epi8(values, _mm256_shuffle_epi8(sources, packThree)),
      _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(out));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(out, 1));
}

}  // namespace

void AdjustPixelsAvx2(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                      std::int32_t hueShift, float saturationTerm) {
  const Setup setup = MakeSetup(blueFirst, hueShift, saturationTerm);
  std::size_t i = 0;
  for (; i + kBlock <= pixelCount; i += kBlock) AdjustBlock(bytes + 3 * i, setup);
  // The last pixels go through a block on the stack, so that nothing beyond
  // the caller's pixels is read or written.
  if (i < pixelCount) {
    std::uint8_t block[3 * kBlock] = {};
    const std::size_t rest = 3 * (pixelCount - i);
    std::memcpy(block, bytes + 3 * i, rest);
    AdjustBlock(block, setup);
    std::memcpy(bytes + 3 * i, block, rest);
  }
}

}  // namespace corvel
