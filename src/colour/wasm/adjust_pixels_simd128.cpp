// The wasm SIMD128 kernel of the hue and saturation adjustment: four pixels
// to a vector. The body, with its exact rewrites and their proofs, is
// colour/adjust_pixels_template.h; this file gives it wasm's operations and
// makes no rewrite of its own. wasm has no fused multiply-add here.
//
// One type, v128_t, holds every wasm vector; the body picks its operations
// by the type of their operands, so each kind of lane has its own wrapper.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernel_blocks.h"
#include "colour/kernel_inline.h"
#include "colour/kernel_inputs.h"
#include "colour/wasm/adjust_pixels_wasm.h"

namespace corvel {
namespace {

struct F32x4 {
  v128_t v;
};
struct I32x4 {
  v128_t v;
};
struct F64x2 {
  v128_t v;
};
struct U8x16 {
  v128_t v;
};

using VecF = F32x4;
using VecI = I32x4;
using VecD = F64x2;
using HalfF = F32x4;  // the low two lanes
using HalfI = I32x4;
constexpr std::size_t kBlock = 4;
// Four blocks in flight: eight are no faster under V8 (bench/web/bench.mjs).
constexpr int kWays = 4;

CORVEL_ALWAYS_INLINE VecI SplatI(int v) { return {wasm_i32x4_splat(v)}; }
CORVEL_ALWAYS_INLINE VecI Add(VecI a, VecI b) { return {wasm_i32x4_add(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecI Sub(VecI a, VecI b) { return {wasm_i32x4_sub(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecI And(VecI a, VecI b) { return {wasm_v128_and(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecI Equal(VecI a, VecI b) { return {wasm_i32x4_eq(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecI Greater(VecI a, VecI b) { return {wasm_i32x4_gt(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecI Max(VecI a, VecI b) { return {wasm_i32x4_max(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecI Min(VecI a, VecI b) { return {wasm_i32x4_min(a.v, b.v)}; }
// mask ? a : b, for masks of whole lanes.
CORVEL_ALWAYS_INLINE VecI Select(VecI mask, VecI a, VecI b) {
  return {wasm_v128_bitselect(a.v, b.v, mask.v)};
}
template <int Bits>
CORVEL_ALWAYS_INLINE VecI ShiftLeft(VecI a) {
  return {wasm_i32x4_shl(a.v, Bits)};
}
CORVEL_ALWAYS_INLINE VecI MulLow16(VecI a, VecI b) { return {wasm_i16x8_mul(a.v, b.v)}; }
// The 32-bit products of the 16-bit lanes, low four and high four; their
// upper halves are the 16-bit lanes 1, 3, 5 and 7 of each.
CORVEL_ALWAYS_INLINE VecI MulHigh16(VecI a, VecI b) {
  return {wasm_i16x8_shuffle(wasm_u32x4_extmul_low_u16x8(a.v, b.v),
                             wasm_u32x4_extmul_high_u16x8(a.v, b.v), 1, 3, 5, 7, 9, 11, 13, 15)};
}
// Hues of 0..719 less 360 from 360 on: below 360 the difference wraps
// around to above every hue, so the unsigned minimum keeps the hue.
CORVEL_ALWAYS_INLINE VecI ReduceBelow360(VecI hue) {
  return {wasm_u32x4_min(hue.v, wasm_i32x4_sub(hue.v, wasm_i32x4_splat(360)))};
}

CORVEL_ALWAYS_INLINE VecF SplatF(float v) { return {wasm_f32x4_splat(v)}; }
CORVEL_ALWAYS_INLINE VecF ToFloat(VecI a) { return {wasm_f32x4_convert_i32x4(a.v)}; }
// Saturating where x86 gives 0x80000000; every value truncated here is in
// range.
CORVEL_ALWAYS_INLINE VecI TruncateToInt(VecF a) { return {wasm_i32x4_trunc_sat_f32x4(a.v)}; }
CORVEL_ALWAYS_INLINE VecF Add(VecF a, VecF b) { return {wasm_f32x4_add(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecF Sub(VecF a, VecF b) { return {wasm_f32x4_sub(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecF Mul(VecF a, VecF b) { return {wasm_f32x4_mul(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecF Div(VecF a, VecF b) { return {wasm_f32x4_div(a.v, b.v)}; }
// pmax(b, a) is b < a ? a : b, and pmin(b, a) is a < b ? a : b: with the
// operands swapped, the second operand when they are equal, as the body
// needs.
CORVEL_ALWAYS_INLINE VecF Max(VecF a, VecF b) { return {wasm_f32x4_pmax(b.v, a.v)}; }
CORVEL_ALWAYS_INLINE VecF Min(VecF a, VecF b) { return {wasm_f32x4_pmin(b.v, a.v)}; }

CORVEL_ALWAYS_INLINE VecD SplatD(double v) { return {wasm_f64x2_splat(v)}; }
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfF a) { return {wasm_f64x2_promote_low_f32x4(a.v)}; }
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfI a) { return {wasm_f64x2_convert_low_i32x4(a.v)}; }
CORVEL_ALWAYS_INLINE HalfF ToFloat(VecD a) { return {wasm_f32x4_demote_f64x2_zero(a.v)}; }
CORVEL_ALWAYS_INLINE HalfI TruncateToInt(VecD a) { return {wasm_i32x4_trunc_sat_f64x2_zero(a.v)}; }
CORVEL_ALWAYS_INLINE VecD Add(VecD a, VecD b) { return {wasm_f64x2_add(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecD Sub(VecD a, VecD b) { return {wasm_f64x2_sub(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecD Mul(VecD a, VecD b) { return {wasm_f64x2_mul(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecD LessOrEqual(VecD a, VecD b) { return {wasm_f64x2_le(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecD Select(VecD mask, VecD a, VecD b) {
  return {wasm_v128_bitselect(a.v, b.v, mask.v)};
}

// Half a vector is its low two lanes.
CORVEL_ALWAYS_INLINE HalfF LowHalf(VecF v) { return v; }
CORVEL_ALWAYS_INLINE HalfI LowHalf(VecI v) { return v; }
CORVEL_ALWAYS_INLINE HalfF HighHalf(VecF v) { return {wasm_i32x4_shuffle(v.v, v.v, 2, 3, 2, 3)}; }
CORVEL_ALWAYS_INLINE HalfI HighHalf(VecI v) { return {wasm_i32x4_shuffle(v.v, v.v, 2, 3, 2, 3)}; }
CORVEL_ALWAYS_INLINE VecF Join(HalfF low, HalfF high) {
  return {wasm_i32x4_shuffle(low.v, high.v, 0, 1, 4, 5)};
}
CORVEL_ALWAYS_INLINE VecI Join(HalfI low, HalfI high) {
  return {wasm_i32x4_shuffle(low.v, high.v, 0, 1, 4, 5)};
}

// Swizzle indices: byte `first` of each of four 3-byte pixels into the low
// byte of its lane; indices of 16 and more give 0.
CORVEL_ALWAYS_INLINE U8x16 ChannelBytes(int first) {
  const auto a = static_cast<std::int8_t>(first);
  const auto b = static_cast<std::int8_t>(first + 3);
  const auto c = static_cast<std::int8_t>(first + 6);
  const auto d = static_cast<std::int8_t>(first + 9);
  const std::int8_t z = 16;
  return {wasm_i8x16_make(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z)};
}

// Each pixel's three bytes in the low bytes of its own lane; exactly 12
// bytes are read.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void LoadChannels(const std::uint8_t *block, VecI &red, VecI &green,
                                       VecI &blue) {
  const U8x16 bytes = {wasm_v128_load32_lane(block + 8, wasm_v128_load64_zero(block), 2)};
  red = {wasm_i8x16_swizzle(bytes.v, ChannelBytes(BlueFirst ? 2 : 0).v)};
  green = {wasm_i8x16_swizzle(bytes.v, ChannelBytes(1).v)};
  blue = {wasm_i8x16_swizzle(bytes.v, ChannelBytes(BlueFirst ? 0 : 2).v)};
}

// The bytes m1, m2 and the ramp chosen for each channel by sextant, then
// three bytes of each lane packed into the 12 bytes of four pixels; exactly
// 12 bytes are written.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void StoreChannels(std::uint8_t *block, VecI sextant, VecI m1, VecI m2,
                                        VecI ramp) {
  VecI in[6];
  for (int k = 0; k < 6; ++k) in[k] = Equal(sextant, SplatI(k));
  const auto either = [](VecI a, VecI b)
                          CORVEL_FORCE_INLINE { return VecI{wasm_v128_or(a.v, b.v)}; };
  const VecI outRed = Select(either(in[0], in[5]), m2, Select(either(in[1], in[4]), ramp, m1));
  const VecI outGreen = Select(either(in[1], in[2]), m2, Select(either(in[0], in[3]), ramp, m1));
  const VecI outBlue = Select(either(in[3], in[4]), m2, Select(either(in[2], in[5]), ramp, m1));
  const VecI firstOut = BlueFirst ? outBlue : outRed;
  const VecI thirdOut = BlueFirst ? outRed : outBlue;
  const U8x16 out = {wasm_v128_or(wasm_v128_or(firstOut.v, wasm_i32x4_shl(outGreen.v, 8)),
                                  wasm_i32x4_shl(thirdOut.v, 16))};
  const U8x16 packed = {wasm_i8x16_swizzle(
      out.v, wasm_i8x16_make(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 16, 16, 16))};
  wasm_v128_store64_lane(block, packed.v, 0);
  wasm_v128_store32_lane(block + 8, packed.v, 2);
}

#include "colour/adjust_pixels_template.h"

}  // namespace

void AdjustPixelsSimd128(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  AdjustPixelsBody(bytes, pixelCount, inputs);
}

}  // namespace corvel
