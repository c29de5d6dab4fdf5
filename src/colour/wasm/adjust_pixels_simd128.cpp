// The wasm SIMD128 kernel of the hue and saturation adjustment: four pixels
// to a vector, operation for operation the plain path (adjust_pixels.cpp and
// hsl_color.h), with the exact rewrites of the x86 kernels (explained in
// src/colour/x86/adjust_pixels_avx2.cpp, each proven over its whole domain
// by tests/colour/kernel_rewrites_test.cpp) and no others. Where the x86
// kernels take max and min of doubles and floats, this one takes wasm's
// pseudo-max and pseudo-min, which compare as they do (no NaN arises here).
#include <wasm_simd128.h>

#include <cstring>

#include "colour/adjust_pixels.h"  // OneOver2000 only
#include "colour/hsl_color.h"      // OneOver510 and OneOver60 only
#include "colour/wasm/adjust_pixels_wasm.h"

#define CORVEL_ALWAYS_INLINE inline __attribute__((always_inline))

namespace corvel {
namespace {

constexpr std::size_t kBlock = 4;  // pixels per vector
// As in the x86 kernels: eight blocks through each step at a time, so that
// the engine always has independent operations at hand.
constexpr int kWays = 8;

// Everything that does not depend on the pixel, set up once per call.
struct Setup {
  v128_t redBytes;    // picks byte 0 or 2 of each pixel into a lane
  v128_t greenBytes;
  v128_t blueBytes;
  v128_t turn;              // the hue shift reduced to 0..359
  v128_t saturationOffset;  // saturationTerm - 1000, two doubles
  bool blueFirst;
};

// Swizzle indices: byte `first` of each of four 3-byte pixels into the low
// byte of its lane; indices of 16 and more give 0.
v128_t ChannelBytes(int first) {
  const auto a = static_cast<std::int8_t>(first);
  const auto b = static_cast<std::int8_t>(first + 3);
  const auto c = static_cast<std::int8_t>(first + 6);
  const auto d = static_cast<std::int8_t>(first + 9);
  const std::int8_t z = 16;
  return wasm_i8x16_make(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z);
}

Setup MakeSetup(bool blueFirst, std::int32_t hueShift, float saturationTerm) {
  Setup s;
  s.redBytes = ChannelBytes(blueFirst ? 2 : 0);
  s.greenBytes = ChannelBytes(1);
  s.blueBytes = ChannelBytes(blueFirst ? 0 : 2);
  // As the plain path: the remainder of any int32 by 360 is within -359..359.
  const std::int32_t remainder = hueShift % 360;
  s.turn = wasm_i32x4_splat(remainder < 0 ? remainder + 360 : remainder);
  s.saturationOffset = wasm_f64x2_splat(static_cast<double>(saturationTerm) - 1000);
  s.blueFirst = blueFirst;
  return s;
}

CORVEL_ALWAYS_INLINE v128_t HighPair(v128_t v) { return wasm_i32x4_shuffle(v, v, 2, 3, 2, 3); }
CORVEL_ALWAYS_INLINE v128_t JoinPairs(v128_t low, v128_t high) {
  return wasm_i32x4_shuffle(low, high, 0, 1, 4, 5);
}
CORVEL_ALWAYS_INLINE v128_t ToFloat(v128_t v) { return wasm_f32x4_convert_i32x4(v); }
CORVEL_ALWAYS_INLINE v128_t Splat(std::int32_t v) { return wasm_i32x4_splat(v); }

// The new saturation of two pixels, in the two low lanes: as the AVX2
// kernel's NewSaturation, (s * 2000 + (saturationTerm - 1000)) * 0.0005f,
// clipped below at 0 before the store and above at 1 after it.
CORVEL_ALWAYS_INLINE v128_t NewSaturation(v128_t saturation, v128_t saturationOffset) {
  v128_t t = wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(saturation), wasm_f64x2_splat(2000));
  t = wasm_f64x2_add(t, saturationOffset);
  t = wasm_f64x2_mul(t, wasm_f64x2_splat(static_cast<double>(OneOver2000)));
  t = wasm_f64x2_pmax(t, wasm_f64x2_splat(0));
  return wasm_f32x4_pmin(wasm_f32x4_demote_f64x2_zero(t), wasm_f32x4_splat(1));
}

// The channel bytes of UpdateRgb for two pixels, in the two low lanes of
// each result: m1 * 255, m2 * 255 and ((j * (m2 - m1)) * (1/60) + m1) * 255,
// truncated, in double exactly as the plain path computes them (see the AVX2
// kernel's RgbBytes: no grey branch, m1 stored without rounding).
struct Bytes2 {
  v128_t low;
  v128_t high;
  v128_t ramp;
};

CORVEL_ALWAYS_INLINE Bytes2 RgbBytes(v128_t lightness, v128_t saturation, v128_t j) {
  const v128_t l = wasm_f64x2_promote_low_f32x4(lightness);
  const v128_t s = wasm_f64x2_promote_low_f32x4(saturation);
  const v128_t dark = wasm_f64x2_mul(wasm_f64x2_add(s, wasm_f64x2_splat(1)), l);
  const v128_t light = wasm_f64x2_sub(wasm_f64x2_add(l, s), wasm_f64x2_mul(l, s));
  const v128_t useDark = wasm_f64x2_le(l, wasm_f64x2_splat(0.5));
  const v128_t m2 = wasm_f64x2_promote_low_f32x4(
      wasm_f32x4_demote_f64x2_zero(wasm_v128_bitselect(dark, light, useDark)));
  const v128_t m1 = wasm_f64x2_sub(wasm_f64x2_add(l, l), m2);  // a float (Sterbenz)
  v128_t ramp = wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(j), wasm_f64x2_sub(m2, m1));
  ramp = wasm_f64x2_mul(ramp, wasm_f64x2_splat(static_cast<double>(OneOver60)));
  ramp = wasm_f64x2_add(ramp, m1);
  const v128_t scale = wasm_f64x2_splat(255);
  return {wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(m1, scale)),
          wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(m2, scale)),
          wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(ramp, scale))};
}

