// The AVX2 kernel of the hue and saturation adjustment: eight pixels to a
// vector, operation for operation the plain path (adjust_pixels.cpp and
// hsl_color.h), with the exact rewrites named below; each one is proven over
// its whole domain by tests/colour/kernel_rewrites_test.cpp.
//
// This whole file is compiled for AVX2. It may therefore define no inline
// function that other files share (the linker could keep this copy for
// everyone): it uses only intrinsics, constants and its own unnamed namespace.
#include <immintrin.h>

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

constexpr std::size_t kBlock = 8;  // pixels per vector
// Each block of eight pixels is one long chain of dependent operations. The
// kernel takes eight blocks through each step before the next step, so that
// the processor always has independent operations at hand.
constexpr int kWays = 8;

// Everything that does not depend on the pixel, set up once per call.
struct Setup {
  __m256i redBytes;    // picks byte 0 or 2 of each pixel of a lane into a dword
  __m256i greenBytes;
  __m256i blueBytes;
  __m256i sextantOrder;  // by sextant: which of m1, m2 and the ramp goes where
  __m256i turn;          // the hue shift reduced to 0..359
  __m256d saturationOffset;  // saturationTerm - 1000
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
// of the new hue alone (see AdjustBlocks). Source bytes: 0 m1, 1 m2, 2 ramp.
int SourceBytes(int first, int second, int third) { return first | second << 8 | third << 16; }

Setup MakeSetup(const AdjustInputs& inputs) {
  const bool blueFirst = inputs.blueFirst;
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
  s.turn = _mm256_set1_epi32(static_cast<int>(inputs.turn));
  s.saturationOffset = _mm256_set1_pd(static_cast<double>(inputs.saturationTerm) - 1000);
  return s;
}

CORVEL_ALWAYS_INLINE __m128 Low(__m256 v) { return _mm256_castps256_ps128(v); }
CORVEL_ALWAYS_INLINE __m128 High(__m256 v) { return _mm256_extractf128_ps(v, 1); }
CORVEL_ALWAYS_INLINE __m128i Low(__m256i v) { return _mm256_castsi256_si128(v); }
CORVEL_ALWAYS_INLINE __m128i High(__m256i v) { return _mm256_extracti128_si256(v, 1); }
CORVEL_ALWAYS_INLINE __m256 Join(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}
CORVEL_ALWAYS_INLINE __m256i Join(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// t = (((s * 2000) - 1000) + saturationTerm) * 0.0005f in double, for four
// pixels. Exact rewrite: t = (s * 2000 + (saturationTerm - 1000)) * 0.0005f,
// since both sums are exact while |saturationTerm| < 2^25, and beyond that
// both clip alike. Clipping t below at +0 before the store and the stored
// value above at 1 gives the plain path's two clips: rounding to float keeps
// order, and 0 and 1 are floats.
CORVEL_ALWAYS_INLINE __m128 NewSaturation(__m128 saturation, __m256d saturationOffset) {
  __m256d t = _mm256_mul_pd(_mm256_cvtps_pd(saturation), _mm256_set1_pd(2000));
  t = _mm256_add_pd(t, saturationOffset);
  t = _mm256_mul_pd(t, _mm256_set1_pd(static_cast<double>(OneOver2000)));
  t = _mm256_max_pd(t, _mm256_setzero_pd());
  return _mm_min_ps(_mm256_cvtpd_ps(t), _mm_set1_ps(1));
}

// The channel bytes of UpdateRgb for four pixels: m1 * 255, m2 * 255 and
// ((j * (m2 - m1)) * (1/60) + m1) * 255, truncated, in double exactly as the
// plain path computes them. A saturation of exactly 0 needs no grey branch:
// then m2 = m1 = lightness and the ramp is the lightness too, bit for bit.
struct Bytes4 {
  __m128i low;
  __m128i high;
  __m128i ramp;
};

CORVEL_ALWAYS_INLINE Bytes4 RgbBytes(__m128 lightness, __m128 saturation, __m128i j) {
  const __m256d l = _mm256_cvtps_pd(lightness);
  const __m256d s = _mm256_cvtps_pd(saturation);
  const __m256d dark = _mm256_mul_pd(_mm256_add_pd(s, _mm256_set1_pd(1)), l);
  const __m256d light = _mm256_sub_pd(_mm256_add_pd(l, s), _mm256_mul_pd(l, s));
  const __m256d useDark = _mm256_cmp_pd(l, _mm256_set1_pd(0.5), _CMP_LE_OQ);
  const __m256d m2 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_blendv_pd(light, dark, useDark)));
  // Exact rewrite: m2 lies within lightness..2 lightness, so by Sterbenz'
  // lemma m1 = 2 lightness - m2 is a float: its store does not round.
  const __m256d m1 = _mm256_sub_pd(_mm256_add_pd(l, l), m2);
  __m256d ramp = _mm256_mul_pd(_mm256_cvtepi32_pd(j), _mm256_sub_pd(m2, m1));
  ramp = _mm256_mul_pd(ramp, _mm256_set1_pd(static_cast<double>(OneOver60)));
  ramp = _mm256_add_pd(ramp, m1);
  // Every value lies within 0..1 plus a few units in the last place, so each
  // product lies in 0..256 and truncation needs no clamp.
  const __m256d scale = _mm256_set1_pd(255);
  return {_mm256_cvttpd_epi32(_mm256_mul_pd(m1, scale)),
          _mm256_cvttpd_epi32(_mm256_mul_pd(m2, scale)),
          _mm256_cvttpd_epi32(_mm256_mul_pd(ramp, scale))};
}

