// Double-double arithmetic for Power: error-free sums and products of
// doubles, unevaluated sums of two doubles, and the bits of a double.
#ifndef CORVEL_NUMERIC_DOUBLE_DOUBLE_H
#define CORVEL_NUMERIC_DOUBLE_DOUBLE_H

#include <cfloat>
#include <cstdint>
#include <cstring>

// The error-free transformations below need every operation rounded to
// double on its own: no x87 extended registers, no fused multiply-add.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "Power needs double arithmetic evaluated in double (SSE2 on 32-bit x86)"
#endif

namespace corvel::numeric {

// An unevaluated sum hi + lo, lo far below hi; where the operations below
// return one, |lo| is at most half an ulp of hi.
struct DoubleDouble {
  double hi;
  double lo;
};

// value * 2^exponent.
struct Scaled {
  DoubleDouble value;
  int exponent;
};

// a + b exactly, for any a and b (Knuth).
inline DoubleDouble TwoSum(double a, double b) {
  const double sum = a + b;
  const double bPart = sum - a;
  const double aPart = sum - bPart;
  return {sum, (a - aPart) + (b - bPart)};
}

// a + b exactly, where a is 0 or |a| >= |b| (Dekker).
inline DoubleDouble FastTwoSum(double a, double b) {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

// a * b exactly, by Dekker's splitting into 26-bit halves.
inline DoubleDouble TwoProduct(double a, double b) {
  const double kSplitter = 134217729.0;  // 2^27 + 1
  const double aScaled = kSplitter * a;
  const double aHigh = aScaled - (aScaled - a);
  const double aLow = a - aHigh;
  const double bScaled = kSplitter * b;
  const double bHigh = bScaled - (bScaled - b);
  const double bLow = b - bHigh;
  const double product = a * b;
  return {product, ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
}

inline DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble high = TwoSum(a.hi, b.hi);
  const DoubleDouble low = TwoSum(a.lo, b.lo);
  high = FastTwoSum(high.hi, high.lo + low.hi);
  return FastTwoSum(high.hi, high.lo + low.lo);
}

inline DoubleDouble Negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

inline DoubleDouble Multiply(DoubleDouble a, double b) {
  const DoubleDouble product = TwoProduct(a.hi, b);
  return FastTwoSum(product.hi, product.lo + a.lo * b);
}

inline DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble product = TwoProduct(a.hi, b.hi);
  return FastTwoSum(product.hi, product.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble Divide(DoubleDouble a, DoubleDouble b) {
  const double first = a.hi / b.hi;
  DoubleDouble rest = Add(a, Negate(Multiply(b, first)));
  const double second = rest.hi / b.hi;
  rest = Add(rest, Negate(Multiply(b, second)));
  const double third = rest.hi / b.hi;
  return Add(FastTwoSum(first, second), {third, 0.0});
}

inline std::uint64_t BitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// 2^n for -1022 <= n <= 1023.
inline double PowerOfTwo(int n) { return FromBits(static_cast<std::uint64_t>(n + 1023) << 52); }

// The nearest integer to |value| < 2^51 with its sign, ties to even.
inline double RoundToIntegerSigned(double value) {
  const double kShifter = 0x1.8p52;
  return (value + kShifter) - kShifter;
}

}  // namespace corvel::numeric

#endif
