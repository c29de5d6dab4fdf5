// The kernels of the hue and saturation adjustment and the choice among them.
#ifndef CORVEL_COLOUR_KERNEL_SELECT_H
#define CORVEL_COLOUR_KERNEL_SELECT_H

#include <cstddef>

#include "colour/kernel_inputs.h"

namespace corvel {

using AdjustPixelsKernel = AdjustPixelsFunction *;

struct AdjustPixelsKernelInfo {
  const char *name;  // "plain", "sse2", "avx2", "neon", "simd128"
  AdjustPixelsKernel kernel;
  bool (*runsHere)();  // asks the processor (and the OS) on each call
};

// Every kernel built into the library, plain first, faster ones after it
// (kernel_table.cpp).
extern const AdjustPixelsKernelInfo kAdjustPixelsKernels[];
extern const std::size_t kAdjustPixelsKernelCount;

// The rule (kernel_table.cpp): the entry to use on this processor, asked
// afresh on each call. Never fails: the plain path runs everywhere.
const AdjustPixelsKernelInfo &ChooseAdjustPixelsKernel();

// The kernel the library runs (kernel_select.cpp): the rule's answer, found
// on the first call and kept. It is alone in its file, so that the tests can
// link a forcing one in its place.
AdjustPixelsKernel SelectAdjustPixelsKernel();

}  // namespace corvel

#endif
