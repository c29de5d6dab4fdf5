// The power batch: the plain loop, and the entry that runs the chosen kernel.
#include "numeric/power_batch.h"

#include "numeric/power.h"
#include "numeric/power_kernels.h"

namespace corvel {

void PowerBatchPlain(const double *bases, std::size_t count, double exponent, double *results) {
  for (std::size_t n = 0; n < count; ++n) results[n] = Power(bases[n], exponent);
}

void PowerBatch(const double *bases, std::size_t count, double exponent, double *results) {
  SelectPowerBatchKernel()(bases, count, exponent, results);
}

}  // namespace corvel
