// The kernels of the hue and saturation adjustment and the choice among them.
#ifndef CORVEL_COLOUR_HUE_KERNELS_H
#define CORVEL_COLOUR_HUE_KERNELS_H

#include "colour/kernel_inputs.h"
#include "runtime/kernel_dispatch.h"

namespace corvel {

using AdjustPixelsKernel = AdjustPixelsFunction *;

// Every kernel built into the library (hue_kernels.cpp); BestKernel
// (runtime/kernel_dispatch.h) chooses among them.
extern const KernelTable<AdjustPixelsFunction> kAdjustPixelsKernels;

// The kernel the library runs (runtime/kernel_select.cpp): the best, found on
// the first call and kept. Its file holds nothing else, so that the tests can
// link a forcing one in its place.
AdjustPixelsKernel SelectAdjustPixelsKernel();

}  // namespace corvel

#endif
