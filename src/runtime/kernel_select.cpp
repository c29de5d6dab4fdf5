// The kernels the library runs: each family's best, found once and kept
// (KeptKernel in kernel_dispatch.h).
#include "colour/hue_kernels.h"
#include "numeric/power_kernels.h"

namespace corvel {
namespace {

KeptKernel<AdjustPixelsFunction> adjustPixelsKernel;
KeptKernel<PowerBatchFunction> powerBatchKernel;

}  // namespace

AdjustPixelsKernel SelectAdjustPixelsKernel() {
  return adjustPixelsKernel.Get(kAdjustPixelsKernels);
}

PowerBatchKernel SelectPowerBatchKernel() { return powerBatchKernel.Get(kPowerBatchKernels); }

}  // namespace corvel
