// The wasm SIMD128 kernel of the hue and saturation adjustment: four pixels
// to a vector. The body, with its exact rewrites and their proofs, is
// colour/adjust_pixels_template.h; this file gives it wasm's operations,
// chosen for what V8 makes of them on x86 (bench/web/bench.mjs), and makes
// one exact rewrite of its own, truncation by adding a power of two
// (TruncateToInt, Join). wasm has no fused multiply-add here.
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
// Half a block of int32s, held as whole doubles: truncating a double needs
// no conversion to int32 then (i32x4.trunc_sat_f64x2_zero costs V8 four
// instructions and a constant), the hue's j is converted once, and the two
// halves of the ramp become int32s together in Join.
struct WholeF64x2 {
  v128_t v;
};

using VecF = F32x4;
using VecI = I32x4;
using VecD = F64x2;
using HalfF = F32x4;  // the low two lanes
using HalfI = WholeF64x2;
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
// Of lanes below 2^16 the 32-bit product fits, and its upper half is the
// high half of the 16-bit product: i32x4.mul and a shift, where 16-bit high
// products (extended multiplies, then a shuffle of their halves) cost V8
// seven instructions.
CORVEL_ALWAYS_INLINE VecI MulHigh16(VecI a, VecI b) {
  return {wasm_u32x4_shr(wasm_i32x4_mul(a.v, b.v), 16)};
}
// Hues of 0..719 less 360 from 360 on: below 360 the difference wraps
// around to above every hue, so the unsigned minimum keeps the hue.
CORVEL_ALWAYS_INLINE VecI ReduceBelow360(VecI hue) {
  return {wasm_u32x4_min(hue.v, wasm_i32x4_sub(hue.v, wasm_i32x4_splat(360)))};
}