// Every step below runs for each of the N blocks before the next step.
#define CORVEL_EACH_BLOCK for (int g = 0; g < N; ++g)

// N blocks of four pixels, 12 N bytes, read and written exactly.
template <int N>
CORVEL_ALWAYS_INLINE void AdjustBlocks(std::uint8_t* p, const Setup& s) {
  const v128_t one = Splat(1);

  // The channels of each pixel in a lane.
  v128_t red[N], green[N], blue[N];
  CORVEL_EACH_BLOCK {
    const std::uint8_t* block = p + 3 * kBlock * g;
    const v128_t bytes = wasm_v128_load32_lane(block + 8, wasm_v128_load64_zero(block), 2);
    red[g] = wasm_i8x16_swizzle(bytes, s.redBytes);
    green[g] = wasm_i8x16_swizzle(bytes, s.greenBytes);
    blue[g] = wasm_i8x16_swizzle(bytes, s.blueBytes);
  }

  // UpdateHsl: lightness and saturation as the AVX2 kernel computes them.
  v128_t max[N], delta[N];
  v128_t lightness[N], saturation[N];
  CORVEL_EACH_BLOCK {
    max[g] = wasm_i32x4_max(wasm_i32x4_max(red[g], green[g]), blue[g]);
    const v128_t min = wasm_i32x4_min(wasm_i32x4_min(red[g], green[g]), blue[g]);
    delta[g] = wasm_i32x4_sub(max[g], min);
    const v128_t sum = wasm_i32x4_add(max[g], min);
    lightness[g] = wasm_f32x4_mul(ToFloat(sum), wasm_f32x4_splat(OneOver510));
    const v128_t divisor =
        wasm_i32x4_max(wasm_i32x4_min(sum, wasm_i32x4_sub(Splat(510), sum)), one);
    saturation[g] = wasm_f32x4_div(ToFloat(delta[g]), ToFloat(divisor));
  }

  // The whole degrees of the hue, floor(A / delta), shifted and reduced.
  v128_t newHue[N];
  CORVEL_EACH_BLOCK {
    const v128_t greenMax = wasm_i32x4_eq(green[g], max[g]);
    const v128_t blueMax = wasm_i32x4_eq(blue[g], max[g]);
    const v128_t toRed = wasm_i32x4_sub(max[g], red[g]);
    const v128_t toGreen = wasm_i32x4_sub(max[g], green[g]);
    const v128_t toBlue = wasm_i32x4_sub(max[g], blue[g]);
    const v128_t nx =
        wasm_v128_bitselect(toGreen, wasm_v128_bitselect(toRed, toBlue, greenMax), blueMax);
    const v128_t ny =
        wasm_v128_bitselect(toRed, wasm_v128_bitselect(toBlue, toGreen, greenMax), blueMax);
    const v128_t k =
        wasm_v128_bitselect(Splat(4), wasm_v128_bitselect(Splat(2), Splat(6), greenMax), blueMax);
    const v128_t sixtieths =
        wasm_i32x4_sub(wasm_i32x4_add(wasm_i32x4_mul(k, delta[g]), nx), ny);
    const v128_t a = wasm_i32x4_mul(sixtieths, Splat(60));
    v128_t hue = wasm_i32x4_trunc_sat_f32x4(
        wasm_f32x4_div(ToFloat(a), ToFloat(wasm_i32x4_max(delta[g], one))));
    const v128_t turnDown =
        wasm_v128_andnot(wasm_i32x4_gt(nx, ny), wasm_v128_or(greenMax, blueMax));
    hue = wasm_i32x4_sub(hue, wasm_v128_and(turnDown, Splat(360)));
    newHue[g] = wasm_i32x4_add(hue, s.turn);
    newHue[g] = wasm_i32x4_sub(
        newHue[g], wasm_v128_and(wasm_i32x4_gt(newHue[g], Splat(359)), Splat(360)));
  }

  v128_t newSaturation[N];
  CORVEL_EACH_BLOCK {
    newSaturation[g] = JoinPairs(NewSaturation(saturation[g], s.saturationOffset),
                                 NewSaturation(HighPair(saturation[g]), s.saturationOffset));
  }

  // Sextant and ramp position, as in the AVX2 kernel.
  v128_t sextant[N], j[N];
  CORVEL_EACH_BLOCK {
    sextant[g] = wasm_u32x4_shr(wasm_i32x4_mul(newHue[g], Splat(1093)), 16);
    const v128_t r = wasm_i32x4_sub(newHue[g], wasm_i32x4_mul(sextant[g], Splat(60)));
    const v128_t odd = wasm_i32x4_eq(wasm_v128_and(sextant[g], one), one);
    j[g] = wasm_v128_bitselect(wasm_i32x4_sub(Splat(60), r), r, odd);
  }

  // UpdateRgb, two pixels at a time.
  Bytes2 low[N], high[N];
  CORVEL_EACH_BLOCK {
    low[g] = RgbBytes(lightness[g], newSaturation[g], j[g]);
    high[g] = RgbBytes(HighPair(lightness[g]), HighPair(newSaturation[g]), HighPair(j[g]));
  }

  // Three bytes of each lane, packed into the 12 bytes of four pixels.
  const v128_t packThree = wasm_i8x16_make(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 16, 16, 16);
  CORVEL_EACH_BLOCK {
    const v128_t m1 = JoinPairs(low[g].low, high[g].low);
    const v128_t m2 = JoinPairs(low[g].high, high[g].high);
    const v128_t ramp = JoinPairs(low[g].ramp, high[g].ramp);
    // By sextant 0..5: red m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp m1
    // m1, blue m1 m1 ramp m2 m2 ramp.
    v128_t in[6];
    for (int k = 0; k < 6; ++k) in[k] = wasm_i32x4_eq(sextant[g], Splat(k));
    const v128_t outRed = wasm_v128_bitselect(
        m2, wasm_v128_bitselect(ramp, m1, wasm_v128_or(in[1], in[4])), wasm_v128_or(in[0], in[5]));
    const v128_t outGreen = wasm_v128_bitselect(
        m2, wasm_v128_bitselect(ramp, m1, wasm_v128_or(in[0], in[3])), wasm_v128_or(in[1], in[2]));
    const v128_t outBlue = wasm_v128_bitselect(
        m2, wasm_v128_bitselect(ramp, m1, wasm_v128_or(in[2], in[5])), wasm_v128_or(in[3], in[4]));
    const v128_t firstOut = s.blueFirst ? outBlue : outRed;
    const v128_t thirdOut = s.blueFirst ? outRed : outBlue;
    const v128_t out = wasm_v128_or(wasm_v128_or(firstOut, wasm_i32x4_shl(outGreen, 8)),
                                    wasm_i32x4_shl(thirdOut, 16));
    const v128_t packed = wasm_i8x16_swizzle(out, packThree);
    std::uint8_t* block = p + 3 * kBlock * g;
    wasm_v128_store64_lane(block, packed, 0);
    wasm_v128_store32_lane(block + 8, packed, 2);
  }
}

#undef CORVEL_EACH_BLOCK

}  // namespace

void AdjustPixelsSimd128(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                         std::int32_t hueShift, float saturationTerm) {
  const Setup setup = MakeSetup(blueFirst, hueShift, saturationTerm);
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
