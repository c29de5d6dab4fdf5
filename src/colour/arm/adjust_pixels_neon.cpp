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

// The four quarters of sixteen bytes or the two halves of eight 16-bit
// lanes, widened; and back.
CORVEL_ALWAYS_INLINE uint16x8_t WidenLow(uint8x16_t v) { return vmovl_u8(vget_low_u8(v)); }
CORVEL_ALWAYS_INLINE uint16x8_t WidenHigh(uint8x16_t v) { return vmovl_high_u8(v); }
CORVEL_ALWAYS_INLINE uint32x4_t WidenLow(uint16x8_t v) { return vmovl_u16(vget_low_u16(v)); }
CORVEL_ALWAYS_INLINE uint32x4_t WidenHigh(uint16x8_t v) { return vmovl_high_u16(v); }
// A byte mask as a mask of 16-bit lanes.
CORVEL_ALWAYS_INLINE uint16x8_t WidenMaskLow(uint8x16_t mask) {
  return vreinterpretq_u16_s16(vmovl_s8(vget_low_s8(vreinterpretq_s8_u8(mask))));
}
CORVEL_ALWAYS_INLINE uint16x8_t WidenMaskHigh(uint8x16_t mask) {
  return vreinterpretq_u16_s16(vmovl_high_s8(vreinterpretq_s8_u8(mask)));
}
// Sixteen values below 256, one per 64-bit lane of eight vectors, as bytes.
CORVEL_ALWAYS_INLINE uint8x16_t NarrowToBytes(const uint64x2_t (&v)[8]) {
  uint32x4_t words[4];
  for (int i = 0; i < 4; ++i) words[i] = vmovn_high_u64(vmovn_u64(v[2 * i]), v[2 * i + 1]);
  const uint16x8_t low = vmovn_high_u32(vmovn_u32(words[0]), words[1]);
  const uint16x8_t high = vmovn_high_u32(vmovn_u32(words[2]), words[3]);
  return vmovn_high_u16(vmovn_u16(low), high);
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
  const float64x2_t low = SaturationBeforeStore(vcvt_f64_f32(vget_low_f32(saturation)), offset);
  const float64x2_t high = SaturationBeforeStore(vcvt_high_f64_f32(saturation), offset);
  return vminq_f32(vcvt_high_f32_f64(vcvt_f32_f64(low), high), vdupq_n_f32(1));
}

// The channel values of UpdateRgb for two pixels, as the x86 kernels'
// RgbBytes: m1 * 255, m2 * 255 and ((j * (m2 - m1)) * (1/60) + m1) * 255,
// truncated, in double exactly as the plain path computes them; m1 needs
// no store and a saturation of 0 no grey branch.
struct Channels2 {
  uint64x2_t low;
  uint64x2_t high;
  uint64x2_t ramp;
};

CORVEL_ALWAYS_INLINE uint64x2_t TruncateTimes255(float64x2_t v) {
  // Each product lies in 0..256, so truncation needs no clamp.
  return vcvtq_u64_f64(vmulq_f64(v, vdupq_n_f64(255)));
}

