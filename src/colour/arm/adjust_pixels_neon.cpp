// The NEON (Advanced SIMD) kernel of the hue and saturation adjustment on
// 64-bit ARM: sixteen pixels to a block, operation for operation the plain
// path (adjust_pixels.cpp and hsl_color.h). It is the one kernel with a body
// of its own, not an instance of colour/adjust_pixels_template.h: structured
// loads and stores (vld3q_u8, vst3q_u8) split sixteen pixels into channels
// and join them again, so that the integer steps run on bytes and 16-bit
// lanes, where every value fits; each rounding step runs in the plain path's
// precision, floats four and doubles two to a vector.
//
// Its exact rewrites, each explained where it is made and proven over its
// whole domain by the test named (KernelRewritesTest in
// tests/colour/kernel_rewrites_test.cpp, BackConversionRewritesTest in
// back_conversion_rewrites_test.cpp); its bytes are checked against the
// plain path for all 2^24 colours by tests/colour/kernel_test.cpp (.neon):
//   lightness as a float product    FloatLightnessEqualsTheStoredDoubleProduct
//   divisor min(sum, 510 - sum)     SaturationDivisorIsTheSmallerOfSumAndItsComplement
//   saturation as a float quotient  FloatQuotientsOfBytesEqualTheStoredDoubleQuotients
//   whole degrees of the hue from integers, k = 0 for red alone at the
//   maximum unless green < blue (no turn-down) WholeDegreesOfTheHueFromIntegers
//   new saturation folded           NewSaturationFoldedAndClippedInEitherOrder
//     (clipped at +0 in double before the store, as the test's clip of the
//     stored float: rounding keeps order and 0 is a float)
//   sextant (newHue * 1093) >> 16   SextantByMultiplyAndShift
//   channels chosen by sextant      SextantsPickTheChannelsOfHueToChannel
//   no grey branch                  ZeroSaturationNeedsNoGreyBranch
//   m1 unstored, in float           M1NeedsNoStore
//   m1, m2 bytes and m2 - m1 in float (the back-conversion)
//                                   FloatBytesAndDifferenceOfM1AndM2
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "colour/arm/adjust_pixels_arm.h"
#include "colour/kernel_blocks.h"

