// The power batch for AVX2: 256-bit registers of four bases, two registers at
// a time, the table entries read by gathers.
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
}  // namespace native

#include "numeric/power_batch_pairs.h"
#include "numeric/power_batch_template.h"

}  // namespace

void PowerBatchAvx2(const double *bases, std::size_t count, double exponent, double *results) {
  PowerBatchBody(bases, count, exponent, results);
}

}  // namespace corvel
