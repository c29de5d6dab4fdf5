// Power for many bases with one exponent, as the gamma curve calls it.
#ifndef CORVEL_NUMERIC_POWER_BATCH_H
#define CORVEL_NUMERIC_POWER_BATCH_H

#include <cstddef>

namespace corvel {

// results[n] = Power(bases[n], exponent) for n < count, bit for bit, for
// any arguments; results may be bases itself, but no other overlap. Runs the
// fastest kernel this processor has (power_kernels.h).
void PowerBatch(const double *bases, std::size_t count, double exponent, double *results);

}  // namespace corvel

#endif
