// The body of the vector power batches: Power's first phase and its rounding
// test (power.cpp), operation for operation, in the lanes of a vector. IEEE
// additions, multiplications and table reads give the same bits in a lane as
// in a scalar register, so every lane decides as Power would; the lanes it
// cannot decide go to Power's accurate path, as Power sends them.
//
// Instances: x86/power_batch_sse2.cpp, x86/power_batch_avx2.cpp and
// x86/power_batch_avx2_fma.cpp (on x86/power_batch_avx2_ops.h), and
// wasm/power_batch_simd128.cpp. Each includes this file, inside an anonymous
// namespace, after its primitives (with power_batch_pairs.h for two
// registers per operation): the type V of kLanes doubles, I of as many
// 64-bit integers, and the operations below on them.
// A file that defines CORVEL_POWER_BATCH_FMA forms the exact products by a
// fused multiply-subtract instead of Dekker's splitting (docs/power.md shows
// that both give the same pair).
//
// Not a header of its own: no include guard.

struct Pair {
  V hi;
  V lo;
};

// As numeric::TwoSum and numeric::FastTwoSum (double_double.h).
inline Pair TwoSum(V a, V b) {
  const V sum = Add(a, b);
  const V bPart = Sub(sum, a);
  const V aPart = Sub(sum, bPart);
  return {sum, Add(Sub(a, aPart), Sub(b, bPart))};
}

inline Pair FastTwoSum(V a, V b) {
  const V sum = Add(a, b);
  return {sum, Sub(b, Sub(sum, a))};
}

#ifdef CORVEL_POWER_BATCH_FMA

// A factor of an exact product; the fused form needs no halves.
struct Factor {
  V value;
};

inline Factor Split(V a) { return {a}; }

// a * b exactly: the rounded product and, rounded once, what it left out.
inline Pair TwoProduct(Factor a, Factor b) {
  const V product = Mul(a.value, b.value);
  return {product, MulSubFused(a.value, b.value, product)};
}

#else

// A factor of an exact product with its 26-bit halves, as
// numeric::TwoProduct splits it.
struct Factor {
  V value;
  V high;
  V low;
};

inline Factor Split(V a) {
  const V scaled = Mul(Broadcast(134217729.0), a);  // 2^27 + 1
  const V high = Sub(scaled, Sub(scaled, a));
  return {a, high, Sub(a, high)};
}

// a * b exactly, as numeric::TwoProduct(a, b) sums its partial products.
inline Pair TwoProduct(Factor a, Factor b) {
  const V product = Mul(a.value, b.value);
  const V error =
      Add(Add(Add(Sub(Mul(a.high, b.high), product), Mul(a.high, b.low)), Mul(a.low, b.high)),
          Mul(a.low, b.low));
  return {product, error};
}

#endif

// Every lane's index lies within its table: checked where assertions are
// on. A read past a table would pass unseen otherwise, as AddressSanitizer
// sees neither into gathers nor around these constant tables, and the
// rounding test mostly hands a value made of such entries on to the
// accurate path.
template <std::size_t kSize>
inline void AssertWithinTable([[maybe_unused]] I index) {
#ifndef NDEBUG
  std::uint64_t lanes[kLanes];
  static_assert(sizeof lanes == sizeof index);
  std::memcpy(lanes, &index, sizeof lanes);
  for (const std::uint64_t lane : lanes) {
    assert(lane < kSize && "a power batch table index lies past its table");
  }
#endif
}

// What depends on the exponent alone, computed once per call.
struct ExponentTerms {
  V exponent;
  Factor factor;
};

