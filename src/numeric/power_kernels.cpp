// The table of power batch kernels built for this target, and the rule that
// chooses among them.
#include "numeric/power_kernels.h"

// The build defines CORVEL_X86_POWER_KERNELS where it compiles src/numeric/x86.
#ifdef CORVEL_X86_POWER_KERNELS
#include "numeric/x86/power_batch_x86.h"
#include "runtime/cpu_features.h"
#endif

namespace corvel {
namespace {

bool Always() { return true; }

}  // namespace

// Constant-initialised: no guard, no state.
const PowerBatchKernelInfo kPowerBatchKernels[] = {
    {"plain", PowerBatchPlain, Always},
#ifdef CORVEL_X86_POWER_KERNELS
    {"sse2", PowerBatchSse2, Sse2RunsHere},
    {"avx2", PowerBatchAvx2, Avx2RunsHere},
    {"avx2fma", PowerBatchAvx2Fma, Avx2FmaRunsHere},
#endif
};
const std::size_t kPowerBatchKernelCount =
    sizeof(kPowerBatchKernels) / sizeof(kPowerBatchKernels[0]);

// The last entry that runs here: the table lists faster kernels later.
const PowerBatchKernelInfo &ChoosePowerBatchKernel() {
  for (std::size_t i = kPowerBatchKernelCount; i-- > 1;) {
    if (kPowerBatchKernels[i].runsHere()) return kPowerBatchKernels[i];
  }
  return kPowerBatchKernels[0];
}

}  // namespace corvel
