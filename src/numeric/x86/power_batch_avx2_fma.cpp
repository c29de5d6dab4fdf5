// The power batch for AVX2 with FMA: the AVX2 kernel with its exact products
// formed by fused multiply-subtracts, which give the same pairs as Dekker's
// splitting (docs/power.md). Only this file is compiled with -mfma, and its
// only fused operations are the explicit ones of MulSubFused below.
#include <immintrin.h>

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
#include "numeric/x86/power_batch_avx2_ops.h"

// a * b - c rounded once: the one place where the library fuses.
inline V MulSubFused(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
}  // namespace native

#define CORVEL_POWER_BATCH_FMA
#include "numeric/power_batch_pairs.h"
#include "numeric/power_batch_template.h"
#undef CORVEL_POWER_BATCH_FMA

}  // namespace

void PowerBatchAvx2Fma(const double *bases, std::size_t count, double exponent, double *results) {
  PowerBatchBody(bases, count, exponent, results);
}

}  // namespace corvel
