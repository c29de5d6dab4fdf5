// The kernel the library runs: the kernel table's choice, found once and
// kept.
#include "colour/kernel_select.h"

#include <atomic>

namespace corvel {
namespace {

// Asking the processor costs microseconds under a hypervisor (every cpuid
// traps), which a host calling once per row would pay on every row. The
// answer never changes, so it is kept: constant-initialised and lock-free,
// with no guard; threads that race on the first call store the same value.
std::atomic<AdjustPixelsKernel> chosenKernel{nullptr};
static_assert(std::atomic<AdjustPixelsKernel>::is_always_lock_free);

}  // namespace

AdjustPixelsKernel SelectAdjustPixelsKernel() {
  AdjustPixelsKernel kernel = chosenKernel.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = ChooseAdjustPixelsKernel().kernel;
    chosenKernel.store(kernel, std::memory_order_relaxed);
  }
  return kernel;
}

}  // namespace corvel
