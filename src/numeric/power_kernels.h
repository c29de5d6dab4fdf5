// The kernels of the power batch and the choice among them.
#ifndef CORVEL_NUMERIC_POWER_KERNELS_H
#define CORVEL_NUMERIC_POWER_KERNELS_H

#include <cstddef>

#include "runtime/kernel_dispatch.h"

namespace corvel {

// The signature of PowerBatch. Every kernel gives exactly Power's bits.
using PowerBatchFunction = void(const double *bases, std::size_t count, double exponent,
                                double *results);
using PowerBatchKernel = PowerBatchFunction *;

// Every kernel built into the library (power_kernels.cpp); BestKernel
// (runtime/kernel_dispatch.h) chooses among them.
extern const KernelTable<PowerBatchFunction> kPowerBatchKernels;

// The kernel PowerBatch runs (runtime/kernel_select.cpp): the best, found on
// the first call and kept. Its file holds nothing else, so that the tests can
// link a forcing one in its place.
PowerBatchKernel SelectPowerBatchKernel();

// The plain loop: Power on each base.
PowerBatchFunction PowerBatchPlain;

}  // namespace corvel

#endif