CORVEL_ALWAYS_INLINE Channels2 RgbBytes(float64x2_t l, float64x2_t s, float64x2_t j) {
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

// Sixteen pixels, 48 bytes, read and written exactly.
template <bool BlueFirst>
CORVEL_ALWAYS_INLINE void AdjustBlock(std::uint8_t* p, const Setup& s) {
  const uint8x16x3_t in = vld3q_u8(p);
  const uint8x16_t red = BlueFirst ? in.val[2] : in.val[0];
  const uint8x16_t green = in.val[1];
  const uint8x16_t blue = BlueFirst ? in.val[0] : in.val[2];

  // UpdateHsl, on bytes: delta and sum are exact, lightness and saturation
  // float products and quotients of exact integers.
  const uint8x16_t max = vmaxq_u8(vmaxq_u8(red, green), blue);
  const uint8x16_t min = vminq_u8(vminq_u8(red, green), blue);
  const uint8x16_t delta = vsubq_u8(max, min);
  const uint16x8_t sum[2] = {vaddl_u8(vget_low_u8(max), vget_low_u8(min)),
                             vaddl_high_u8(max, min)};
  // min(sum, 510 - sum), and 1 for greys (their results are not used).
  uint16x8_t divisor[2];
  for (int h = 0; h < 2; ++h) {
    divisor[h] = vmaxq_u16(vminq_u16(sum[h], vsubq_u16(vdupq_n_u16(510), sum[h])), vdupq_n_u16(1));
  }
  const uint16x8_t wideDelta[2] = {WidenLow(delta), WidenHigh(delta)};
  float32x4_t lightness[4], saturation[4], deltaOrOne[4];
  for (int q = 0; q < 4; ++q) {
    const int h = q / 2;
    const bool upper = q % 2 != 0;
    const float32x4_t d = vcvtq_f32_u32(upper ? WidenHigh(wideDelta[h]) : WidenLow(wideDelta[h]));
    lightness[q] = vmulq_f32(vcvtq_f32_u32(upper ? WidenHigh(sum[h]) : WidenLow(sum[h])),
                             vdupq_n_f32(OneOver510));
    saturation[q] = vdivq_f32(
        d, vcvtq_f32_u32(upper ? WidenHigh(divisor[h]) : WidenLow(divisor[h])));
    deltaOrOne[q] = vmaxq_f32(d, vdupq_n_f32(1));
  }

  // The whole degrees of the hue, floor(A / delta) with
  // A = 60 (k delta + nx - ny), as in the x86 kernels.
  const uint8x16_t greenMax = vceqq_u8(green, max);
  const uint8x16_t blueMax = vceqq_u8(blue, max);
  const uint8x16_t toRed = vsubq_u8(max, red);
  const uint8x16_t toGreen = vsubq_u8(max, green);
  const uint8x16_t toBlue = vsubq_u8(max, blue);
  const uint8x16_t nx = vbslq_u8(blueMax, toGreen, vbslq_u8(greenMax, toRed, toBlue));
  const uint8x16_t ny = vbslq_u8(blueMax, toRed, vbslq_u8(greenMax, toBlue, toGreen));
  const uint8x16_t k =
      vbslq_u8(blueMax, vdupq_n_u8(4), vbslq_u8(greenMax, vdupq_n_u8(2), vdupq_n_u8(6)));
  // k delta + nx - ny is below 2^11.
  const uint16x8_t sixtieths[2] = {
      vsubw_u8(vaddw_u8(vmull_u8(vget_low_u8(k), vget_low_u8(delta)), vget_low_u8(nx)),
               vget_low_u8(ny)),
      vsubw_high_u8(vaddw_high_u8(vmull_high_u8(k, delta), nx), ny)};
  // A > 360 delta holds only for red alone at the maximum, and there
  // exactly when nx > ny.
  const uint8x16_t turnDown = vbicq_u8(vcgtq_u8(nx, ny), vorrq_u8(greenMax, blueMax));
  uint16x8_t newHue[2];
  for (int h = 0; h < 2; ++h) {
    // A is below 2^17: its float quotient is correctly rounded.
    uint32x4_t degrees[2];
    for (int half = 0; half < 2; ++half) {
      const uint32x4_t a = half == 0 ? vmull_n_u16(vget_low_u16(sixtieths[h]), 60)
                                     : vmull_high_n_u16(sixtieths[h], 60);
      degrees[half] = vcvtq_u32_f32(vdivq_f32(vcvtq_f32_u32(a), deltaOrOne[2 * h + half]));
    }
    uint16x8_t hue = vmovn_high_u32(vmovn_u32(degrees[0]), degrees[1]);
    const uint16x8_t down = h == 0 ? WidenMaskLow(turnDown) : WidenMaskHigh(turnDown);
    hue = vsubq_u16(hue, vandq_u16(down, vdupq_n_u16(360)));
    // The pixel walk: whole degrees, shifted and reduced to 0..359.
    newHue[h] = vaddq_u16(hue, s.turn);
    newHue[h] = vsubq_u16(
        newHue[h], vandq_u16(vcgtq_u16(newHue[h], vdupq_n_u16(359)), vdupq_n_u16(360)));
  }

  // Sextant k = newHue / 60, as (newHue * 1093) >> 16, and the ramp's
  // position j = r (k even) or 60 - r (k odd), r = newHue - 60 k.
  uint16x8_t sextant[2];
  float32x4_t j[4];
  for (int h = 0; h < 2; ++h) {
    sextant[h] = vshrn_high_n_u32(vshrn_n_u32(vmull_n_u16(vget_low_u16(newHue[h]), 1093), 16),
                                  vmull_high_n_u16(newHue[h], 1093), 16);
    const uint16x8_t r = vsubq_u16(newHue[h], vmulq_n_u16(sextant[h], 60));
    const uint16x8_t odd = vtstq_u16(sextant[h], vdupq_n_u16(1));
    const uint16x8_t position = vbslq_u16(odd, vsubq_u16(vdupq_n_u16(60), r), r);
    j[2 * h] = vcvtq_f32_u32(WidenLow(position));
    j[2 * h + 1] = vcvtq_f32_u32(WidenHigh(position));
  }

  // UpdateRgb, two pixels to a vector.
  uint64x2_t low[8], high[8], ramp[8];
  for (int q = 0; q < 4; ++q) {
    const float32x4_t newSaturation = NewSaturation(saturation[q], s.saturationOffset);
    const Channels2 first = RgbBytes(vcvt_f64_f32(vget_low_f32(lightness[q])),
                                     vcvt_f64_f32(vget_low_f32(newSaturation)),
                                     vcvt_f64_f32(vget_low_f32(j[q])));
    const Channels2 second = RgbBytes(vcvt_high_f64_f32(lightness[q]),
                                      vcvt_high_f64_f32(newSaturation),
                                      vcvt_high_f64_f32(j[q]));
    low[2 * q] = first.low;
    high[2 * q] = first.high;
    ramp[2 * q] = first.ramp;
    low[2 * q + 1] = second.low;
    high[2 * q + 1] = second.high;
    ramp[2 * q + 1] = second.ramp;
  }
  const uint8x16_t m1 = NarrowToBytes(low);
  const uint8x16_t m2 = NarrowToBytes(high);
  const uint8x16_t rampBytes = NarrowToBytes(ramp);

  // By sextant 0..5: red m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp m1
  // m1, blue m1 m1 ramp m2 m2 ramp.
  const uint8x16_t sextantBytes = vmovn_high_u16(vmovn_u16(sextant[0]), sextant[1]);
  uint8x16_t at[6];
  for (int n = 0; n < 6; ++n) {
    at[n] = vceqq_u8(sextantBytes, vdupq_n_u8(static_cast<std::uint8_t>(n)));
  }
  const uint8x16_t outRed = vbslq_u8(vorrq_u8(at[0], at[5]), m2,
                                     vbslq_u8(vorrq_u8(at[1], at[4]), rampBytes, m1));
  const uint8x16_t outGreen = vbslq_u8(vorrq_u8(at[1], at[2]), m2,
                                       vbslq_u8(vorrq_u8(at[0], at[3]), rampBytes, m1));
  const uint8x16_t outBlue = vbslq_u8(vorrq_u8(at[3], at[4]), m2,
                                      vbslq_u8(vorrq_u8(at[2], at[5]), rampBytes, m1));
  uint8x16x3_t out;
  out.val[0] = BlueFirst ? outBlue : outRed;
  out.val[1] = outGreen;
  out.val[2] = BlueFirst ? outRed : outBlue;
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
