// The power batch for SSE2: the primitives of power_batch_template.h on
// 128-bit registers of two bases, two registers at a time. SSE2 has no
// gather: the table entries are read lane by lane.
#include <emmintrin.h>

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
#include "numeric/x86/power_batch_x86.h"

namespace corvel {
namespace {

namespace native {

using V = __m128d;
using I = __m128i;
// Must equal the number of doubles in a V; Indices and the two gathers below are written out for
// exactly two lanes.
constexpr int kLanes = 2;

// Unaligned, as is Store, so the arrays need no more than the alignment of a double.
inline V Load(const double *p) { return _mm_loadu_pd(p); }
inline void Store(double *p, V a) { _mm_storeu_pd(p, a); }
inline V Broadcast(double a) { return _mm_set1_pd(a); }
inline V Add(V a, V b) { return _mm_add_pd(a, b); }
inline V Sub(V a, V b) { return _mm_sub_pd(a, b); }
inline V Mul(V a, V b) { return _mm_mul_pd(a, b); }
inline V And(V a, V b) { return _mm_and_pd(a, b); }
// -0.0 has just the sign bit set, so the and-not clears the sign and keeps the other 63 bits.
inline V Abs(V a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
// A comparison fills a lane with ones or zeros, the whole-lane mask that Blend needs. With a NaN
// operand this one, CmpLe and CmpEq are false and CmpNeq is true.
inline V CmpGe(V a, V b) { return _mm_cmpge_pd(a, b); }
inline V CmpLe(V a, V b) { return _mm_cmple_pd(a, b); }
inline V CmpEq(V a, V b) { return _mm_cmpeq_pd(a, b); }
inline V CmpNeq(V a, V b) { return _mm_cmpneq_pd(a, b); }
// mask ? a : b, for masks of whole lanes.
inline V Blend(V mask, V a, V b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
// Bit 0 is the low lane and bit 1 the high one, so 3 means that both lanes hold.
inline int MoveMask(V mask) { return _mm_movemask_pd(mask); }

inline I AsBits(V a) { return _mm_castpd_si128(a); }
inline V AsDouble(I a) { return _mm_castsi128_pd(a); }
// The arguments run from the highest 32 bits down, so the upper half must come first in each pair:
// 0x3FF0000000000000 goes in as 0x3FF00000, then 0.
inline I Broadcast64(std::uint64_t a) {
  return _mm_set_epi32(static_cast<int>(a >> 32), static_cast<int>(a & 0xFFFFFFFFu),
                       static_cast<int>(a >> 32), static_cast<int>(a & 0xFFFFFFFFu));
}
inline I And64(I a, I b) { return _mm_and_si128(a, b); }
inline I AndNot64(I a, I b) { return _mm_andnot_si128(a, b); }  // ~a & b
inline I Or64(I a, I b) { return _mm_or_si128(a, b); }
inline I Add64(I a, I b) { return _mm_add_epi64(a, b); }
inline I Sub64(I a, I b) { return _mm_sub_epi64(a, b); }
template <int N>
inline I ShiftRight64(I a) {
  // A logical shift: zeros enter from the top, even when the sign bit is set.
  return _mm_srli_epi64(a, N);
}
template <int N>
inline I ShiftLeft64(I a) {
  return _mm_slli_epi64(a, N);
}

// The low 32 bits of each lane's index (every index here is small).
inline void Indices(I index, int *first, int *second) {
  *first = _mm_cvtsi128_si32(index);
  *second = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(3, 2, 3, 2)));
}

// _mm_set_pd takes the high lane first, so b's entry precedes a's and each result stays in the
// lane of its index. Nothing checks the range here: both indices must lie within the table.
inline void GatherLogPoints(I index, V *inverse, V *logHigh, V *logLow) {
  int a, b;
  Indices(index, &a, &b);
  const power_tables::LogPoint &pa = power_tables::kLogPoints256[a];
  const power_tables::LogPoint &pb = power_tables::kLogPoints256[b];
  *inverse = _mm_set_pd(pb.inverse, pa.inverse);
  *logHigh = _mm_set_pd(pb.negativeLog.hi, pa.negativeLog.hi);
  *logLow = _mm_set_pd(pb.negativeLog.lo, pa.negativeLog.lo);
}

inline void GatherExp2Points(I index, V *high, V *low) {
  int a, b;
  Indices(index, &a, &b);
  *high = _mm_set_pd(power_tables::kExp2Points[b].hi, power_tables::kExp2Points[a].hi);
  *low = _mm_set_pd(power_tables::kExp2Points[b].lo, power_tables::kExp2Points[a].lo);
}

}  // namespace native

#include "numeric/power_batch_pairs.h"
#include "numeric/power_batch_template.h"

}  // namespace

// The template above is compiled in this file's anonymous namespace over the two-lane primitives,
// so its functions cannot be merged by the linker with those of a kernel built for other
// instructions.
void PowerBatchSse2(const double *bases, std::size_t count, double exponent, double *results) {
  PowerBatchBody(bases, count, exponent, results);
}

}  // namespace corvel
