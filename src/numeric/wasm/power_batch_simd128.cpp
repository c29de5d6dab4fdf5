// The power batch for wasm SIMD128: the primitives of power_batch_template.h
// on vectors of two doubles, two vectors at a time, as SSE2's. Only plain
// IEEE operations: wasm's relaxed multiply-add may or may not fuse, so the
// exact products use Dekker's splitting. wasm has no gather: the table
// entries are read lane by lane.
//
// One type, v128_t, holds every wasm vector; the wrappers below keep the
// double lanes and the integer lanes apart, as the x86 types do.
#include <wasm_simd128.h>

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "numeric/power.h"
#include "numeric/power_kernels.h"
#include "numeric/power_phases.h"
#include "numeric/wasm/power_batch_wasm.h"

namespace corvel {
namespace {

namespace native {

struct V {
  v128_t v;
};
struct I {
  v128_t v;
};
constexpr int kLanes = 2;

inline V Load(const double *p) { return {wasm_v128_load(p)}; }
inline void Store(double *p, V a) { wasm_v128_store(p, a.v); }
inline V Broadcast(double a) { return {wasm_f64x2_splat(a)}; }
inline V Add(V a, V b) { return {wasm_f64x2_add(a.v, b.v)}; }
inline V Sub(V a, V b) { return {wasm_f64x2_sub(a.v, b.v)}; }
inline V Mul(V a, V b) { return {wasm_f64x2_mul(a.v, b.v)}; }
inline V And(V a, V b) { return {wasm_v128_and(a.v, b.v)}; }
inline V Abs(V a) { return {wasm_f64x2_abs(a.v)}; }
// Ordered, as the scalar comparisons are; not-equal is true for NaN.
inline V CmpGe(V a, V b) { return {wasm_f64x2_ge(a.v, b.v)}; }
inline V CmpLe(V a, V b) { return {wasm_f64x2_le(a.v, b.v)}; }
inline V CmpEq(V a, V b) { return {wasm_f64x2_eq(a.v, b.v)}; }
inline V CmpNeq(V a, V b) { return {wasm_f64x2_ne(a.v, b.v)}; }
// mask ? a : b, for masks of whole lanes.
inline V Blend(V mask, V a, V b) { return {wasm_v128_bitselect(a.v, b.v, mask.v)}; }
inline int MoveMask(V mask) { return static_cast<int>(wasm_i64x2_bitmask(mask.v)); }

inline I AsBits(V a) { return {a.v}; }
inline V AsDouble(I a) { return {a.v}; }
inline I Broadcast64(std::uint64_t a) { return {wasm_u64x2_splat(a)}; }
inline I And64(I a, I b) { return {wasm_v128_and(a.v, b.v)}; }
inline I AndNot64(I a, I b) { return {wasm_v128_andnot(b.v, a.v)}; }  // ~a & b
inline I Or64(I a, I b) { return {wasm_v128_or(a.v, b.v)}; }
inline I Add64(I a, I b) { return {wasm_i64x2_add(a.v, b.v)}; }
inline I Sub64(I a, I b) { return {wasm_i64x2_sub(a.v, b.v)}; }
template <int N>
inline I ShiftRight64(I a) {
  return {wasm_u64x2_shr(a.v, N)};
}
template <int N>
inline I ShiftLeft64(I a) {
  return {wasm_i64x2_shl(a.v, N)};
}

// The low 32 bits of each lane's index (every index here is small).
inline void Indices(I index, std::size_t *first, std::size_t *second) {
  *first = static_cast<std::uint32_t>(wasm_i32x4_extract_lane(index.v, 0));
  *second = static_cast<std::uint32_t>(wasm_i32x4_extract_lane(index.v, 2));
}

inline void GatherLogPoints(I index, V *inverse, V *logHigh, V *logLow) {
  std::size_t a, b;
  Indices(index, &a, &b);
  const power_tables::LogPoint &pa = power_tables::kLogPoints256[a];
  const power_tables::LogPoint &pb = power_tables::kLogPoints256[b];
  *inverse = {wasm_v128_load64_lane(&pb.inverse, wasm_v128_load64_zero(&pa.inverse), 1)};
  *logHigh = {
      wasm_v128_load64_lane(&pb.negativeLog.hi, wasm_v128_load64_zero(&pa.negativeLog.hi), 1)};
  *logLow = {
      wasm_v128_load64_lane(&pb.negativeLog.lo, wasm_v128_load64_zero(&pa.negativeLog.lo), 1)};
}

inline void GatherExp2Points(I index, V *high, V *low) {
  std::size_t a, b;
  Indices(index, &a, &b);
  const numeric::DoubleDouble &pa = power_tables::kExp2Points[a];
  const numeric::DoubleDouble &pb = power_tables::kExp2Points[b];
  *high = {wasm_v128_load64_lane(&pb.hi, wasm_v128_load64_zero(&pa.hi), 1)};
  *low = {wasm_v128_load64_lane(&pb.lo, wasm_v128_load64_zero(&pa.lo), 1)};
}

}  // namespace native

#include "numeric/power_batch_pairs.h"
#include "numeric/power_batch_template.h"

}  // namespace

void PowerBatchSimd128(const double *bases, std::size_t count, double exponent, double *results) {
  PowerBatchBody(bases, count, exponent, results);
}

}  // namespace corvel