// Every step below runs for each of the N blocks before the next step.
#define CORVEL_EACH_BLOCK for (int g = 0; g < N; ++g)

// N blocks of eight pixels, 24 N bytes, read and written exactly.
template <int N>
CORVEL_ALWAYS_INLINE void AdjustBlocks(std::uint8_t* p, const Setup& s) {
  const __m256i one = _mm256_set1_epi32(1);

  // The channels of each pixel in a dword: four pixels in the low 12 bytes
  // of each 128-bit lane.
  __m256i red[N], green[N], blue[N];
  CORVEL_EACH_BLOCK {
    const std::uint8_t* block = p + 3 * kBlock * g;
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 16));
    const __m256i bytes = Join(head, _mm_alignr_epi8(tail, head, 12));
    red[g] = _mm256_shuffle_epi8(bytes, s.redBytes);
    green[g] = _mm256_shuffle_epi8(bytes, s.greenBytes);
    blue[g] = _mm256_shuffle_epi8(bytes, s.blueBytes);
  }

  // UpdateHsl.
  __m256i max[N], delta[N], sum[N];
  CORVEL_EACH_BLOCK {
    max[g] = _mm256_max_epi32(_mm256_max_epi32(red[g], green[g]), blue[g]);
    const __m256i min = _mm256_min_epi32(_mm256_min_epi32(red[g], green[g]), blue[g]);
    delta[g] = _mm256_sub_epi32(max[g], min);
    sum[g] = _mm256_add_epi32(max[g], min);
  }
  // Exact rewrite: sum * (1/510 as a float) is exact in double, so the
  // float product rounds the same exact value once.
  __m256 lightness[N];
  CORVEL_EACH_BLOCK {
    lightness[g] = _mm256_mul_ps(_mm256_cvtepi32_ps(sum[g]), _mm256_set1_ps(OneOver510));
  }
  // Exact rewrite: the unrounded lightness exceeds 0.5 exactly for sums of
  // 255 and more, and at 255 both divisors are 255: the divisor is
  // min(sum, 510 - sum). Greys divide by 1 instead of 0 (their results are
  // not used), so that no division raises an exception flag.
  // Exact rewrite: a quotient of integers below 2^24 rounded to double and
  // then to float equals the float quotient (53 >= 2 * 24 + 2, so the double
  // rounding is innocuous); float division does eight at once.
  __m256 saturation[N];
  CORVEL_EACH_BLOCK {
    const __m256i divisor = _mm256_max_epi32(
        _mm256_min_epi32(sum[g], _mm256_sub_epi32(_mm256_set1_epi32(510), sum[g])), one);
    saturation[g] = _mm256_div_ps(_mm256_cvtepi32_ps(delta[g]), _mm256_cvtepi32_ps(divisor));
  }

  // Exact rewrite of the hue, of which the pixel walk keeps only the whole
  // degrees. The formula of the last test that holds (blue over green over
  // red) is ((x + k) - y) * 60 with the distances x = nx / delta and
  // y = ny / delta of the other two channels, one of which is the minimum
  // (distance exactly 1). Its value is within 2e-5 of A / delta, where
  // A = 60 (k delta + nx - ny), and it is exactly A / delta when delta
  // divides A. Otherwise A / delta is at least 1 / 255 from every integer,
  // so the whole degrees are floor(A / delta) and the turn down applies
  // exactly when A > 360 delta. A is below 2^17: its float quotient is
  // correctly rounded and floors to the integer quotient. Greys have A = 0.
  __m256i newHue[N];
  CORVEL_EACH_BLOCK {
    const __m256i greenMax = _mm256_cmpeq_epi32(green[g], max[g]);
    const __m256i blueMax = _mm256_cmpeq_epi32(blue[g], max[g]);
    const __m256i toRed = _mm256_sub_epi32(max[g], red[g]);
    const __m256i toGreen = _mm256_sub_epi32(max[g], green[g]);
    const __m256i toBlue = _mm256_sub_epi32(max[g], blue[g]);
    const __m256i nx = _mm256_blendv_epi8(_mm256_blendv_epi8(toBlue, toRed, greenMax), toGreen,
                                          blueMax);
    const __m256i ny = _mm256_blendv_epi8(_mm256_blendv_epi8(toGreen, toBlue, greenMax), toRed,
                                          blueMax);
    const __m256i k = _mm256_blendv_epi8(
        _mm256_blendv_epi8(_mm256_set1_epi32(6), _mm256_set1_epi32(2), greenMax),
        _mm256_set1_epi32(4), blueMax);
    // k delta + nx - ny is below 2^11, and k delta below 2^16.
    const __m256i sixtieths =
        _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi16(k, delta[g]), nx), ny);
    const __m256i a = _mm256_sub_epi32(_mm256_slli_epi32(sixtieths, 6),
                                       _mm256_slli_epi32(sixtieths, 2));
    __m256i hue = _mm256_cvttps_epi32(_mm256_div_ps(
        _mm256_cvtepi32_ps(a), _mm256_cvtepi32_ps(_mm256_max_epi32(delta[g], one))));
    // A > 360 delta holds only for red alone at the maximum (k = 6), and
    // there exactly when nx > ny.
    const __m256i turnDown = _mm256_andnot_si256(_mm256_or_si256(greenMax, blueMax),
                                                 _mm256_cmpgt_epi32(nx, ny));
    hue = _mm256_sub_epi32(hue, _mm256_and_si256(turnDown, _mm256_set1_epi32(360)));
    // The pixel walk: whole degrees, shifted and reduced to 0..359.
    newHue[g] = _mm256_add_epi32(hue, s.turn);
    newHue[g] = _mm256_sub_epi32(
        newHue[g], _mm256_and_si256(_mm256_cmpgt_epi32(newHue[g], _mm256_set1_epi32(359)),
                                    _mm256_set1_epi32(360)));
  }

  __m256 newSaturation[N];
  CORVEL_EACH_BLOCK {
    newSaturation[g] = Join(NewSaturation(Low(saturation[g]), s.saturationOffset),
                            NewSaturation(High(saturation[g]), s.saturationOffset));
  }

  // HueToChannel for the three angles newHue + 120, newHue and newHue - 120,
  // after their one wrap: in sextant k = newHue / 60 one channel takes m2,
  // one m1 and one the ramp at j = r (k even) or 60 - r (k odd), where
  // r = newHue - 60k; j is the plain path's h or 240 - h. Exact rewrite:
  // (newHue * 1093) >> 16 is newHue / 60 for 0..359.
  __m256i sextant[N], j[N];
  CORVEL_EACH_BLOCK {
    sextant[g] = _mm256_mulhi_epu16(newHue[g], _mm256_set1_epi32(1093));
    const __m256i r =
        _mm256_sub_epi32(newHue[g], _mm256_mullo_epi16(sextant[g], _mm256_set1_epi32(60)));
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(sextant[g], one), one);
    j[g] = _mm256_blendv_epi8(r, _mm256_sub_epi32(_mm256_set1_epi32(60), r), odd);
  }

  // UpdateRgb, four pixels at a time.
  Bytes4 low[N], high[N];
  CORVEL_EACH_BLOCK {
    low[g] = RgbBytes(Low(lightness[g]), Low(newSaturation[g]), Low(j[g]));
    high[g] = RgbBytes(High(lightness[g]), High(newSaturation[g]), High(j[g]));
  }

  // Byte 0 m1, byte 1 m2, byte 2 the ramp, in each pixel's dword; then per
  // pixel the three source bytes of its sextant, moved to the pixel's place
  // in the 12 bytes of its lane, and the two lanes made contiguous.
  const __m256i pixelBase = _mm256_setr_epi32(0, 0x040404, 0x080808, 0x0C0C0C,  //
                                              0, 0x040404, 0x080808, 0x0C0C0C);
  const __m256i packThree =
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                       0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  CORVEL_EACH_BLOCK {
    const __m256i values = _mm256_or_si256(
        _mm256_or_si256(Join(low[g].low, high[g].low),
                        _mm256_slli_epi32(Join(low[g].high, high[g].high), 8)),
        _mm256_slli_epi32(Join(low[g].ramp, high[g].ramp), 16));
    const __m256i sources =
        _mm256_add_epi32(_mm256_permutevar8x32_epi32(s.sextantOrder, sextant[g]), pixelBase);
    const __m256i out = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(values, _mm256_shuffle_epi8(sources, packThree)),
        _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    std::uint8_t* block = p + 3 * kBlock * g;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm256_castsi256_si128(out));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + 16), _mm256_extracti128_si256(out, 1));
  }
}

#undef CORVEL_EACH_BLOCK

}  // namespace

void AdjustPixelsAvx2(std::uint8_t* bytes, std::size_t pixelCount, const AdjustInputs& inputs) {
  const Setup setup = MakeSetup(inputs);
  std::size_t i = 0;
  for (; i + kWays * kBlock <= pixelCount; i += kWays * kBlock) {
    AdjustBlocks<kWays>(bytes + 3 * i, setup);
  }
  for (; i + kBlock <= pixelCount; i += kBlock) AdjustBlocks<1>(bytes + 3 * i, setup);
  // The last pixels go through a block on the stack, so that nothing beyond
  // the caller's pixels is read or written.
  if (i < pixelCount) {
    std::uint8_t block[3 * kBlock] = {};
    const std::size_t rest = 3 * (pixelCount - i);
    std::memcpy(block, bytes + 3 * i, rest);
    AdjustBlocks<1>(block, setup);
    std::memcpy(bytes + 3 * i, block, rest);
  }
}

}  // namespace corvel
