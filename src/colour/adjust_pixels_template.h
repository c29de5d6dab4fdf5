// The hue and saturation kernel of every 128- and 256-bit family with 32-bit
// lanes, written once: operation for operation the plain path
// (adjust_pixels.cpp and hsl_color.h), with these exact rewrites, each
// explained where it is made and proven over its whole domain by the test
// named (KernelRewritesTest in tests/colour/kernel_rewrites_test.cpp,
// BackConversionRewritesTest in back_conversion_rewrites_test.cpp):
//   lightness as a float product    FloatLightnessEqualsTheStoredDoubleProduct
//   divisor min(sum, 510 - sum)     SaturationDivisorIsTheSmallerOfSumAndItsComplement
//   saturation as a float quotient  FloatQuotientsOfBytesEqualTheStoredDoubleQuotients
//   whole degrees of the hue from integers, k = 0 for red alone at the
//   maximum unless green < blue (no turn-down) WholeDegreesOfTheHueFromIntegers
//   new saturation folded, clipped as a float
//                                   NewSaturationFoldedAndClippedInEitherOrder
//   sextant (newHue * 1093) >> 16   SextantByMultiplyAndShift
//   channels chosen by sextant      SextantsPickTheChannelsOfHueToChannel
//   no grey branch                  ZeroSaturationNeedsNoGreyBranch
//   m1 unstored, in float           M1NeedsNoStore
//   m1, m2 bytes and m2 - m1 in float (the back-conversion)
//                                   FloatBytesAndDifferenceOfM1AndM2
//   with CORVEL_FUSED: m2 fused     FusedM2
//                      ramp fused   FusedRamp
// and one instance's own: wasm's truncation by adding a power of two
//                                   TruncationByAddingAPowerOfTwo
// The bytes of every instance are checked against the plain path for all
// 2^24 colours by tests/colour/kernel_test.cpp, run once per kernel.
//
// Instances: x86/adjust_pixels_sse2.cpp, x86/adjust_pixels_avx2.cpp and
// x86/adjust_pixels_avx2_fma.cpp (on x86/adjust_pixels_avx2_ops.h), and
// wasm/adjust_pixels_simd128.cpp. Each is compiled for its instruction set
// alone and includes this file inside corvel's unnamed namespace, after
// <cstddef>, <cstdint>, colour/kernel_blocks.h and colour/kernel_inputs.h
// and after defining there its vectors and their operations:
//   VecF, VecI         a block of kBlock pixels, a float or int32 lane each
//   VecD, HalfF, HalfI half a block as doubles, and as floats or int32s in
//                      the low lanes (HalfF and HalfI may be VecF and VecI;
//                      HalfI may hold its int32s in any form its LowHalf,
//                      HighHalf, ToDouble, TruncateToInt and Join agree on)
//   kBlock, kWays      pixels per block, blocks taken through each step
//                      together (each block is one long chain of dependent
//                      operations; several give the processor independent
//                      ones)
//   SplatI, SplatF, SplatD                       every lane the same
//   Add, Sub, Mul, Div, Max, Min                 lane-wise, Max and Min as
//                      a > b ? a : b and a < b ? a : b on floats (the
//                      second operand when equal, zeros of either sign)
//   And, Equal, Greater, LessOrEqual, Select     masks of whole lanes
//   ShiftLeft<Bits>, MulLow16, MulHigh16         int32 shifts; low 16 bits
//                      of the 16-bit products, high 16 of the unsigned ones
//                      (MulHigh16 takes lanes below 2^16 only, so the upper
//                      half of the 32-bit product serves as well)
//   ToFloat, ToDouble, TruncateToInt             conversions, IEEE rounding
//                      to nearest, truncation toward zero (of values above
//                      -1 and below 2^23 only)
//   ReduceBelow360                               hues 0..719 to 0..359
//   LowHalf, HighHalf, Join                      vectors and halves
//   LoadChannels<BlueFirst>, StoreChannels<BlueFirst>  one block's bytes
// and, only with fused multiply-adds (CORVEL_FUSED defined), MulAdd. It
// defines AdjustPixelsBody there, which the instance's kernel calls; like
// everything here it stays internal to the instance's file, so that no code
// compiled for one instruction set can stand in for another's at link time.
// Not a header of its own: no include guard, one copy per instance.

// Everything that does not depend on the pixel, set up once per call.
struct Setup {
  VecI turn;              // the hue shift reduced to 0..359
  VecD saturationOffset;  // saturationTerm - 1000
};

