// The x86 hue and saturation kernel, written once for every vector width:
// operation for operation the plain path (adjust_pixels.cpp and
// hsl_color.h), with the exact rewrites named below; each one is proven over
// its whole domain by tests/colour/kernel_rewrites_test.cpp or, for the
// conversion back to bytes, tests/colour/back_conversion_rewrites_test.cpp.
//
// Each ISA's file (adjust_pixels_sse2.cpp, adjust_pixels_avx2.cpp,
// adjust_pixels_avx2_fma.cpp) is compiled for that ISA alone and includes
// this header once, at its end, after defining in corvel's unnamed
// namespace its operations on the vectors below:
//   And, Or, AndNot, Select, Max, Min, LessOrEqual      lane-wise
//   ReduceBelow360                                      hues 0..719 to 0..359
//   LowHalf, HighHalf, Join                             vectors and halves
//   LoadChannels<BlueFirst>, StoreChannels<BlueFirst>   one block's bytes
// and the macros CORVEL_VEC(name), the intrinsic `name` at its width, and
// CORVEL_KERNEL, the name of the kernel to define. A file compiled with
// fused multiply-adds also defines CORVEL_FUSED. Everything here but the
// kernel is internal to the including file, so no code compiled for one ISA
// can stand in for another file's. No include guard: one copy per ISA.
#if !defined(CORVEL_KERNEL) || !defined(CORVEL_VEC)
#error "adjust_pixels_template.h is included by an ISA's kernel file, after its operations"
#endif

#include <cstddef>
#include <cstdint>

#include "colour/kernel_blocks.h"
#include "colour/kernel_inputs.h"