// The first phase (power_phases::FirstApproximation) and the rounding test
// (power_phases::RoundApproximation) for positive normal bases other than 1.
// Returns the lanes decided, as MoveMask's bits, with their results in
// *result; the other lanes of *result mean nothing.
inline int FirstPhase(V base, const ExponentTerms &terms, V *result) {
  using namespace power_phases;
  namespace tables = power_tables;

  // base = 2^k z with z = m or m / 2 for the significand m, and the point
  // j/256 nearest z: m >= 362/256 exactly where the scalar code's fraction is
  // at least 0x6A00000000000, and halving m is exact.
  const I bits = AsBits(base);
  const I fraction = And64(bits, Broadcast64((std::uint64_t{1} << 52) - 1));
  const V m = AsDouble(Or64(fraction, Broadcast64(std::uint64_t{1023} << 52)));
  const V half = CmpGe(m, Broadcast(362.0 / 256));
  const V z = Blend(half, Mul(m, Broadcast(0.5)), m);
  // k = biased exponent - 1023 + half (the mask is -1 where half), and kd
  // its value as a double: exact below 2^51 in magnitude.
  const I k = Sub64(Sub64(ShiftRight64<52>(bits), AsBits(half)), Broadcast64(1023));
  const V shifter = Broadcast(0x1.8p52);
  const V kd = Sub(AsDouble(Add64(k, AsBits(shifter))), shifter);
  const I jWhole = Add64(ShiftRight64<44>(Add64(fraction, Broadcast64(std::uint64_t{1} << 43))),
                         Broadcast64(256));
  const I jHalf = Add64(ShiftRight64<45>(Add64(fraction, Broadcast64(std::uint64_t{1} << 44))),
                        Broadcast64(128));
  const I j = Or64(And64(AsBits(half), jHalf), AndNot64(AsBits(half), jWhole));
  const I logIndex = Sub64(j, Broadcast64(tables::kFirstLogPoint256));
  AssertWithinTable<std::size(tables::kLogPoints256)>(logIndex);
  V inverse, logHigh, logLow;
  GatherLogPoints(logIndex, &inverse, &logHigh, &logLow);

  const V zHead = AsDouble(And64(AsBits(z), Broadcast64(~((std::uint64_t{1} << 27) - 1))));
  const V one = Broadcast(1.0);
  const Pair r = TwoSum(Sub(Mul(zHead, inverse), one), Mul(Sub(z, zHead), inverse));
  const Factor rFactor = Split(r.hi);
  const Pair square = TwoProduct(rFactor, rFactor);
  const Pair sum1 = FastTwoSum(Add(Mul(kd, Broadcast(tables::kLn2High)), logHigh), r.hi);
  const Pair sum2 = FastTwoSum(sum1.hi, Mul(Broadcast(-0.5), square.hi));
  const V series = Add(
      Sub(Broadcast(kThird), Mul(Broadcast(0.25), r.hi)),
      Mul(square.hi, Add(Sub(Broadcast(0.2), Mul(Broadcast(kSixth), r.hi)),
                         Mul(square.hi, Sub(Broadcast(kSeventh), Mul(Broadcast(0.125), r.hi))))));
  const V low =
      Add(Add(Add(Add(Mul(kd, Broadcast(tables::kLn2Low)), logLow), Add(sum1.lo, sum2.lo)),
              Sub(Sub(r.lo, Mul(r.hi, r.lo)), Mul(Broadcast(0.5), square.lo))),
          Mul(Mul(r.hi, square.hi), series));
  const Pair log = FastTwoSum(sum2.hi, low);

  // Between e^-707 and e^709, as the scalar code's range check.
  const V exponent = terms.exponent;
  const V estimate = Mul(exponent, log.hi);
  const V inRange = And(CmpGe(estimate, Broadcast(-707.0)), CmpLe(estimate, Broadcast(709.0)));
  const Pair product = TwoProduct(terms.factor, Split(log.hi));
  const V productLow = Add(product.lo, Mul(exponent, log.lo));

  // The nearest integer to product.hi * 128 / ln 2 sits in the low bits of
  // the shifted sum (as numeric::RoundToIntegerSigned forms it), as a
  // two's-complement integer.
  const V shifted = Add(Mul(product.hi, Broadcast(k128OverLn2)), shifter);
  const V kExp = Sub(shifted, shifter);
  const Pair s = TwoSum(Sub(product.hi, Mul(kExp, Broadcast(kLn2Over128High))),
                        Mul(kExp, Broadcast(-kLn2Over128Middle)));
  const V sLow = Add(s.lo, Sub(productLow, Mul(kExp, Broadcast(kLn2Over128Tail))));
  const V sSquare = Mul(s.hi, s.hi);
  const V q =
      Mul(sSquare, Add(Add(Broadcast(0.5), Mul(Broadcast(kSixth), s.hi)),
                       Mul(sSquare, Add(Add(Broadcast(kOver24), Mul(Broadcast(kOver120), s.hi)),
                                        Mul(sSquare, Broadcast(kOver720))))));
  const V qLow = Add(q, Mul(sLow, Add(one, Add(s.hi, q))));

  // i = kExp & 127; 2^e with e = (kExp - i) / 128, placed straight into a
  // double's exponent field (e + 1023 lies within 1..2046 in range).
  const I kBits = AsBits(shifted);
  const I expIndex = And64(kBits, Broadcast64(127));
  AssertWithinTable<std::size(tables::kExp2Points)>(expIndex);
  V powerHigh, powerLow;
  GatherExp2Points(expIndex, &powerHigh, &powerLow);
  const V scale = AsDouble(Add64(ShiftLeft64<45>(And64(kBits, Broadcast64(~std::uint64_t{127}))),
                                 Broadcast64(std::uint64_t{1023} << 52)));
  const Pair scaledS = TwoProduct(Split(powerHigh), Split(s.hi));
  const Pair value = FastTwoSum(powerHigh, scaledS.hi);
  const V valueLow = Add(Mul(powerHigh, qLow), Add(Add(Add(value.lo, scaledS.lo), powerLow),
                                                   Mul(powerLow, Add(s.hi, qLow))));
  const V bound = Mul(Add(Broadcast(kFirstPhaseError),
                          Mul(Broadcast(kFirstPhaseLogError), Abs(Mul(exponent, r.hi)))),
                      value.hi);

  const V up = Add(value.hi, Add(valueLow, bound));
  const V down = Add(value.hi, Sub(valueLow, bound));
  *result = Mul(up, scale);
  return MoveMask(And(inRange, CmpEq(up, down)));
}