// t = (((s * 2000) - 1000) + saturationTerm) * 0.0005f in double, for half
// a block, stored. Exact rewrite: t = (s * 2000 + (saturationTerm - 1000)) *
// 0.0005f, since both sums are exact while |saturationTerm| < 2^25, and
// beyond that both clip alike. The clips follow (see ClipSaturation).
// Proof: KernelRewritesTest.NewSaturationFoldedAndClippedInEitherOrder.
CORVEL_ALWAYS_INLINE HalfF NewSaturation(HalfF saturation, VecD saturationOffset) {
#ifdef CORVEL_FUSED
  // s * 2000 is exact in double (24 + 11 bits), so fusing it with the sum
  // rounds the same exact value once (the every-colour test, .avx2fma).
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
// to float keeps order and 0 and 1 are floats. Proof:
// KernelRewritesTest.NewSaturationFoldedAndClippedInEitherOrder.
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
  // of the plain path's two. Proof: BackConversionRewritesTest.FusedRamp.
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
  // float product rounds the same exact value once. Proof:
  // KernelRewritesTest.FloatLightnessEqualsTheStoredDoubleProduct.
  VecF lightness[N];
  CORVEL_EACH_BLOCK { lightness[g] = Mul(ToFloat(sum[g]), SplatF(kOneOver510)); }
  // Exact rewrite: the unrounded lightness exceeds 0.5 exactly for sums of
  // 255 and more, and at 255 both divisors are 255: the divisor is
  // min(sum, 510 - sum). Greys divide by 1 instead of 0 (their results are
  // not used), so that no division raises an exception flag. Proof:
  // KernelRewritesTest.SaturationDivisorIsTheSmallerOfSumAndItsComplement.
  // Exact rewrite: a quotient of integers below 2^24 rounded to double and
  // then to float equals the float quotient (53 >= 2 * 24 + 2, so the double
  // rounding is innocuous); float division does a whole block at once.
  // Proof: KernelRewritesTest.FloatQuotientsOfBytesEqualTheStoredDoubleQuotients.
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
  // Greys have A = 0. Proof: KernelRewritesTest.WholeDegreesOfTheHueFromIntegers.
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
  // (newHue * 1093) >> 16 is newHue / 60 for 0..359. Proofs:
  // KernelRewritesTest.SextantByMultiplyAndShift and, for the choice by
  // sextant, KernelRewritesTest.SextantsPickTheChannelsOfHueToChannel.
  VecI sextant[N], j[N];
  CORVEL_EACH_BLOCK {
    sextant[g] = MulHigh16(newHue[g], SplatI(1093));
    const VecI r = Sub(newHue[g], MulLow16(sextant[g], SplatI(60)));
    const VecI odd = Equal(And(sextant[g], one), one);
    j[g] = Select(odd, Sub(SplatI(60), r), r);
  }

  // UpdateRgb. A saturation of exactly 0 needs no grey branch: then m2 = m1
  // = lightness and the ramp is the lightness too, bit for bit. Proof:
  // KernelRewritesTest.ZeroSaturationNeedsNoGreyBranch.
  VecF m1[N], m2[N];
  CORVEL_EACH_BLOCK {
#ifdef CORVEL_FUSED
    // Exact rewrite: (s + 1) l and (l + s) - l s rounded once, as
    // s l + l and s (1 - l) + l (1 - l is exact for l from 0.5), give the
    // plain path's double rounding, to double and then to float. Up to 0.5
    // the smaller of l and 1 - l is l (1 - l rounds to at least 0.5), and
    // beyond 0.5 it is 1 - l: one fused operation picks the formula.
    // Proof: BackConversionRewritesTest.FusedM2.
    const VecF l = lightness[g];
    m2[g] = MulAdd(newSaturation[g], Min(l, Sub(SplatF(1), l)), l);
#else
    m2[g] = Join(M2(LowHalf(lightness[g]), LowHalf(newSaturation[g])),
                 M2(HighHalf(lightness[g]), HighHalf(newSaturation[g])));
#endif
    // Exact rewrite: m2 lies within lightness..2 lightness, so by Sterbenz'
    // lemma m1 = 2 lightness - m2 is a float: its store does not round, and
    // nor does the float subtraction; m2 - m1 = 2 (m2 - lightness) is exact
    // in float as well. Proofs: KernelRewritesTest.M1NeedsNoStore and
    // BackConversionRewritesTest.FloatBytesAndDifferenceOfM1AndM2.
    m1[g] = Sub(Add(lightness[g], lightness[g]), m2[g]);
  }

  // By sextant 0..5: red takes m2 ramp m1 m1 ramp m2, green ramp m2 m2 ramp
  // m1 m1, blue m1 m1 ramp m2 m2 ramp. Exact rewrite: m1 * 255 and m2 * 255
  // rounded to float truncate to the plain path's bytes from the exact
  // products in double. Proof:
  // BackConversionRewritesTest.FloatBytesAndDifferenceOfM1AndM2.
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

void AdjustPixelsBody(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  const Setup setup = {SplatI(static_cast<int>(inputs.turn)),
                       SplatD(static_cast<double>(inputs.saturationTerm) - 1000)};
  if (inputs.blueFirst) {
    AdjustAll<true>(bytes, pixelCount, setup);
  } else {
    AdjustAll<false>(bytes, pixelCount, setup);
  }
}
