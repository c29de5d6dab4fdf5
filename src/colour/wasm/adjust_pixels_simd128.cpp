// The wasm SIMD128 kernel of the hue and saturation adjustment: four pixels
// to a vector, with the structure of the x86 body
// (src/colour/x86/adjust_pixels_template.h) step for step, and so operation
// for operation the plain path (adjust_pixels.cpp and hsl_color.h), with the
// same exact rewrites and no others: each is explained in the x86 body and
// proven over its whole domain by tests/colour/kernel_rewrites_test.cpp.
//
// One type, v128_t, holds every vector; "half a block" is its two low lanes,
// as doubles or as results of the conversions from them. Where the x86 body
// takes max and min of doubles and floats, this kernel takes wasm's pseudo-
// max and pseudo-min, which compare as maxpd and minps do (no NaN arises).
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernel_blocks.h"
#include "colour/kernel_inputs.h"
#include "colour/wasm/adjust_pixels_wasm.h"

namespace corvel {
namespace {

using Vec = v128_t;
constexpr std::size_t kBlock = 4;  // pixels per vector

// As in the x86 body: eight blocks through each step before the next step,
// so that the engine always has independent operations at hand.
constexpr int kWays = 8;

CORVEL_ALWAYS_INLINE Vec SplatI(int v) { return wasm_i32x4_splat(v); }
CORVEL_ALWAYS_INLINE Vec SplatF(float v) { return wasm_f32x4_splat(v); }
CORVEL_ALWAYS_INLINE Vec SplatD(double v) { return wasm_f64x2_splat(v); }

// mask ? a : b, for masks of whole lanes.
CORVEL_ALWAYS_INLINE Vec Select(Vec mask, Vec a, Vec b) { return wasm_v128_bitselect(a, b, mask); }

// Half a vector is its low two lanes.
CORVEL_ALWAYS_INLINE Vec LowHalf(Vec v) { return v; }
CORVEL_ALWAYS_INLINE Vec HighHalf(Vec v) { return wasm_i32x4_shuffle(v, v, 2, 3, 2, 3); }
CORVEL_ALWAYS_INLINE Vec Join(Vec low, Vec high) {
  return wasm_i32x4_shuffle(low, high, 0, 1, 4, 5);
}

// Swizzle indices: byte `first` of each of four 3-byte pixels into the low
// byte of its lane; indices of 16 and more give 0.
CORVEL_ALWAYS_INLINE Vec ChannelBytes(int first) {
  const auto a = static_cast<std::int8_t>(first);
  const auto b = static_cast<std::int8_t>(first + 3);
  const auto c = static_cast<std::int8_t>(first + 6);
  const auto d = static_cast<std::int8_t>(first + 9);
  const std::int8_t z = 16;
  return wasm_i8x16_make(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z);
}

// Each pixel's three bytes in the low bytes of its own lane; exactly 12
// bytes are read.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void LoadChannels(const std::uint8_t *block, Vec &red, Vec &green, Vec &blue) {
  const Vec bytes = wasm_v128_load32_lane(block + 8, wasm_v128_load64_zero(block), 2);
  red = wasm_i8x16_swizzle(bytes, ChannelBytes(BlueFirst ? 2 : 0));
  green = wasm_i8x16_swizzle(bytes, ChannelBytes(1));
  blue = wasm_i8x16_swizzle(bytes, ChannelBytes(BlueFirst ? 0 : 2));
}

template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void StoreChannels(std::uint8_t *block, Vec sextant, Vec m1, Vec m2,
                                        Vec ramp) {
  Vec in[6];
  for (int k = 0; k < 6; ++k) in[k] = wasm_i32x4_eq(sextant, SplatI(k));
  const Vec outRed =
      Select(wasm_v128_or(in[0], in[5]), m2, Select(wasm_v128_or(in[1], in[4]), ramp, m1));
  const Vec outGreen =
      Select(wasm_v128_or(in[1], in[2]), m2, Select(wasm_v128_or(in[0], in[3]), ramp, m1));
  const Vec outBlue =
      Select(wasm_v128_or(in[3], in[4]), m2, Select(wasm_v128_or(in[2], in[5]), ramp, m1));
  const Vec firstOut = BlueFirst ? outBlue : outRed;
  const Vec thirdOut = BlueFirst ? outRed : outBlue;
  const Vec out = wasm_v128_or(wasm_v128_or(firstOut, wasm_i32x4_shl(outGreen, 8)),
                               wasm_i32x4_shl(thirdOut, 16));
  // Three bytes of each lane, packed into the 12 bytes of four pixels.
  const Vec packed = wasm_i8x16_swizzle(
      out, wasm_i8x16_make(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 16, 16, 16));
  wasm_v128_store64_lane(block, packed, 0);
  wasm_v128_store32_lane(block + 8, packed, 2);
}

// Everything that does not depend on the pixel, set up once per call.
struct Setup {
  Vec turn;              // the hue shift reduced to 0..359
  Vec saturationOffset;  // saturationTerm - 1000
};

// The x86 body's NewSaturation, for half a block.
CORVEL_ALWAYS_INLINE Vec NewSaturation(Vec saturation, Vec saturationOffset) {
  Vec t = wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(saturation), SplatD(2000));
  t = wasm_f64x2_add(t, saturationOffset);
  t = wasm_f64x2_mul(t, SplatD(static_cast<double>(kOneOver2000)));
  t = wasm_f64x2_pmax(t, SplatD(0));
  return wasm_f32x4_pmin(wasm_f32x4_demote_f64x2_zero(t), SplatF(1));
}

