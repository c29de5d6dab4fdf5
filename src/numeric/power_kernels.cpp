// The table of power batch kernels built for this target.
#include "numeric/power_kernels.h"

#include "numeric/wasm/power_batch_wasm.h"
#include "numeric/x86/power_batch_x86.h"

namespace corvel {

CORVEL_DEFINE_KERNEL_TABLE(kPowerBatchKernels, PowerBatchFunction, POWER, PowerBatchPlain,
                           PowerBatch);

}  // namespace corvel
