// Chooses the hue and saturation kernel for one call: the fastest that runs.
#include "colour/kernel_select.h"

namespace corvel {

// Asked on every call: there is no state to keep, and the processor's answer
// costs nothing next to an image.
AdjustPixelsKernel SelectAdjustPixelsKernel() {
  for (std::size_t i = kAdjustPixelsKernelCount; i-- > 1;) {
    if (kAdjustPixelsKernels[i].runsHere()) return kAdjustPixelsKernels[i].kernel;
  }
  return kAdjustPixelsKernels[0].kernel;
}

}  // namespace corvel
