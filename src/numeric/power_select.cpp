// The power batch kernel the library runs: the kernel table's choice, found
// once and kept.
#include <atomic>

#include "numeric/power_kernels.h"

namespace corvel {
namespace {

// Asking the processor costs microseconds under a hypervisor (every cpuid
// traps), and a table asks for the kernel once per block of levels. The
// answer never changes, so it is kept: constant-initialised and lock-free,
// with no guard; threads that race on the first call store the same value.
std::atomic<PowerBatchKernel> chosenKernel{nullptr};
static_assert(std::atomic<PowerBatchKernel>::is_always_lock_free);

}  // namespace

PowerBatchKernel SelectPowerBatchKernel() {
  PowerBatchKernel kernel = chosenKernel.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = ChoosePowerBatchKernel().kernel;
    chosenKernel.store(kernel, std::memory_order_relaxed);
  }
  return kernel;
}

}  // namespace corvel