// The x86 body's RgbBytes, for half a block.
struct HalfBytes {
  Vec m1;
  Vec m2;
  Vec ramp;
};

CORVEL_ALWAYS_INLINE HalfBytes RgbBytes(Vec lightness, Vec saturation, Vec j) {
  const Vec l = wasm_f64x2_promote_low_f32x4(lightness);
  const Vec s = wasm_f64x2_promote_low_f32x4(saturation);
  const Vec dark = wasm_f64x2_mul(wasm_f64x2_add(s, SplatD(1)), l);
  const Vec light = wasm_f64x2_sub(wasm_f64x2_add(l, s), wasm_f64x2_mul(l, s));
  const Vec m2 = wasm_f64x2_promote_low_f32x4(
      wasm_f32x4_demote_f64x2_zero(Select(wasm_f64x2_le(l, SplatD(0.5)), dark, light)));
  const Vec m1 = wasm_f64x2_sub(wasm_f64x2_add(l, l), m2);  // a float (Sterbenz)
  Vec ramp = wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(j), wasm_f64x2_sub(m2, m1));
  ramp = wasm_f64x2_mul(ramp, SplatD(static_cast<double>(kOneOver60)));
  ramp = wasm_f64x2_add(ramp, m1);
  const Vec scale = SplatD(255);
  return {wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(m1, scale)),
          wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(m2, scale)),
          wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(ramp, scale))};
}

// Every step below runs for each of the N blocks before the next step.
#define CORVEL_EACH_BLOCK for (int g = 0; g < N; ++g)