namespace corvel {
namespace {

// Pixels per block: one structured load. Its four quarters are independent
// chains of operations, written out rather than looped over, so that every
// value stays in a register.
constexpr std::size_t kBlock = 16;

// Everything that does not depend on the pixel, set up once per call.
struct Setup {
  uint16x8_t turn;               // the hue shift reduced to 0..359
  float64x2_t saturationOffset;  // saturationTerm - 1000
};

// The low (0) or high (1) half of sixteen bytes or of eight 16-bit lanes,
// widened: unsigned values, masks of whole lanes, and numbers.
template <int Half>
CORVEL_ALWAYS_INLINE uint16x8_t Widen(uint8x16_t v) {
  return Half == 0 ? vmovl_u8(vget_low_u8(v)) : vmovl_high_u8(v);
}
template <int Half>
CORVEL_ALWAYS_INLINE float32x4_t WidenToFloat(uint16x8_t v) {
  return vcvtq_f32_u32(Half == 0 ? vmovl_u16(vget_low_u16(v)) : vmovl_high_u16(v));
}
template <int Half>
CORVEL_ALWAYS_INLINE float64x2_t WidenToDouble(float32x4_t v) {
  return Half == 0 ? vcvt_f64_f32(vget_low_f32(v)) : vcvt_high_f64_f32(v);
}
CORVEL_ALWAYS_INLINE uint8x16_t JoinBytes(uint16x8_t low, uint16x8_t high) {
  return vmovn_high_u16(vmovn_u16(low), high);
}

// The new saturation of four pixels: t = (s * 2000 + (saturationTerm -
// 1000)) * 0.0005f in double, clipped at +0 before the store to float and at
// 1 after it.
CORVEL_ALWAYS_INLINE float64x2_t ClippedT(float64x2_t s, float64x2_t saturationOffset) {
  float64x2_t t = vmulq_f64(s, vdupq_n_f64(2000));
  t = vaddq_f64(t, saturationOffset);
  t = vmulq_f64(t, vdupq_n_f64(static_cast<double>(kOneOver2000)));
  return vmaxq_f64(t, vdupq_n_f64(0));
}
CORVEL_ALWAYS_INLINE float32x4_t NewSaturation(float32x4_t saturation,
                                               float64x2_t saturationOffset) {
  const float64x2_t low = ClippedT(WidenToDouble<0>(saturation), saturationOffset);
  const float64x2_t high = ClippedT(WidenToDouble<1>(saturation), saturationOffset);
  return vminq_f32(vcvt_high_f32_f64(vcvt_f32_f64(low), high), vdupq_n_f32(1));
}

// m2 of UpdateRgb for two pixels, in double exactly as the plain path
// computes it (before its store); a saturation of 0 needs no grey branch.
CORVEL_ALWAYS_INLINE float64x2_t M2(float64x2_t l, float64x2_t s) {
  const float64x2_t dark = vmulq_f64(vaddq_f64(s, vdupq_n_f64(1)), l);
  const float64x2_t light = vsubq_f64(vaddq_f64(l, s), vmulq_f64(l, s));
  return vbslq_f64(vcleq_f64(l, vdupq_n_f64(0.5)), dark, light);
}

// The ramp byte of UpdateRgb for two pixels: ((j * (m2 - m1)) * (1/60) +
// m1) * 255 in double, truncated. Each product lies in 0..256, so truncation
// needs no clamp.
CORVEL_ALWAYS_INLINE uint64x2_t RampBytes(float64x2_t difference, float64x2_t m1, float64x2_t j) {
  float64x2_t ramp = vmulq_f64(j, difference);
  ramp = vmulq_f64(ramp, vdupq_n_f64(static_cast<double>(kOneOver60)));
  ramp = vaddq_f64(ramp, m1);
  return vcvtq_u64_f64(vmulq_f64(ramp, vdupq_n_f64(255)));
}

// The steps of UpdateHsl that work on whole bytes, for a block.
struct ByteSteps {
  uint8x16_t max;
  uint8x16_t min;
  uint8x16_t delta;
  // The hue's formula: A = 60 (k delta + nx - ny), with nx and ny the
  // distances of the other two channels from the maximum.
  uint8x16_t nx;
  uint8x16_t ny;
  uint8x16_t k;
};

CORVEL_ALWAYS_INLINE ByteSteps StepsOnBytes(uint8x16_t red, uint8x16_t green, uint8x16_t blue) {
  ByteSteps b;
  b.max = vmaxq_u8(vmaxq_u8(red, green), blue);
  b.min = vminq_u8(vminq_u8(red, green), blue);
  b.delta = vsubq_u8(b.max, b.min);
  // The formula of the last hue test that holds (blue over green over red).
  const uint8x16_t greenMax = vceqq_u8(green, b.max);
  const uint8x16_t blueMax = vceqq_u8(blue, b.max);
  const uint8x16_t toRed = vsubq_u8(b.max, red);
  const uint8x16_t toGreen = vsubq_u8(b.max, green);
  const uint8x16_t toBlue = vsubq_u8(b.max, blue);
  b.nx = vbslq_u8(blueMax, toGreen, vbslq_u8(greenMax, toRed, toBlue));
  b.ny = vbslq_u8(blueMax, toRed, vbslq_u8(greenMax, toBlue, toGreen));
  // For red alone at the maximum the plain path turns hues above 360 down
  // by 360, and the walk gives 360 what it gives 0: k = 6 only where
  // nx < ny (green < blue) and 0 otherwise, so that A lies in 0..360 delta
  // and needs no turn-down.
  const uint8x16_t redK = vandq_u8(vcgtq_u8(b.ny, b.nx), vdupq_n_u8(6));
  b.k = vbslq_u8(blueMax, vdupq_n_u8(4), vbslq_u8(greenMax, vdupq_n_u8(2), redK));
  return b;
}

// The whole degrees of the hue of four pixels, floor(A / delta): A is below
// 2^17, so its float quotient is correctly rounded. Greys have A = 0 and
// divide by 1.
template <int Half>
CORVEL_ALWAYS_INLINE uint32x4_t WholeDegrees(uint16x8_t sixtieths, uint16x8_t delta) {
  const uint32x4_t a =
      Half == 0 ? vmull_n_u16(vget_low_u16(sixtieths), 60) : vmull_high_n_u16(sixtieths, 60);
  const float32x4_t divisor = vmaxq_f32(WidenToFloat<Half>(delta), vdupq_n_f32(1));
  return vcvtq_u32_f32(vdivq_f32(vcvtq_f32_u32(a), divisor));
}

// Lightness, saturation, new saturation and UpdateRgb for four pixels.
struct QuarterBytes {
  uint32x4_t m1;
  uint32x4_t m2;
  uint32x4_t ramp;
};

template <int Half>
CORVEL_ALWAYS_INLINE QuarterBytes QuarterRgbBytes(uint16x8_t sum, uint16x8_t delta,
                                                  uint16x8_t divisor, uint16x8_t j,
                                                  const Setup &s) {
  // The lightness: a float product, exact in double; the saturation: a float
  // quotient of integers below 2^24, which the double rounding leaves alone.
  const float32x4_t lightness = vmulq_f32(WidenToFloat<Half>(sum), vdupq_n_f32(kOneOver510));
  const float32x4_t saturation = vdivq_f32(WidenToFloat<Half>(delta), WidenToFloat<Half>(divisor));
  const float32x4_t newSaturation = NewSaturation(saturation, s.saturationOffset);
  const float32x4_t position = WidenToFloat<Half>(j);
  const float32x4_t m2 = vcvt_high_f32_f64(
      vcvt_f32_f64(M2(WidenToDouble<0>(lightness), WidenToDouble<0>(newSaturation))),
      M2(WidenToDouble<1>(lightness), WidenToDouble<1>(newSaturation)));
  // m2 lies within lightness..2 lightness, so by Sterbenz' lemma m1 =
  // 2 lightness - m2 is a float: the float subtraction does not round, nor
  // does m2 - m1.
  const float32x4_t m1 = vsubq_f32(vaddq_f32(lightness, lightness), m2);
  const float32x4_t difference = vsubq_f32(m2, m1);
  const uint64x2_t rampLow =
      RampBytes(WidenToDouble<0>(difference), WidenToDouble<0>(m1), WidenToDouble<0>(position));
  const uint64x2_t rampHigh =
      RampBytes(WidenToDouble<1>(difference), WidenToDouble<1>(m1), WidenToDouble<1>(position));
  // m1 * 255 and m2 * 255 rounded to float truncate to the plain path's bytes
  // from the exact products in double.
  const float32x4_t scale = vdupq_n_f32(255);
  return {vcvtq_u32_f32(vmulq_f32(m1, scale)), vcvtq_u32_f32(vmulq_f32(m2, scale)),
          vmovn_high_u64(vmovn_u64(rampLow), rampHigh)};
}

// Half a block, in 16-bit lanes: the sextant of each new hue and the three
// channel bytes.
struct HalfBytes {
  uint16x8_t sextant;
  uint16x8_t m1;
  uint16x8_t m2;
  uint16x8_t ramp;
};

template <int Half>
CORVEL_ALWAYS_INLINE HalfBytes HalfRgbBytes(const ByteSteps &b, const Setup &s) {
  const uint16x8_t sum =
      Half == 0 ? vaddl_u8(vget_low_u8(b.max), vget_low_u8(b.min)) : vaddl_high_u8(b.max, b.min);
  const uint16x8_t delta = Widen<Half>(b.delta);
  // min(sum, 510 - sum), and 1 for greys (their results are not used).
  const uint16x8_t divisor =
      vmaxq_u16(vminq_u16(sum, vsubq_u16(vdupq_n_u16(510), sum)), vdupq_n_u16(1));

  // k delta + nx - ny is below 2^11; the hue below 2^9.
  const uint16x8_t sixtieths =
      Half == 0
          ? vsubw_u8(vaddw_u8(vmull_u8(vget_low_u8(b.k), vget_low_u8(b.delta)), vget_low_u8(b.nx)),
                     vget_low_u8(b.ny))
          : vsubw_high_u8(vaddw_high_u8(vmull_high_u8(b.k, b.delta), b.nx), b.ny);
  const uint16x8_t hue = vmovn_high_u32(vmovn_u32(WholeDegrees<0>(sixtieths, delta)),
                                        WholeDegrees<1>(sixtieths, delta));
  // The pixel walk: whole degrees, shifted and reduced to 0..359.
  uint16x8_t newHue = vaddq_u16(hue, s.turn);
  newHue = vsubq_u16(newHue, vandq_u16(vcgtq_u16(newHue, vdupq_n_u16(359)), vdupq_n_u16(360)));

  // The sextant k = newHue / 60 as (newHue * 1093) >> 16, and the ramp's
  // position j = r (k even) or 60 - r (k odd), with r = newHue - 60 k.
  const uint16x8_t sextant = vshrn_high_n_u32(
      vshrn_n_u32(vmull_n_u16(vget_low_u16(newHue), 1093), 16), vmull_high_n_u16(newHue, 1093), 16);
  const uint16x8_t r = vsubq_u16(newHue, vmulq_n_u16(sextant, 60));
  const uint16x8_t odd = vtstq_u16(sextant, vdupq_n_u16(1));
  const uint16x8_t j = vbslq_u16(odd, vsubq_u16(vdupq_n_u16(60), r), r);

  const QuarterBytes low = QuarterRgbBytes<0>(sum, delta, divisor, j, s);
  const QuarterBytes high = QuarterRgbBytes<1>(sum, delta, divisor, j, s);
  return {sextant, vmovn_high_u32(vmovn_u32(low.m1), high.m1),
          vmovn_high_u32(vmovn_u32(low.m2), high.m2),
          vmovn_high_u32(vmovn_u32(low.ramp), high.ramp)};
}

// One block, 48 bytes, read and written exactly.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void AdjustBlock(std::uint8_t *p, const Setup &s) {
  const uint8x16x3_t in = vld3q_u8(p);
  const ByteSteps b =
      StepsOnBytes(BlueFirst ? in.val[2] : in.val[0], in.val[1], BlueFirst ? in.val[0] : in.val[2]);
  const HalfBytes low = HalfRgbBytes<0>(b, s);
  const HalfBytes high = HalfRgbBytes<1>(b, s);
  const uint8x16_t sextant = JoinBytes(low.sextant, high.sextant);
  const uint8x16_t m1 = JoinBytes(low.m1, high.m1);
  const uint8x16_t m2 = JoinBytes(low.m2, high.m2);
  const uint8x16_t ramp = JoinBytes(low.ramp, high.ramp);

