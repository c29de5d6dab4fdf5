// The kernels of the power batch and the choice among them.
#ifndef CORVEL_NUMERIC_POWER_KERNELS_H
#define CORVEL_NUMERIC_POWER_KERNELS_H

#include <cstddef>

namespace corvel {

// The signature of PowerBatch. Every kernel gives exactly Power's bits.
using PowerBatchKernel = void (*)(const double *bases, std::size_t count, double exponent,
                                  double *results);

struct PowerBatchKernelInfo {
  const char *name;  // "plain", "sse2", "avx2", "avx2fma"
  PowerBatchKernel kernel;
  bool (*runsHere)();  // asks the processor (and the OS) on each call
};

// Every kernel built into the library, plain first, faster ones after it
// (power_kernels.cpp).
extern const PowerBatchKernelInfo kPowerBatchKernels[];
extern const std::size_t kPowerBatchKernelCount;

// The rule (power_kernels.cpp): the entry to use on this processor, asked
// afresh on each call. Never fails: the plain loop runs everywhere.
const PowerBatchKernelInfo &ChoosePowerBatchKernel();

// The kernel PowerBatch runs (power_select.cpp): the rule's answer, found on
// the first call and kept. It is alone in its file, so that the tests can
// link a forcing one in its place.
PowerBatchKernel SelectPowerBatchKernel();

// The plain loop: Power on each base.
void PowerBatchPlain(const double *bases, std::size_t count, double exponent, double *results);

}  // namespace corvel

#endif