namespace corvel {
namespace {

// The vectors of this width, from its own intrinsics: VecF holds a block of
// pixels, one 32-bit lane each; VecD, HalfF and HalfI half a block.
using VecF = decltype(CORVEL_VEC(setzero_ps)());
using VecI = decltype(CORVEL_VEC(cvttps_epi32)(VecF()));
using VecD = decltype(CORVEL_VEC(setzero_pd)());
using HalfF = decltype(CORVEL_VEC(cvtpd_ps)(VecD()));
using HalfI = decltype(CORVEL_VEC(cvttpd_epi32)(VecD()));
constexpr std::size_t kBlock = sizeof(VecF) / sizeof(float);

// Each block of pixels is one long chain of dependent operations. The
// kernel takes four blocks through each step before the next step, so that
// the processor has independent operations at hand: as fast as eight, with
// fewer values kept on the stack.
constexpr int kWays = 4;

// The intrinsics that are the same operation at either width.
CORVEL_ALWAYS_INLINE VecI SplatI(int v) { return CORVEL_VEC(set1_epi32)(v); }
CORVEL_ALWAYS_INLINE VecI Add(VecI a, VecI b) { return CORVEL_VEC(add_epi32)(a, b); }
CORVEL_ALWAYS_INLINE VecI Sub(VecI a, VecI b) { return CORVEL_VEC(sub_epi32)(a, b); }
CORVEL_ALWAYS_INLINE VecI Equal(VecI a, VecI b) { return CORVEL_VEC(cmpeq_epi32)(a, b); }
CORVEL_ALWAYS_INLINE VecI Greater(VecI a, VecI b) { return CORVEL_VEC(cmpgt_epi32)(a, b); }
template <int Bits>
CORVEL_ALWAYS_INLINE VecI ShiftLeft(VecI a) {
  return CORVEL_VEC(slli_epi32)(a, Bits);
}
// Low 16 bits of the 16-bit products, and high 16 bits of the unsigned ones.
CORVEL_ALWAYS_INLINE VecI MulLow16(VecI a, VecI b) { return CORVEL_VEC(mullo_epi16)(a, b); }
CORVEL_ALWAYS_INLINE VecI MulHigh16(VecI a, VecI b) { return CORVEL_VEC(mulhi_epu16)(a, b); }

CORVEL_ALWAYS_INLINE VecF SplatF(float v) { return CORVEL_VEC(set1_ps)(v); }
CORVEL_ALWAYS_INLINE VecF ToFloat(VecI a) { return CORVEL_VEC(cvtepi32_ps)(a); }
CORVEL_ALWAYS_INLINE VecI TruncateToInt(VecF a) { return CORVEL_VEC(cvttps_epi32)(a); }
CORVEL_ALWAYS_INLINE VecF Mul(VecF a, VecF b) { return CORVEL_VEC(mul_ps)(a, b); }
CORVEL_ALWAYS_INLINE VecF Div(VecF a, VecF b) { return CORVEL_VEC(div_ps)(a, b); }
CORVEL_ALWAYS_INLINE VecF Add(VecF a, VecF b) { return CORVEL_VEC(add_ps)(a, b); }
CORVEL_ALWAYS_INLINE VecF Sub(VecF a, VecF b) { return CORVEL_VEC(sub_ps)(a, b); }
// a > b ? a : b and a < b ? a : b: the second operand when they are equal,
// zeros of either sign included.
CORVEL_ALWAYS_INLINE VecF Max(VecF a, VecF b) { return CORVEL_VEC(max_ps)(a, b); }
CORVEL_ALWAYS_INLINE VecF Min(VecF a, VecF b) { return CORVEL_VEC(min_ps)(a, b); }

CORVEL_ALWAYS_INLINE VecD SplatD(double v) { return CORVEL_VEC(set1_pd)(v); }
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfF a) { return CORVEL_VEC(cvtps_pd)(a); }
CORVEL_ALWAYS_INLINE VecD ToDouble(HalfI a) { return CORVEL_VEC(cvtepi32_pd)(a); }
CORVEL_ALWAYS_INLINE HalfF ToFloat(VecD a) { return CORVEL_VEC(cvtpd_ps)(a); }
CORVEL_ALWAYS_INLINE HalfI TruncateToInt(VecD a) { return CORVEL_VEC(cvttpd_epi32)(a); }
CORVEL_ALWAYS_INLINE VecD Add(VecD a, VecD b) { return CORVEL_VEC(add_pd)(a, b); }
CORVEL_ALWAYS_INLINE VecD Sub(VecD a, VecD b) { return CORVEL_VEC(sub_pd)(a, b); }
CORVEL_ALWAYS_INLINE VecD Mul(VecD a, VecD b) { return CORVEL_VEC(mul_pd)(a, b); }

#ifdef CORVEL_FUSED
// a b + c, rounded once: only where a rewrite below proves that it gives the
// plain path's bytes.
CORVEL_ALWAYS_INLINE VecF MulAdd(VecF a, VecF b, VecF c) { return CORVEL_VEC(fmadd_ps)(a, b, c); }
CORVEL_ALWAYS_INLINE VecD MulAdd(VecD a, VecD b, VecD c) { return CORVEL_VEC(fmadd_pd)(a, b, c); }
#endif

// Everything that does not depend on the pixel, set up once per call.
struct Setup {
  VecI turn;              // the hue shift reduced to 0..359
  VecD saturationOffset;  // saturationTerm - 1000
};

// t = (((s * 2000) - 1000) + saturationTerm) * 0.0005f in double, for half
// a block, stored. Exact rewrite: t = (s * 2000 + (saturationTerm - 1000)) *
// 0.0005f, since both sums are exact while |saturationTerm| < 2^25, and
// beyond that both clip alike. The clips follow (see ClipSaturation).
CORVEL_ALWAYS_INLINE HalfF NewSaturation(HalfF saturation, VecD saturationOffset) {
#ifdef CORVEL_FUSED
  // s * 2000 is exact in double (24 + 11 bits), so fusing it with the sum
  // rounds the same exact value once.
  VecD t = MulAdd(ToDouble(saturation), SplatD(2000), saturationOffset);
#else
  VecD t = Mul(ToDouble(saturation), SplatD(2000));
  t = Add(t, saturationOffset);
#endif
  return ToFloat(Mul(t, SplatD(static_cast<double>(kOneOver2000))));
}

// Exact rewrite: clipping the stored t below at +0 (a negative t stores as a
// negative float or -0; Max gives its second operand for zeros of either
// sign) and then above at 1 gives the plain path's two clips, since rounding
// to float keeps order and 0 and 1 are floats.
CORVEL_ALWAYS_INLINE VecF ClipSaturation(VecF t) { return Min(Max(t, SplatF(0)), SplatF(1)); }

// m2 of UpdateRgb for half a block, in double exactly as the plain path
// computes it, and stored.
CORVEL_ALWAYS_INLINE HalfF M2(HalfF lightness, HalfF saturation) {
  const VecD l = ToDouble(lightness);
  const VecD s = ToDouble(saturation);
  const VecD dark = Mul(Add(s, SplatD(1)), l);
  const VecD light = Sub(Add(l, s), Mul(l, s));
  return ToFloat(Select(LessOrEqual(l, SplatD(0.5)), dark, light));
}

// The ramp byte of UpdateRgb for half a block: ((j * (m2 - m1)) * (1/60) +
// m1) * 255 in double, truncated. Every value lies within 0..1 plus a few
// units in the last place, so the product lies in 0..256 and truncation
// needs no clamp.
CORVEL_ALWAYS_INLINE HalfI RampByte(HalfF difference, HalfF m1, HalfI j) {
  VecD ramp = Mul(ToDouble(j), ToDouble(difference));
#ifdef CORVEL_FUSED
  // Exact rewrite: one rounding of j (m2 - m1) (1/60) + m1 gives the bytes
  // of the plain path's two.
  ramp = MulAdd(ramp, SplatD(static_cast<double>(kOneOver60)), ToDouble(m1));
#else
  ramp = Add(Mul(ramp, SplatD(static_cast<double>(kOneOver60))), ToDouble(m1));
#endif
  return TruncateToInt(Mul(ramp, SplatD(255)));
}

// Every step below runs for each of the N blocks before the next step.
#define CORVEL_EACH_BLOCK for (int g = 0; g < N; ++g)

// N blocks of kBlock pixels, 3 kBlock N bytes, read and written exactly.
template <bool BlueFirst, int N>
CORVEL_ALWAYS_INLINE void AdjustBlocks(std::uint8_t *p, const Setup &s) {
  const VecI one = SplatI(1);

  // The channels of each pixel, one 32-bit lane per pixel.
  VecI red[N], green[N], blue[N];
  CORVEL_EACH_BLOCK { LoadChannels<BlueFirst>(p + 3 * kBlock * g, red[g], green[g], blue[g]); }

  // UpdateHsl.
  VecI max[N], delta[N], sum[N];
  CORVEL_EACH_BLOCK {
    max[g] = Max(Max(red[g], green[g]), blue[g]);
    const VecI min = Min(Min(red[g], green[g]), blue[g]);
    delta[g] = Sub(max[g], min);
    sum[g] = Add(max[g], min);
  }
  // Exact rewrite: sum * (1/510 as a float) is exact in double, so the
  // float product rounds the same exact value once.
  VecF lightness[N];
  CORVEL_EACH_BLOCK { lightness[g] = Mul(ToFloat(sum[g]), SplatF(kOneOver510)); }
  // Exact rewrite: the unrounded lightness exceeds 0.5 exactly for sums of
  // 255 and more, and at 255 both divisors are 255: the divisor is
  // min(sum, 510 - sum). Greys divide by 1 instead of 0 (their results are
  // not used), so that no division raises an exception flag.
  // Exact rewrite: a quotient of integers below 2^24 rounded to double and
  // then to float equals the float quotient (53 >= 2 * 24 + 2, so the double
  // rounding is innocuous); float division does a whole block at once.
  VecF saturation[N];
  CORVEL_EACH_BLOCK {
    const VecI divisor = Max(Min(sum[g], Sub(SplatI(510), sum[g])), one);
    saturation[g] = Div(ToFloat(delta[g]), ToFloat(divisor));
  }

  // Exact rewrite of the hue, of which the pixel walk keeps only the whole
  // degrees. The formula of the last test that holds (blue over green over
  // red) is ((x + k) - y) * 60 with the distances x = nx / delta and
  // y = ny / delta of the other two channels, one of which is the minimum
  // (distance exactly 1). Its value is within 2e-5 of A / delta, where
  // A = 60 (k delta + nx - ny), and it is exactly A / delta when delta
  // divides A. Otherwise A / delta is at least 1 / 255 from every integer,
  // so the whole degrees are floor(A / delta). Here nx - ny is green - blue
  // (k = 6), blue - red (k = 2) or red - green (k = 4). For red alone at the
  // maximum the plain path turns hues above 360 down by 360, and the walk
  // gives 360 what it gives 0, so k = 6 only where green < blue and 0
  // otherwise: A then lies in 0..360 delta. A is below 2^17: its float
  // quotient is correctly rounded and truncates to the integer quotient.
  // Greys have A = 0.
  VecI newHue[N];
  CORVEL_EACH_BLOCK {
    const VecI greenMax = Equal(green[g], max[g]);
    const VecI blueMax = Equal(blue[g], max[g]);
    const VecI difference = Select(blueMax, Sub(red[g], green[g]),
                                   Select(greenMax, Sub(blue[g], red[g]), Sub(green[g], blue[g])));
    const VecI redK = And(Greater(blue[g], green[g]), SplatI(6));
    const VecI k = Select(blueMax, SplatI(4), Select(greenMax, SplatI(2), redK));
    // k delta + difference lies in 0..1530, and k delta below 2^16.
    const VecI sixtieths = Add(MulLow16(k, delta[g]), difference);
    const VecI a = Sub(ShiftLeft<6>(sixtieths), ShiftLeft<2>(sixtieths));
    const VecI hue = TruncateToInt(Div(ToFloat(a), ToFloat(Max(delta[g], one))));
    // The pixel walk: whole degrees, shifted and reduced to 0..359.
    newHue[g] = ReduceBelow360(Add(hue, s.turn));
  }

  VecF newSaturation[N];
  CORVEL_EACH_BLOCK {
    newSaturation[g] =
        ClipSaturation(Join(NewSaturation(LowHalf(saturation[g]), s.saturationOffset),
                            NewSaturation(HighHalf(saturation[g]), s.saturationOffset)));
  }

  // HueToChannel for the three angles newHue + 120, newHue and newHue - 120,
  // after their one wrap: in sextant k = newHue / 60 one channel takes m2,
  // one m1 and one the ramp at j = r (k even) or 60 - r (k odd), where
  // r = newHue - 60k; j is the plain path's h or 240 - h. Exact rewrite:
  // (newHue * 1093) >> 16 is newHue / 60 for 0..359.
  VecI sextant[N], j[N];
  CORVEL_EACH_BLOCK {
    sextant[g] = MulHigh16(newHue[g], SplatI(1093));
    const VecI r = Sub(newHue[g], MulLow16(sextant[g], SplatI(60)));
    const VecI odd = Equal(And(sextant[g], one), one);
    j[g] = Select(odd, Sub(SplatI(60), r), r);
  }

  // UpdateRgb. A saturation of exactly 0 needs no grey branch: then m2 = m1
  // = lightness and the ramp is the lightness too, bit for bit.
  VecF m1[N], m2[N];
  CORVEL_EACH_BLOCK {
#ifdef CORVEL_FUSED
    // Exact rewrite: (s + 1) l and (l + s) - l s rounded once, as
    // s l + l and s (1 - l) + l (1 - l is exact for l from 0.5), give the
    // plain path's double rounding, to double and then to float. Up to 0.5
    // the smaller of l and 1 - l is l (1 - l rounds to at least 0.5), and
    // beyond 0.5 it is 1 - l: one fused operation picks the formula.
    const VecF l = lightness[g];
    m2[g] = MulAdd(newSaturation[g], Min(l, Sub(SplatF(1), l)), l);
#else
    m2[g] = Join(M2(LowHalf(lightness[g]), LowHalf(newSaturation[g])),
                 M2(HighHalf(lightness[g]), HighHalf(newSaturation[g])));
#endif
    // Exact rewrite: m2 lies within lightness..2 lightness, so by Sterbenz'
    // lemma m1 = 2 lightness - m2 is a float: its store does not round, and
    // nor does the float subtraction; m2 - m1 = 2 (m2 - lightness) is exact
    // in float as well.
    m1[g] = Sub(Add(lightness[g], lightness[g]), m2[g]);
  }

  // By sextant 0..5: red takes m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp
  // m1 m1, blue m1 m1 ramp m2 m2 ramp. Exact rewrite: m1 * 255 and m2 * 255
  // rounded to float truncate to the plain path's bytes from the exact
  // products in double.
  CORVEL_EACH_BLOCK {
    const VecF difference = Sub(m2[g], m1[g]);
    const VecI ramp = Join(RampByte(LowHalf(difference), LowHalf(m1[g]), LowHalf(j[g])),
                           RampByte(HighHalf(difference), HighHalf(m1[g]), HighHalf(j[g])));
    StoreChannels<BlueFirst>(p + 3 * kBlock * g, sextant[g], TruncateToInt(Mul(m1[g], SplatF(255))),
                             TruncateToInt(Mul(m2[g], SplatF(255))), ramp);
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

void CORVEL_KERNEL(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  const Setup setup = {SplatI(static_cast<int>(inputs.turn)),
                       SplatD(static_cast<double>(inputs.saturationTerm) - 1000)};
  if (inputs.blueFirst) {
    AdjustAll<true>(bytes, pixelCount, setup);
  } else {
    AdjustAll<false>(bytes, pixelCount, setup);
  }
}

}  // namespace corvel

#undef CORVEL_KERNEL
#undef CORVEL_VEC
#undef CORVEL_FUSED
