// The double-precision power function every stage uses.
#ifndef CORVEL_NUMERIC_POWER_H
#define CORVEL_NUMERIC_POWER_H

namespace corvel {

// base raised to exponent, as IEEE pow (C99 Annex F) for every special case,
// and otherwise the correctly rounded result, computed in plain IEEE double
// arithmetic: the same bits on every target, unlike the C library's pow.
// Relied on: Power(x, 1) == x exactly, Power(t, +inf) == 0 for 0 < t < 1,
// Power(x, 0) == 1 for every x, 0 included, and exact integer powers of
// negative bases.
double Power(double base, double exponent);

}  // namespace corvel

#endif
