// The two phases of Power apart: Power and the power batch (power_batch.h)
// call them, and the tests hold the fast one against the accurate one.
#ifndef CORVEL_NUMERIC_POWER_PHASES_H
#define CORVEL_NUMERIC_POWER_PHASES_H

#include "numeric/double_double.h"
#include "numeric/power_tables.inc"

namespace corvel::power_phases {

// The first phase's error bound, (kFirstPhaseError + kFirstPhaseLogError
// |exponent r|) |value|, exceeds every rounding and truncation error of the
// logarithm and the exponential by a factor of 1.7 at least (docs/power.md).
inline constexpr double kFirstPhaseError = 0x1p-67;
inline constexpr double kFirstPhaseLogError = 0x1p-67;

// ln 2 / 128 in three parts, half of those of ln 2 / 64: exact products with
// any k of the reduction (|k| < 2^17).
inline constexpr double kLn2Over128High = 0.5 * power_tables::kLn2Over64High;
inline constexpr double kLn2Over128Middle = 0.5 * power_tables::kLn2Over64Middle;
inline constexpr double kLn2Over128Tail = 0.5 * power_tables::kLn2Over64Tail;
inline constexpr double k128OverLn2 = 2 * power_tables::k64OverLn2;

// The first phase's coefficients of the series, rounded to double.
inline constexpr double kThird = 1.0 / 3;
inline constexpr double kSixth = 1.0 / 6;
inline constexpr double kSeventh = 1.0 / 7;
inline constexpr double kOver24 = 1.0 / 24;
inline constexpr double kOver120 = 1.0 / 120;
inline constexpr double kOver720 = 1.0 / 720;

// An approximation of base^exponent: value, within bound (on the scale of
// value.value.hi and value.value.lo) of the exact power.
struct Approximation {
  numeric::Scaled value;
  double bound;
};

// The first phase, for finite base > 0 other than 1 and a finite exponent:
// false where the power may lie near or beyond the ends of the normal range,
// which it leaves to the accurate path.
bool FirstApproximation(double base, double exponent, Approximation *approximation);

// The double nearest to every value within the bound, where there is one
// (and where the first phase made the approximation, a normal double).
bool RoundApproximation(const Approximation &approximation, double *result);

// The accurate path's value of base^exponent before its rounding, for the
// same arguments with |exponent * log(base)| below 700; value.hi in
// [0.99, 2.01).
numeric::Scaled AccurateValue(double base, double exponent);

// The accurate path: what Power returns where the first phase cannot decide,
// for the same arguments as FirstApproximation with an exponent other than 0
// or 1.
double AccuratePower(double base, double exponent);

}  // namespace corvel::power_phases

#endif
