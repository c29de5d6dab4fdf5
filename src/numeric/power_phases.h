// The two phases of Power apart, for the tests that hold the fast one
// against the accurate one.
#ifndef CORVEL_NUMERIC_POWER_PHASES_H
#define CORVEL_NUMERIC_POWER_PHASES_H

namespace corvel::power_phases {

// (high + low) * 2^exponent.
struct Scaled {
  double high;
  double low;
  int exponent;
};

// An approximation of base^exponent: value, within bound (on the scale of
// value.high and value.low) of the exact power.
struct Approximation {
  Scaled value;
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
// same arguments with |exponent * log(base)| below 700.
Scaled AccurateValue(double base, double exponent);

// The accurate path: what Power returns where the first phase cannot decide,
// for the same arguments as FirstApproximation with an exponent other than 1.
double AccuratePower(double base, double exponent);

}  // namespace corvel::power_phases

#endif
