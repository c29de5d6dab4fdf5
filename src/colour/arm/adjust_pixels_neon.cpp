// The NEON (Advanced SIMD) kernel of the hue and saturation adjustment on
// 64-bit ARM: sixteen pixels to a block, operation for operation the plain
// path (adjust_pixels.cpp and hsl_color.h), with the exact rewrites of the
// x86 kernels (explained in x86/adjust_pixels_avx2.cpp, each proven over its
// whole domain by tests/colour/kernel_rewrites_test.cpp). Structured loads
// and stores split the pixels into channels and join them again, so that
// the integer steps run on bytes and 16-bit lanes; every rounding step runs
// in the plain path's precision, floats four and doubles two to a vector.
#include <arm_neon.h>

#include <cstring>

#include "colour/adjust_pixels.h"  // OneOver2000 only
#include "colour/arm/adjust_pixels_arm.h"
#include "colour/hsl_color.h"  // OneOver510 and OneOver60 only

#if defined(__GNUC__)
#define CORVEL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define CORVEL_ALWAYS_INLINE inline
#endif

namespace corvel {
namespace {

constexpr std::size_t kBlock = 16;  // pixels per block: one structured load

// Everything that does not depend on the pixel, set up once per call.
struct Setup {
  uint16x8_t turn;                // the hue shift reduced to 0..359
  float64x2_t saturationOffset;  // saturationTerm - 1000
};

Setup MakeSetup(std::int32_t hueShift, float saturationTerm) {
  // As the plain path: the remainder of any int32 by 360 is within -359..359.
  const std::int32_t remainder = hueShift % 360;
  return {vdupq_n_u16(static_cast<std::uint16_t>(remainder < 0 ? remainder + 360 : remainder)),
          vdupq_n_f64(static_cast<double>(saturationTerm) - 1000)};
}

// The low (0) or high (1) half of sixteen bytes, or of eight 16-bit lanes,
// widened: unsigned values, and masks of whole lanes.
template <int Half>
CORVEL_ALWAYS_INLINE uint16x8_t Widen(uint8x16_t v) {
  return Half == 0 ? vmovl_u8(vget_low_u8(v)) : vmovl_high_u8(v);
}
template <int Half>
CORVEL_ALWAYS_INLINE uint16x8_t WidenMask(uint8x16_t mask) {
  const int8x16_t m = vreinterpretq_s8_u8(mask);
  return vreinterpretq_u16_s16(Half == 0 ? vmovl_s8(vget_low_s8(m)) : vmovl_high_s8(m));
}
template <int Half>
CORVEL_ALWAYS_INLINE float32x4_t WidenToFloat(uint16x8_t v) {
  return vcvtq_f32_u32(Half == 0 ? vmovl_u16(vget_low_u16(v)) : vmovl_high_u16(v));
}
template <int Half>
CORVEL_ALWAYS_INLINE float64x2_t WidenToDouble(float32x4_t v) {
  return Half == 0 ? vcvt_f64_f32(vget_low_f32(v)) : vcvt_high_f64_f32(v);
}

// The new saturation of four pixels, as the x86 kernels' NewSaturation:
// t = (s * 2000 + (saturationTerm - 1000)) * 0.0005f in double, clipped at
// +0 before the store to float and at 1 after it.
CORVEL_ALWAYS_INLINE float64x2_t SaturationBeforeStore(float64x2_t s, float64x2_t offset) {
  float64x2_t t = vmulq_f64(s, vdupq_n_f64(2000));
  t = vaddq_f64(t, offset);
  t = vmulq_f64(t, vdupq_n_f64(static_cast<double>(OneOver2000)));
  return vmaxq_f64(t, vdupq_n_f64(0));
}
CORVEL_ALWAYS_INLINE float32x4_t NewSaturation(float32x4_t saturation, float64x2_t offset) {
  const float64x2_t low = SaturationBeforeStore(WidenToDouble<0>(saturation), offset);
  const float64x2_t high = SaturationBeforeStore(WidenToDouble<1>(saturation), offset);
  return vminq_f32(vcvt_high_f32_f64(vcvt_f32_f64(low), high), vdupq_n_f32(1));
}

// The channel values of UpdateRgb for two pixels, as the x86 kernels'
// RgbBytes: m1 * 255, m2 * 255 and ((j * (m2 - m1)) * (1/60) + m1) * 255,
// truncated, in double exactly as the plain path computes them; m1 needs
// no store and a saturation of 0 no grey branch.
struct Values2 {
  uint64x2_t low;
  uint64x2_t high;
  uint64x2_t ramp;
};

CORVEL_ALWAYS_INLINE uint64x2_t TruncateTimes255(float64x2_t v) {
  // Each product lies in 0..256, so truncation needs no clamp.
  return vcvtq_u64_f64(vmulq_f64(v, vdupq_n_f64(255)));
}

CORVEL_ALWAYS_INLINE Values2 RgbValues(float64x2_t l, float64x2_t s, float64x2_t j) {
  const float64x2_t dark = vmulq_f64(vaddq_f64(s, vdupq_n_f64(1)), l);
  const float64x2_t light = vsubq_f64(vaddq_f64(l, s), vmulq_f64(l, s));
  const uint64x2_t useDark = vcleq_f64(l, vdupq_n_f64(0.5));
  const float64x2_t m2 = vcvt_f64_f32(vcvt_f32_f64(vbslq_f64(useDark, dark, light)));
  const float64x2_t m1 = vsubq_f64(vaddq_f64(l, l), m2);
  float64x2_t ramp = vmulq_f64(j, vsubq_f64(m2, m1));
  ramp = vmulq_f64(ramp, vdupq_n_f64(static_cast<double>(OneOver60)));
  ramp = vaddq_f64(ramp, m1);
  return {TruncateTimes255(m1), TruncateTimes255(m2), TruncateTimes255(ramp)};
}

// The steps of UpdateHsl that work on whole bytes, for sixteen pixels.
struct ByteSteps {
  uint8x16_t max;
  uint8x16_t min;
  uint8x16_t delta;
  uint8x16_t nx;  // the hue's numerators, as in the x86 kernels
  uint8x16_t ny;
  uint8x16_t k;
  uint8x16_t turnDown;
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
  b.k = vbslq_u8(blueMax, vdupq_n_u8(4), vbslq_u8(greenMax, vdupq_n_u8(2), vdupq_n_u8(6)));
  // A > 360 delta holds only for red alone at the maximum, and there
  // exactly when nx > ny.
  b.turnDown = vbicq_u8(vcgtq_u8(b.nx, b.ny), vorrq_u8(greenMax, blueMax));
  return b;
}

// floor(A / delta) for four pixels, with A = 60 (k delta + nx - ny) below
// 2^17: its float quotient is correctly rounded. Greys have A = 0 and
// divide by 1.
template <int Half>
CORVEL_ALWAYS_INLINE uint32x4_t WholeDegrees(uint16x8_t sixtieths, uint16x8_t delta) {
  const uint32x4_t a = Half == 0 ? vmull_n_u16(vget_low_u16(sixtieths), 60)
                                 : vmull_high_n_u16(sixtieths, 60);
  const float32x4_t divisor = vmaxq_f32(WidenToFloat<Half>(delta), vdupq_n_f32(1));
  return vcvtq_u32_f32(vdivq_f32(vcvtq_f32_u32(a), divisor));
}

// UpdateRgb's values for four pixels, from their sum, delta, saturation
// divisor and ramp position.
struct Values4 {
  uint32x4_t low;
  uint32x4_t high;
  uint32x4_t ramp;
};

template <int Half>
CORVEL_ALWAYS_INLINE Values4 QuarterValues(uint16x8_t sum, uint16x8_t delta, uint16x8_t divisor,
                                           uint16x8_t position, const Setup& s) {
  const float32x4_t lightness = vmulq_f32(WidenToFloat<Half>(sum), vdupq_n_f32(OneOver510));
  const float32x4_t saturation =
      vdivq_f32(WidenToFloat<Half>(delta), WidenToFloat<Half>(divisor));
  const float32x4_t newSaturation = NewSaturation(saturation, s.saturationOffset);
  const float32x4_t j = WidenToFloat<Half>(position);
  const Values2 a = RgbValues(WidenToDouble<0>(lightness), WidenToDouble<0>(newSaturation),
                              WidenToDouble<0>(j));
  const Values2 b = RgbValues(WidenToDouble<1>(lightness), WidenToDouble<1>(newSaturation),
                              WidenToDouble<1>(j));
  return {vmovn_high_u64(vmovn_u64(a.low), b.low), vmovn_high_u64(vmovn_u64(a.high), b.high),
          vmovn_high_u64(vmovn_u64(a.ramp), b.ramp)};
}

// Eight pixels in 16-bit lanes: the sextant of the new hue and the three
// channel values.
struct Values8 {
  uint16x8_t sextant;
  uint16x8_t low;
  uint16x8_t high;
  uint16x8_t ramp;
};

template <int Half>
CORVEL_ALWAYS_INLINE Values8 HalfValues(const ByteSteps& b, const Setup& s) {
  const uint16x8_t sum = Half == 0 ? vaddl_u8(vget_low_u8(b.max), vget_low_u8(b.min))
                                   : vaddl_high_u8(b.max, b.min);
  const uint16x8_t delta = Widen<Half>(b.delta);
  // min(sum, 510 - sum), and 1 for greys (their results are not used).
  const uint16x8_t divisor =
      vmaxq_u16(vminq_u16(sum, vsubq_u16(vdupq_n_u16(510), sum)), vdupq_n_u16(1));

  // k delta + nx - ny is below 2^11.
  const uint16x8_t sixtieths =
      Half == 0 ? vsubw_u8(vaddw_u8(vmull_u8(vget_low_u8(b.k), vget_low_u8(b.delta)),
                                    vget_low_u8(b.nx)),
                           vget_low_u8(b.ny))
                : vsubw_high_u8(vaddw_high_u8(vmull_high_u8(b.k, b.delta), b.nx), b.ny);
  uint16x8_t hue = vmovn_high_u32(vmovn_u32(WholeDegrees<0>(sixtieths, delta)),
                                  WholeDegrees<1>(sixtieths, delta));
  hue = vsubq_u16(hue, vandq_u16(WidenMask<Half>(b.turnDown), vdupq_n_u16(360)));
  // The pixel walk: whole degrees, shifted and reduced to 0..359.
  uint16x8_t newHue = vaddq_u16(hue, s.turn);
  newHue = vsubq_u16(newHue, vandq_u16(vcgtq_u16(newHue, vdupq_n_u16(359)), vdupq_n_u16(360)));

  // Sextant k = newHue / 60 as (newHue * 1093) >> 16, and the ramp's
  // position j = r (k even) or 60 - r (k odd), with r = newHue - 60 k.
  const uint16x8_t sextant = vshrn_high_n_u32(
      vshrn_n_u32(vmull_n_u16(vget_low_u16(newHue), 1093), 16), vmull_high_n_u16(newHue, 1093), 16);
  const uint16x8_t r = vsubq_u16(newHue, vmulq_n_u16(sextant, 60));
  const uint16x8_t odd = vtstq_u16(sextant, vdupq_n_u16(1));
  const uint16x8_t position = vbslq_u16(odd, vsubq_u16(vdupq_n_u16(60), r), r);

  const Values4 first = QuarterValues<0>(sum, delta, divisor, position, s);
  const Values4 second = QuarterValues<1>(sum, delta, divisor, position, s);
  return {sextant, vmovn_high_u32(vmovn_u32(first.low), second.low),
          vmovn_high_u32(vmovn_u32(first.high), second.high),
          vmovn_high_u32(vmovn_u32(first.ramp), second.ramp)};
}

CORVEL_ALWAYS_INLINE uint8x16_t JoinBytes(uint16x8_t low, uint16x8_t high) {
  return vmovn_high_u16(vmovn_u16(low), high);
}

// Sixteen pixels, 48 bytes, read and written exactly.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void AdjustBlock(std::uint8_t* p, const Setup& s) {
  const uint8x16x3_t in = vld3q_u8(p);
  const ByteSteps b = StepsOnBytes(BlueFirst ? in.val[2] : in.val[0], in.val[1],
                                   BlueFirst ? in.val[0] : in.val[2]);
  const Values8 low = HalfValues<0>(b, s);
  const Values8 high = HalfValues<1>(b, s);
  const uint8x16_t sextant = JoinBytes(low.sextant, high.sextant);
  const uint8x16_t m1 = JoinBytes(low.low, high.low);
  const uint8x16_t m2 = JoinBytes(low.high, high.high);
  const uint8x16_t ramp = JoinBytes(low.ramp, high.ramp);

  // By sextant 0..5: red m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp m1
  // m1, blue m1 m1 ramp m2 m2 ramp.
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

void AdjustPixelsNeon(std::uint8_t* bytes, std::size_t pixelCount, bool blueFirst,
                      std::int32_t hueShift, float saturationTerm) {
  const Setup setup = MakeSetup(hueShift, saturationTerm);
  if (blueFirst) {
    AdjustAll<true>(bytes, pixelCount, setup);
  } else {
    AdjustAll<false>(bytes, pixelCount, setup);
  }
}

}  // namespace corvel
