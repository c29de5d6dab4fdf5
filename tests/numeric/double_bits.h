// The special values and the bit view of a double that the power tests
// compare results by: equal bits, not equal values, so that -0 and 0 differ.
#ifndef CORVEL_TESTS_NUMERIC_DOUBLE_BITS_H
#define CORVEL_TESTS_NUMERIC_DOUBLE_BITS_H

#include <cstdint>
#include <cstring>
#include <limits>

namespace corvel::testing {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::uint64_t BitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace corvel::testing

#endif