CORVEL_ALWAYS_INLINE VecF SplatF(float v) { return {wasm_f32x4_splat(v)}; }
CORVEL_ALWAYS_INLINE VecF ToFloat(VecI a) { return {wasm_f32x4_convert_i32x4(a.v)}; }
// Every value the body truncates lies above -1 and below 2^23 (hues below
// 361, bytes times 255 below 257), where truncating to a whole float and
// adding 2^23 is exact and leaves the integer in the low mantissa bits.
// i32x4.trunc_sat_f32x4 costs V8 five instructions (its NaN and overflow
// cases), this three. Proof: KernelRewritesTest.TruncationByAddingAPowerOfTwo.
CORVEL_ALWAYS_INLINE VecI TruncateToInt(VecF a) {
  const v128_t shifted = wasm_f32x4_add(wasm_f32x4_trunc(a.v), wasm_f32x4_splat(0x1p23f));
  return {wasm_i32x4_sub(shifted, wasm_f32x4_splat(0x1p23f))};
}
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
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfI a) { return {a.v}; }
CORVEL_ALWAYS_INLINE HalfF ToFloat(VecD a) { return {wasm_f32x4_demote_f64x2_zero(a.v)}; }
CORVEL_ALWAYS_INLINE HalfI TruncateToInt(VecD a) { return {wasm_f64x2_trunc(a.v)}; }
CORVEL_ALWAYS_INLINE VecD Add(VecD a, VecD b) { return {wasm_f64x2_add(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecD Sub(VecD a, VecD b) { return {wasm_f64x2_sub(a.v, b.v)}; }
CORVEL_ALWAYS_INLINE VecD Mul(VecD a, VecD b) { return {wasm_f64x2_mul(a.v, b.v)}; }
// Where a is a float widened, clang would compare the floats and widen the
// mask with 64-bit shifts, which V8 has no instruction for (five instead of
// one): the empty asm hides where a comes from.
CORVEL_ALWAYS_INLINE VecD LessOrEqual(VecD a, VecD b) {
  v128_t opaque = a.v;
  __asm__("" : "+r"(opaque));
  return {wasm_f64x2_le(opaque, b.v)};
}
CORVEL_ALWAYS_INLINE VecD Select(VecD mask, VecD a, VecD b) {
  return {wasm_v128_bitselect(a.v, b.v, mask.v)};
}

// Half a vector is its low two lanes; the int32s' half, as whole doubles.
CORVEL_ALWAYS_INLINE HalfF LowHalf(VecF v) { return v; }
CORVEL_ALWAYS_INLINE HalfI LowHalf(VecI v) { return {wasm_f64x2_convert_low_i32x4(v.v)}; }
CORVEL_ALWAYS_INLINE HalfF HighHalf(VecF v) { return {wasm_i32x4_shuffle(v.v, v.v, 2, 3, 2, 3)}; }
CORVEL_ALWAYS_INLINE HalfI HighHalf(VecI v) {
  return {wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(v.v, v.v, 2, 3, 2, 3))};
}
CORVEL_ALWAYS_INLINE VecF Join(HalfF low, HalfF high) {
  return {wasm_i32x4_shuffle(low.v, high.v, 0, 1, 4, 5)};
}
// Every whole double here lies within -0..2^23 (ramp bytes), where adding
// 2^52 is exact and leaves the integer in the low 32 bits. Proof:
// KernelRewritesTest.TruncationByAddingAPowerOfTwo.
CORVEL_ALWAYS_INLINE VecI Join(HalfI low, HalfI high) {
  const v128_t shift = wasm_f64x2_splat(0x1p52);
  return {
      wasm_i32x4_shuffle(wasm_f64x2_add(low.v, shift), wasm_f64x2_add(high.v, shift), 0, 2, 4, 6)};
}

// Swizzle indices: byte `first` of each of four 3-byte pixels into the low
// byte of its lane. Indices of 16 and more give 0; V8 makes a swizzle by
// constant indices one pshufb only when each is below 16 or has its top bit
// set, so the zeros take -128.
CORVEL_ALWAYS_INLINE U8x16 ChannelBytes(int first) {
  const auto a = static_cast<std::int8_t>(first);
  const auto b = static_cast<std::int8_t>(first + 3);
  const auto c = static_cast<std::int8_t>(first + 6);
  const auto d = static_cast<std::int8_t>(first + 9);
  const std::int8_t z = -128;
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

// The bytes m1, m2 and the ramp chosen for each channel by sextant, packed
// into the 12 bytes of four pixels; exactly 12 bytes are written. By sextant
// 0..5 red takes m2 ramp m1 m1 ramp m2, and green and blue take red's
// choice of sextant + 4 and + 2 (mod 6). Byte swizzles make the choice: each
// lane holds its m1, m2 and ramp (each below 256) in bytes 0, 1 and 2, and
// each output byte picks byte red(sextant + offset) of its pixel's lane,
// where red() is a table of 12 entries (two rounds of six). wasm's lane
// selects (bitselect, three instructions each) and the comparisons behind
// them would cost V8 several times as many instructions.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void StoreChannels(std::uint8_t *block, VecI sextant, VecI m1, VecI m2,
                                        VecI ramp) {
  constexpr std::int8_t z = -128;
  // Each pixel's sextant (its lane's low byte) into its three output bytes.
  const v128_t spread = wasm_i8x16_swizzle(
      sextant.v, wasm_i8x16_make(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, z, z, z, z));
  constexpr std::int8_t r = BlueFirst ? 2 : 0;  // the offset of the first byte's channel
  constexpr std::int8_t b = BlueFirst ? 0 : 2;
  const v128_t turned =
      wasm_i8x16_add(spread, wasm_i8x16_make(r, 4, b, r, 4, b, r, 4, b, r, 4, b, 0, 0, 0, 0));
  // red() by sextant: m2 (byte 1), ramp (2), m1 (0), m1, ramp, m2.
  const v128_t choice =
      wasm_i8x16_swizzle(wasm_i8x16_make(1, 2, 0, 0, 2, 1, 1, 2, 0, 0, 2, 1, 0, 0, 0, 0), turned);
  const v128_t index =
      wasm_i8x16_add(choice, wasm_i8x16_make(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, 0, 0, 0, 0));
  const v128_t values =
      wasm_v128_or(wasm_v128_or(m1.v, wasm_i32x4_shl(m2.v, 8)), wasm_i32x4_shl(ramp.v, 16));
  const U8x16 packed = {wasm_i8x16_swizzle(values, index)};
  wasm_v128_store64_lane(block, packed.v, 0);
  wasm_v128_store32_lane(block + 8, packed.v, 2);
}

#include "colour/adjust_pixels_template.h"

}  // namespace

void AdjustPixelsSimd128(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  AdjustPixelsBody(bytes, pixelCount, inputs);
}

}  // namespace corvel
