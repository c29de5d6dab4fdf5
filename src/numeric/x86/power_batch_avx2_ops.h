// The primitives of power_batch_template.h on 256-bit AVX2 registers, for
// power_batch_avx2.cpp and power_batch_avx2_fma.cpp: included inside their
// anonymous namespace, after <immintrin.h>. Not a header of its own: no
// include guard.

using V = __m256d;
using I = __m256i;
constexpr int kLanes = 4;

inline V Load(const double *p) { return _mm256_loadu_pd(p); }
inline void Store(double *p, V a) { _mm256_storeu_pd(p, a); }
inline V Broadcast(double a) { return _mm256_set1_pd(a); }
inline V Add(V a, V b) { return _mm256_add_pd(a, b); }
inline V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
inline V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
inline V And(V a, V b) { return _mm256_and_pd(a, b); }
inline V Abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
// Ordered and quiet, as the scalar comparisons are; not-equal is true for NaN.
inline V CmpGe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
inline V CmpLe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline V CmpEq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline V CmpNeq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
inline V Blend(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
inline int MoveMask(V mask) { return _mm256_movemask_pd(mask); }

inline I AsBits(V a) { return _mm256_castpd_si256(a); }
inline V AsDouble(I a) { return _mm256_castsi256_pd(a); }
inline I Broadcast64(std::uint64_t a) { return _mm256_set1_epi64x(static_cast<long long>(a)); }
inline I And64(I a, I b) { return _mm256_and_si256(a, b); }
inline I AndNot64(I a, I b) { return _mm256_andnot_si256(a, b); }  // ~a & b
inline I Or64(I a, I b) { return _mm256_or_si256(a, b); }
inline I Add64(I a, I b) { return _mm256_add_epi64(a, b); }
inline I Sub64(I a, I b) { return _mm256_sub_epi64(a, b); }
template <int N>
inline I ShiftRight64(I a) {
  return _mm256_srli_epi64(a, N);
}
template <int N>
inline I ShiftLeft64(I a) {
  return _mm256_slli_epi64(a, N);
}

// A LogPoint is three doubles: inverse, then negativeLog's hi and lo.
static_assert(sizeof(power_tables::LogPoint) == 3 * sizeof(double));
static_assert(sizeof(numeric::DoubleDouble) == 2 * sizeof(double));

inline void GatherLogPoints(I index, V *inverse, V *logHigh, V *logLow) {
  const I triple = Add64(Add64(index, index), index);
  const power_tables::LogPoint &first = power_tables::kLogPoints256[0];
  *inverse = _mm256_i64gather_pd(&first.inverse, triple, 8);
  *logHigh = _mm256_i64gather_pd(&first.negativeLog.hi, triple, 8);
  *logLow = _mm256_i64gather_pd(&first.negativeLog.lo, triple, 8);
}

inline void GatherExp2Points(I index, V *high, V *low) {
  const I twice = Add64(index, index);
  const numeric::DoubleDouble &first = power_tables::kExp2Points[0];
  *high = _mm256_i64gather_pd(&first.hi, twice, 8);
  *low = _mm256_i64gather_pd(&first.lo, twice, 8);
}