// N blocks of four pixels, 12 N bytes, read and written exactly.
template <bool BlueFirst, int N>
CORVEL_ALWAYS_INLINE void AdjustBlocks(std::uint8_t *p, const Setup &s) {
  const Vec one = SplatI(1);

  // The channels of each pixel, one 32-bit lane per pixel.
  Vec red[N], green[N], blue[N];
  CORVEL_EACH_BLOCK { LoadChannels<BlueFirst>(p + 3 * kBlock * g, red[g], green[g], blue[g]); }

  // UpdateHsl.
  Vec max[N], delta[N], sum[N];
  CORVEL_EACH_BLOCK {
    max[g] = wasm_i32x4_max(wasm_i32x4_max(red[g], green[g]), blue[g]);
    const Vec min = wasm_i32x4_min(wasm_i32x4_min(red[g], green[g]), blue[g]);
    delta[g] = wasm_i32x4_sub(max[g], min);
    sum[g] = wasm_i32x4_add(max[g], min);
  }
  // Exact rewrite: the float product (see the x86 body).
  Vec lightness[N];
  CORVEL_EACH_BLOCK {
    lightness[g] = wasm_f32x4_mul(wasm_f32x4_convert_i32x4(sum[g]), SplatF(kOneOver510));
  }
  // Exact rewrites: the divisor min(sum, 510 - sum), 1 for greys, and the
  // float quotient (see the x86 body).
  Vec saturation[N];
  CORVEL_EACH_BLOCK {
    const Vec divisor =
        wasm_i32x4_max(wasm_i32x4_min(sum[g], wasm_i32x4_sub(SplatI(510), sum[g])), one);
    saturation[g] =
        wasm_f32x4_div(wasm_f32x4_convert_i32x4(delta[g]), wasm_f32x4_convert_i32x4(divisor));
  }

  // Exact rewrite: the whole degrees of the hue are floor(A / delta), less
  // 360 for red alone at the maximum with nx > ny (see the x86 body).
  Vec newHue[N];
  CORVEL_EACH_BLOCK {
    const Vec greenMax = wasm_i32x4_eq(green[g], max[g]);
    const Vec blueMax = wasm_i32x4_eq(blue[g], max[g]);
    const Vec toRed = wasm_i32x4_sub(max[g], red[g]);
    const Vec toGreen = wasm_i32x4_sub(max[g], green[g]);
    const Vec toBlue = wasm_i32x4_sub(max[g], blue[g]);
    const Vec nx = Select(blueMax, toGreen, Select(greenMax, toRed, toBlue));
    const Vec ny = Select(blueMax, toRed, Select(greenMax, toBlue, toGreen));
    const Vec k = Select(blueMax, SplatI(4), Select(greenMax, SplatI(2), SplatI(6)));
    const Vec sixtieths = wasm_i32x4_sub(wasm_i32x4_add(wasm_i32x4_mul(k, delta[g]), nx), ny);
    const Vec a = wasm_i32x4_mul(sixtieths, SplatI(60));
    Vec hue = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_div(
        wasm_f32x4_convert_i32x4(a), wasm_f32x4_convert_i32x4(wasm_i32x4_max(delta[g], one))));
    const Vec turnDown = wasm_v128_andnot(wasm_i32x4_gt(nx, ny), wasm_v128_or(greenMax, blueMax));
    hue = wasm_i32x4_sub(hue, wasm_v128_and(turnDown, SplatI(360)));
    // The pixel walk: whole degrees, shifted and reduced to 0..359.
    newHue[g] = wasm_i32x4_add(hue, s.turn);
    newHue[g] = wasm_i32x4_sub(newHue[g],
                               wasm_v128_and(wasm_i32x4_gt(newHue[g], SplatI(359)), SplatI(360)));
  }

  Vec newSaturation[N];
  CORVEL_EACH_BLOCK {
    newSaturation[g] = Join(NewSaturation(LowHalf(saturation[g]), s.saturationOffset),
                            NewSaturation(HighHalf(saturation[g]), s.saturationOffset));
  }

  // Sextant and ramp position (see the x86 body). Exact rewrite:
  // (newHue * 1093) >> 16 is newHue / 60 for 0..359.
  Vec sextant[N], j[N];
  CORVEL_EACH_BLOCK {
    sextant[g] = wasm_u32x4_shr(wasm_i32x4_mul(newHue[g], SplatI(1093)), 16);
    const Vec r = wasm_i32x4_sub(newHue[g], wasm_i32x4_mul(sextant[g], SplatI(60)));
    const Vec odd = wasm_i32x4_eq(wasm_v128_and(sextant[g], one), one);
    j[g] = Select(odd, wasm_i32x4_sub(SplatI(60), r), r);
  }

  // UpdateRgb, half a block at a time.
  HalfBytes low[N], high[N];
  CORVEL_EACH_BLOCK {
    low[g] = RgbBytes(LowHalf(lightness[g]), LowHalf(newSaturation[g]), LowHalf(j[g]));
    high[g] = RgbBytes(HighHalf(lightness[g]), HighHalf(newSaturation[g]), HighHalf(j[g]));
  }

  // By sextant 0..5: red takes m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp
  // m1 m1, blue m1 m1 ramp m2 m2 ramp.
  CORVEL_EACH_BLOCK {
    StoreChannels<BlueFirst>(p + 3 * kBlock * g, sextant[g], Join(low[g].m1, high[g].m1),
                             Join(low[g].m2, high[g].m2), Join(low[g].ramp, high[g].ramp));
  }
}

#undef CORVEL_EACH_BLOCK

template <bool BlueFirst>
void AdjustAll(std::uint8_t *bytes, std::size_t pixelCount, const Setup &setup) {
  AdjustInBlocks<kBlock, kWays>(bytes, pixelCount,
                                [&](auto ways, std::uint8_t *p) CORVEL_FORCE_INLINE {
                                  AdjustBlocks<BlueFirst, decltype(ways)::value>(p, setup);
                                });
}

}  // namespace

void AdjustPixelsSimd128(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  const Setup setup = {SplatI(static_cast<int>(inputs.turn)),
                       SplatD(static_cast<double>(inputs.saturationTerm) - 1000)};
  if (inputs.blueFirst) {
    AdjustAll<true>(bytes, pixelCount, setup);
  } else {
    AdjustAll<false>(bytes, pixelCount, setup);
  }
}

}  // namespace corvel