  // By sextant 0..5: red takes m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp
  // m1 m1, blue m1 m1 ramp m2 m2 ramp.
  uint8x16_t at[6];
  for (int n = 0; n < 6; ++n) at[n] = vceqq_u8(sextant, vdupq_n_u8(static_cast<std::uint8_t>(n)));
  const uint8x16_t red =
      vbslq_u8(vorrq_u8(at[0], at[5]), m2, vbslq_u8(vorrq_u8(at[1], at[4]), ramp, m1));
  const uint8x16_t green =
      vbslq_u8(vorrq_u8(at[1], at[2]), m2, vbslq_u8(vorrq_u8(at[0], at[3]), ramp, m1));
  const uint8x16_t blue =
      vbslq_u8(vorrq_u8(at[3], at[4]), m2, vbslq_u8(vorrq_u8(at[2], at[5]), ramp, m1));
  uint8x16x3_t out;
  out.val[0] = BlueFirst ? blue : red;
  out.val[1] = green;
  out.val[2] = BlueFirst ? red : blue;
  vst3q_u8(p, out);
}

template <bool BlueFirst>
void AdjustAll(std::uint8_t *bytes, std::size_t pixelCount, const Setup &setup) {
  AdjustInBlocks<kBlock, 1>(bytes, pixelCount, [&](auto, std::uint8_t *p) CORVEL_FORCE_INLINE {
    AdjustBlock<BlueFirst>(p, setup);
  });
}

}  // namespace

void AdjustPixelsNeon(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  const Setup setup = {vdupq_n_u16(static_cast<std::uint16_t>(inputs.turn)),
                       vdupq_n_f64(static_cast<double>(inputs.saturationTerm) - 1000)};
  if (inputs.blueFirst) {
    AdjustAll<true>(bytes, pixelCount, setup);
  } else {
    AdjustAll<false>(bytes, pixelCount, setup);
  }
}

}  // namespace corvel
