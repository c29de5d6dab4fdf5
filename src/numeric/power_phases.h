// The two phases of Power apart: Power calls them, and the tests hold the
// fast one against the accurate one.
#ifndef CORVEL_NUMERIC_POWER_PHASES_H
#define CORVEL_NUMERIC_POWER_PHASES_H

#include "numeric/double_double.h"

namespace corvel::power_phases {

// An approximation of base^exponent: value, within bound (on the scale of
// value.value.hi and value.value.lo) of the exact power.
struct Approximation {
  numeric::Scaled value;
  double bound;
};

// The first phase, for finite base > 0 other than 1 and a finite exponent:
// false where the power may lie near or beyond the ends of the normal range,
// which it leaves to the accurate path.
bool FirstApproximation(double base, double exponent, Approximation* approximation);

// The double nearest to every value within the bound, where there is one
// (and where the first phase made the approximation, a normal double).
bool RoundApproximation(const Approximation& approximation, double* result);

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