// PowerBatch's contract (power_batch.h), kLanes bases at a time.
void PowerBatchBody(const double *bases, std::size_t count, double exponent, double *results) {
  // Exponents 0, 1 and non-finite ones are Power's special cases throughout.
  if (!(std::fabs(exponent) <= std::numeric_limits<double>::max()) || exponent == 0 ||
      exponent == 1) {
    PowerBatchPlain(bases, count, exponent, results);
    return;
  }
  const V exponentVector = Broadcast(exponent);
  const ExponentTerms terms{exponentVector, Split(exponentVector)};
  constexpr int kAllLanes = (1 << kLanes) - 1;
  std::size_t n = 0;
  for (; n + kLanes <= count; n += kLanes) {
    const V base = Load(bases + n);
    // The lanes the first phase takes: positive normal bases other than 1.
    // The others compute on 0.5 and go to Power whole.
    const V taken = And(And(CmpGe(base, Broadcast(DBL_MIN)), CmpLe(base, Broadcast(DBL_MAX))),
                        CmpNeq(base, Broadcast(1.0)));
    V result;
    const int takenLanes = MoveMask(taken);
    const int decided = FirstPhase(Blend(taken, base, Broadcast(0.5)), terms, &result) & takenLanes;
    if (decided == kAllLanes) {
      Store(results + n, result);
      continue;
    }
    double lanes[kLanes];
    double out[kLanes];
    Store(lanes, base);
    Store(out, result);
    for (int lane = 0; lane < kLanes; ++lane) {
      if ((decided >> lane) & 1) continue;
      out[lane] = (takenLanes >> lane) & 1 ? power_phases::AccuratePower(lanes[lane], exponent)
                                           : Power(lanes[lane], exponent);
    }
    for (int lane = 0; lane < kLanes; ++lane) results[n + lane] = out[lane];
  }
  for (; n < count; ++n) results[n] = Power(bases[n], exponent);
}
