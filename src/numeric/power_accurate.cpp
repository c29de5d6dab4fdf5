// The accurate path of Power: exact integer powers where they are within
// reach, otherwise log and exp in double-double, far beyond double, rounded
// once at the end.
#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/double_double.h"
#include "numeric/power_phases.h"
#include "numeric/power_tables.inc"

namespace corvel::power_phases {
namespace {

using numeric::Add;
using numeric::DoubleDouble;
using numeric::Multiply;
using numeric::PowerOfTwo;
using numeric::Scaled;
using numeric::TwoProduct;
using numeric::TwoSum;

// value * 2^n, rounded once: exact whenever the result is representable,
// infinity beyond the range. Below the normal range value must be at least 1.
double Scale(double value, int n) {
  if (n > 1023) {
    value *= PowerOfTwo(1023);
    n = n - 1023 > 1023 ? 1023 : n - 1023;
  } else if (n < -1022) {
    value *= PowerOfTwo(-1022);
    n = n + 1022 < -1022 ? -1022 : n + 1022;
  }
  return value * PowerOfTwo(n);
}

// The nearest integer to 0 <= value < 2^52, ties to even.
double RoundToInteger(double value) { return (value + 0x1p52) - 0x1p52; }

// Rounds magnitude * 2^exponent to the nearest double, ties to even, with a
// single rounding also where the result is subnormal.
double RoundInteger(std::uint64_t magnitude, int exponent) {
  int length = 0;
  while (length < 64 && (magnitude >> length) != 0) ++length;
  int drop = length - 53;
  if (-1074 - exponent > drop) drop = -1074 - exponent;
  if (drop < 0) drop = 0;
  if (drop > 64) return 0.0;
  std::uint64_t kept = drop == 64 ? 0 : magnitude >> drop;
  if (drop > 0) {
    const std::uint64_t rest =
        drop == 64 ? magnitude : magnitude & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  }
  if (kept == 0) return 0.0;
  // At most 2^53: exact, and through a signed type, which converts in one step.
  return Scale(static_cast<double>(static_cast<std::int64_t>(kept)), exponent + drop);
}

// base^n for finite base > 0 and an integer n, where the exact result is
// within reach: any n for a power of two, and n >= 2 where the odd part of
// base raised to n fits 64 bits. Computed exactly and rounded once, so that
// exact and halfway results come out as they must. False elsewhere.
bool ExactIntegerPower(double base, int n, double *result) {
  const std::uint64_t bits = numeric::BitsOf(base);
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t odd = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = biased == 0 ? -1074 : biased - 1075;
  if (biased != 0) odd |= std::uint64_t{1} << 52;
  while ((odd & 1) == 0) {
    odd >>= 1;
    ++exponent;
  }
  if (odd == 1) {
    *result = RoundInteger(1, exponent * n);
    return true;
  }
  if (n < 2) return false;
  std::uint64_t power = 1;
  for (int i = 0; i < n; ++i) {
    if (power > std::numeric_limits<std::uint64_t>::max() / odd) return false;
    power *= odd;
  }
  *result = RoundInteger(power, exponent * n);
  return true;
}

// log(x) for finite x > 0, with an error far below 2^-100 in relative terms
// of the largest part, e ln 2 or log m.
DoubleDouble Log(double x) {
  int exponent = 0;
  if (x < DBL_MIN) {
    x *= 0x1p54;
    exponent = -54;
  }
  const std::uint64_t bits = numeric::BitsOf(x);
  exponent += static_cast<int>(bits >> 52) - 1023;
  double m =
      numeric::FromBits((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
  // m in [sqrt(1/2), sqrt(2)], so that log m is small beside e ln 2 only
  // where e is not 0.
  if (m > 0x1.6a09e667f3bcdp+0) {
    m *= 0.5;
    ++exponent;
  }
  const power_tables::LogPoint &point =
      power_tables::kLogPoints64[static_cast<int>(m * 64 + 0.5) - power_tables::kFirstLogPoint64];
  // r = m * inverse - 1, exactly; |r| < 0.0112.
  const DoubleDouble product = TwoProduct(m, point.inverse);
  const DoubleDouble r = TwoSum(product.hi - 1.0, product.lo);
  // log(1 + r) = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = r / (2 + r).
  const DoubleDouble s = numeric::Divide(r, Add(DoubleDouble{2.0, 0.0}, r));
  const DoubleDouble z = Multiply(s, s);
  const double tail =
      (1.0 / 9 + z.hi * (1.0 / 11 + z.hi * (1.0 / 13 + z.hi * (1.0 / 15 + z.hi / 17))));
  DoubleDouble series = Add(power_tables::kOneSeventh, {z.hi * tail, 0.0});
  series = Add(Multiply(series, z), power_tables::kOneFifth);
  series = Add(Multiply(series, z), power_tables::kOneThird);
  DoubleDouble log1p = Add(s, Multiply(Multiply(s, z), series));
  log1p = {2.0 * log1p.hi, 2.0 * log1p.lo};

  const double e = exponent;
  DoubleDouble result = Add(TwoSum(e * power_tables::kLn2High, e * power_tables::kLn2Middle),
                            {e * power_tables::kLn2Tail, 0.0});
  result = Add(result, point.negativeLog);
  return Add(result, log1p);
}

// exp(a) = value * 2^exponent with value in [0.99, 2.01), for |a.hi| < 750.
Scaled Exp(DoubleDouble a) {
  const double k = numeric::RoundToIntegerSigned(a.hi * power_tables::k64OverLn2);
  // r = a - k ln2/64; the first difference is exact (Sterbenz), |r| < 0.0055.
  const double head = a.hi - k * power_tables::kLn2Over64High;
  const DoubleDouble r = Add(TwoSum(head, -k * power_tables::kLn2Over64Middle),
                             TwoSum(a.lo, -k * power_tables::kLn2Over64Tail));
  const double tail =
      (1.0 / 5040 +
       r.hi * (1.0 / 40320 +
               r.hi * (1.0 / 362880 +
                       r.hi * (1.0 / 3628800 + r.hi * (1.0 / 39916800 + r.hi / 479001600)))));
  DoubleDouble series = Add(power_tables::kInverseFactorials[6], {r.hi * tail, 0.0});
  for (int n = 5; n >= 0; --n)
    series = Add(Multiply(series, r), power_tables::kInverseFactorials[n]);

  const int kInteger = static_cast<int>(k);
  const int j = kInteger & 63;
  // 2^(j/64) is entry 2j of the table of 2^(i/128).
  return {Multiply(power_tables::kExp2Points[2 * j], series), (kInteger - j) / 64};
}

// value * 2^exponent rounded once to the nearest double, ties to even.
double RoundScaled(Scaled scaled) {
  DoubleDouble value = scaled.value;
  int exponent = scaled.exponent;
  if (value.hi >= 2) {
    value = {value.hi * 0.5, value.lo * 0.5};
    ++exponent;
  } else if (value.hi < 1) {
    value = {value.hi * 2, value.lo * 2};
    --exponent;
  }
  // value.hi is value rounded to double, and scaling it is exact.
  if (exponent >= -1022) return Scale(value.hi, exponent);
  // Subnormal: round value * 2^(exponent + 1074), below 2^52, to a whole
  // number of the smallest subnormal, the low part deciding halfway cases.
  const int shift = exponent + 1074;
  if (shift < -1) return 0.0;
  const double x = value.hi * PowerOfTwo(shift);
  const double y = value.lo * PowerOfTwo(shift);
  double count = RoundToInteger(x);
  const double above = ((x - count) - 0.5) + y;
  const double below = ((x - count) + 0.5) + y;
  const bool countIsOdd = std::fmod(count, 2.0) != 0;
  if (above > 0 || (above == 0 && countIsOdd)) {
    count += 1;
  } else if (below < 0 || (below == 0 && countIsOdd)) {
    count -= 1;
  }
  return count * 0x1p-1074;
}

}  // namespace

Scaled AccurateValue(double base, double exponent) { return Exp(Multiply(Log(base), exponent)); }

double AccuratePower(double base, double exponent) {
  // Beyond 4096 a power of two overflows or underflows, and other bases
  // exceed 64 bits long before: the general path serves.
  if (std::fabs(exponent) <= 4096 && std::floor(exponent) == exponent) {
    double exact;
    if (ExactIntegerPower(base, static_cast<int>(exponent), &exact)) return exact;
  }
  const DoubleDouble logBase = Log(base);
  const double estimate = exponent * logBase.hi;
  // exp(710) is beyond the largest double, exp(-746) below half the
  // smallest subnormal.
  if (estimate > 710) return std::numeric_limits<double>::infinity();
  if (estimate < -746) return 0.0;
  return RoundScaled(Exp(Multiply(logBase, exponent)));
}

}  // namespace corvel::power_phases
