// Named roundings: every place where a double becomes a 32-bit float or an
// integer goes through one of these, with a defined result for every input.
#ifndef CORVEL_NUMERIC_CONVERSIONS_H
#define CORVEL_NUMERIC_CONVERSIONS_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace corvel {

// Rounds to the nearest 32-bit float, ties to even, as IEEE conversion does.
// Spelled out beyond the float range, where a plain cast is undefined in C++.
inline float StoreFloat(double value) {
  if (std::fabs(value) <= static_cast<double>(FLT_MAX) || std::isnan(value)) {
    return static_cast<float>(value);
  }
  // Halfway between FLT_MAX and 2^128 rounds to even, which is infinity.
  const double halfway = static_cast<double>(FLT_MAX) + 0x1p103;
  const float magnitude =
      std::fabs(value) < halfway ? FLT_MAX : std::numeric_limits<float>::infinity();
  return value < 0 ? -magnitude : magnitude;
}

// The truncation toward zero of a value whose truncation fits Int, as a
// plain cast. wasm's saturating conversion gives the same integer there and
// is the faster under V8, which checks a trapping conversion by converting
// back.
template <typename Int>
inline Int TruncateInRange(double value) {
#if defined(__wasm_nontrapping_fptoint__)
  if constexpr (std::is_same_v<Int, std::int64_t>) {
    return __builtin_wasm_trunc_saturate_s_i64_f64(value);
  } else if constexpr (std::is_same_v<Int, std::int32_t>) {
    return __builtin_wasm_trunc_saturate_s_i32_f64(value);
  } else if constexpr (std::is_same_v<Int, std::uint32_t>) {
    return static_cast<std::uint32_t>(__builtin_wasm_trunc_saturate_u_i32_f64(value));
  }
#endif
  return static_cast<Int>(value);
}

// The integer a truncating conversion of x86 gives: toward zero, and for NaN
// or a value outside the 64-bit range the "indefinite" value INT64_MIN, whose
// low 16 bits are 0.
inline std::int64_t TruncateToInt64(double value) {
  if (value >= -0x1p63 && value < 0x1p63) return TruncateInRange<std::int64_t>(value);
  return std::numeric_limits<std::int64_t>::min();
}

// The value modulo 65536.
inline std::uint16_t Low16Bits(std::int64_t value) {
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFFu);
}

// Truncates toward zero into 0..maxLevel: NaN and negative values give 0,
// values above maxLevel give maxLevel.
inline std::uint32_t TruncateToLevel(double value, std::uint32_t maxLevel) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(maxLevel)) return maxLevel;
  return TruncateInRange<std::uint32_t>(value);
}

}  // namespace corvel

#endif
