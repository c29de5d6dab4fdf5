// The double-precision power function every stage uses.
#ifndef CORVEL_RUNTIME_POWER_H
#define CORVEL_RUNTIME_POWER_H

#include <cmath>

namespace corvel {

// Relied on: Power(x, 1) == x exactly, Power(t, +inf) == 0 for 0 < t < 1,
// and Power(x, 0) == 1 for every x, 0 included.
inline double Power(double base, double exponent) { return std::pow(base, exponent); }

}  // namespace corvel

#endif
