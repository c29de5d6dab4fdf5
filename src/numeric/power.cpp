// The double-precision power function, in plain IEEE double arithmetic so
// that every target computes the same bits: the special cases of IEEE pow,
// then a fast first phase that approximates the power within a proven bound
// and returns its rounding where the bound decides it; elsewhere the
// accurate path (power_accurate.cpp). docs/power.md gives the design and the
// proof of the bound.
#include "numeric/power.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/double_double.h"
#include "numeric/power_phases.h"
#include "numeric/power_tables.inc"

namespace corvel {
namespace power_phases {

using numeric::BitsOf;
using numeric::DoubleDouble;
using numeric::FastTwoSum;
using numeric::FromBits;
using numeric::TwoProduct;
using numeric::TwoSum;

// base = 2^k z with z in [181/256, 362/256), and z = c (1 + r) with
// c = 1 / inverse for the point j/256 nearest z, so that
//   log(base) = k ln 2 + log c + log1p(r),   |r| <= 0.5/j <= 0x1.6a13bp-9,
// and with the nearest multiple of ln2/128 to exponent * log(base),
// (128 e + i) ln2/128 + s,
//   base^exponent = 2^e 2^(i/128) exp(s),   |s| <= 0x1.62e5p-9.
bool FirstApproximation(double base, double exponent, Approximation *approximation) {
  std::uint64_t bits = BitsOf(base);
  int k = -1023;
  if (bits < (std::uint64_t{1} << 52)) {
    bits = BitsOf(base * 0x1p54);
    k -= 54;
  }
  // z = m for a significand m below 362/256, otherwise m / 2; the point
  // j/256 nearest z, j = 181..362, follows from the bits.
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int half = fraction >= 0x6A00000000000u ? 1 : 0;
  k += static_cast<int>(bits >> 52) + half;
  const double z = FromBits(fraction | (static_cast<std::uint64_t>(1023 - half) << 52));
  const int shift = 44 + half;
  const int j =
      (256 >> half) + static_cast<int>((fraction + (std::uint64_t{1} << (shift - 1))) >> shift);
  const power_tables::LogPoint &point =
      power_tables::kLogPoints256[j - power_tables::kFirstLogPoint256];

  const double zHead = FromBits(BitsOf(z) & ~((std::uint64_t{1} << 27) - 1));
  const DoubleDouble r = TwoSum(zHead * point.inverse - 1.0, (z - zHead) * point.inverse);
  // log1p(r) = r - r^2/2 + r^3 (1/3 - r/4 + ... - r^5/8).
  const DoubleDouble square = TwoProduct(r.hi, r.hi);
  const double kd = k;
  const DoubleDouble sum1 = FastTwoSum(kd * power_tables::kLn2High + point.negativeLog.hi, r.hi);
  const DoubleDouble sum2 = FastTwoSum(sum1.hi, -0.5 * square.hi);
  const double series = (kThird - 0.25 * r.hi) +
                        square.hi * ((0.2 - kSixth * r.hi) + square.hi * (kSeventh - 0.125 * r.hi));
  const double low = ((kd * power_tables::kLn2Low + point.negativeLog.lo) + (sum1.lo + sum2.lo)) +
                     ((r.lo - r.hi * r.lo) - 0.5 * square.lo) + (r.hi * square.hi) * series;
  const DoubleDouble log = FastTwoSum(sum2.hi, low);

  // Between e^-707 and e^709 the power and 2^e below are normal doubles;
  // beyond, the accurate path decides.
  const double estimate = exponent * log.hi;
  if (!(estimate >= -707 && estimate <= 709)) return false;
  const DoubleDouble product = TwoProduct(exponent, log.hi);
  const double productLow = product.lo + exponent * log.lo;

  // z' = steps ln2/128 + s, steps the nearest whole number of ln2/128.
  const double steps = numeric::RoundToIntegerSigned(product.hi * k128OverLn2);
  const DoubleDouble s = TwoSum(product.hi - steps * kLn2Over128High, -steps * kLn2Over128Middle);
  const double sLow = s.lo + (productLow - steps * kLn2Over128Tail);
  // exp(s) - 1 - s.hi = q + sLow (1 + s.hi + q) + ..., q = s.hi^2/2 + ... + s.hi^6/720.
  const double sSquare = s.hi * s.hi;
  const double q = sSquare * ((0.5 + kSixth * s.hi) +
                              sSquare * ((kOver24 + kOver120 * s.hi) + sSquare * kOver720));
  const double qLow = q + sLow * (1.0 + (s.hi + q));

  // e^z' = 2^(steps/128) e^s: 2^((steps mod 128)/128) from the table, times
  // 2 to the rest.
  const int stepCount = static_cast<int>(steps);
  const int i = stepCount & 127;
  const DoubleDouble &power = power_tables::kExp2Points[i];
  const DoubleDouble scaledS = TwoProduct(power.hi, s.hi);
  const DoubleDouble value = FastTwoSum(power.hi, scaledS.hi);
  const double valueLow =
      power.hi * qLow + (((value.lo + scaledS.lo) + power.lo) + power.lo * (s.hi + qLow));
  approximation->value = {{value.hi, valueLow}, (stepCount - i) / 128};
  approximation->bound =
      (kFirstPhaseError + kFirstPhaseLogError * std::fabs(exponent * r.hi)) * value.hi;
  return true;
}

// Where value - bound and value + bound round to the same double, so does
// the exact power: the additions below only widen the interval, as the
// bound allows for their roundings.
bool RoundApproximation(const Approximation &approximation, double *result) {
  const numeric::Scaled &scaled = approximation.value;
  const double up = scaled.value.hi + (scaled.value.lo + approximation.bound);
  const double down = scaled.value.hi + (scaled.value.lo - approximation.bound);
  if (up != down) return false;
  *result = up * numeric::PowerOfTwo(scaled.exponent);
  return true;
}

}  // namespace power_phases

namespace {

// base^exponent for finite base > 0, base != 1, finite exponent not 0 or 1.
double PositivePower(double base, double exponent) {
  power_phases::Approximation approximation;
  double result;
  if (power_phases::FirstApproximation(base, exponent, &approximation) &&
      power_phases::RoundApproximation(approximation, &result)) {
    return result;
  }
  return power_phases::AccuratePower(base, exponent);
}

}  // namespace

double Power(double base, double exponent) {
  const double infinity = std::numeric_limits<double>::infinity();
  if (exponent == 0 || base == 1) return 1.0;
  if (std::isnan(base) || std::isnan(exponent)) return base + exponent;
  if (exponent == 1) return base;

  const double magnitude = std::fabs(base);
  if (std::isinf(exponent)) {
    if (magnitude == 1) return 1.0;
    return (magnitude < 1) == (exponent > 0) ? 0.0 : infinity;
  }
  const bool integral = std::floor(exponent) == exponent;
  const bool odd =
      integral && std::fabs(exponent) < 0x1p53 && std::floor(exponent * 0.5) != exponent * 0.5;
  const bool negative = std::signbit(base) && odd;
  double result;
  if (magnitude == 0) {
    result = exponent > 0 ? 0.0 : infinity;
  } else if (std::isinf(magnitude)) {
    result = exponent > 0 ? infinity : 0.0;
  } else if (base < 0 && !integral) {
    return std::numeric_limits<double>::quiet_NaN();
  } else {
    result = PositivePower(magnitude, exponent);
  }
  return negative ? -result : result;
}

}  // namespace corvel
