// The table of hue and saturation kernels built for this target, and the
// rule that chooses among them.
#include "colour/adjust_pixels.h"
#include "colour/kernel_select.h"

// The build defines CORVEL_X86_KERNELS where it compiles src/colour/x86.
#ifdef CORVEL_X86_KERNELS
#include "colour/x86/adjust_pixels_x86.h"
#include "runtime/cpu_features.h"
#endif
// ...and CORVEL_WASM_SIMD128_KERNEL where the module is built for SIMD128.
#ifdef CORVEL_WASM_SIMD128_KERNEL
#include "colour/wasm/adjust_pixels_wasm.h"
#endif
// ...and CORVEL_ARM_KERNELS where it compiles src/colour/arm.
#ifdef CORVEL_ARM_KERNELS
#include "colour/arm/adjust_pixels_arm.h"
#endif

namespace corvel {
namespace {

bool Always() { return true; }

}  // namespace

// Constant-initialised: no guard, no state.
const AdjustPixelsKernelInfo kAdjustPixelsKernels[] = {
    {"plain", AdjustPixels, Always},
#ifdef CORVEL_X86_KERNELS
    {"sse2", AdjustPixelsSse2, Sse2RunsHere},
    {"avx2", AdjustPixelsAvx2, Avx2RunsHere},
    {"avx2fma", AdjustPixelsAvx2Fma, Avx2FmaRunsHere},
#endif
#ifdef CORVEL_WASM_SIMD128_KERNEL
    // The module would not have loaded on an engine without SIMD128.
    {"simd128", AdjustPixelsSimd128, Always},
#endif
#ifdef CORVEL_ARM_KERNELS
    // Advanced SIMD is part of every aarch64 processor.
    {"neon", AdjustPixelsNeon, Always},
#endif
};
const std::size_t kAdjustPixelsKernelCount =
    sizeof(kAdjustPixelsKernels) / sizeof(kAdjustPixelsKernels[0]);

// The last entry that runs here: the table lists faster kernels later.
const AdjustPixelsKernelInfo &ChooseAdjustPixelsKernel() {
  for (std::size_t i = kAdjustPixelsKernelCount; i-- > 1;) {
    if (kAdjustPixelsKernels[i].runsHere()) return kAdjustPixelsKernels[i];
  }
  return kAdjustPixelsKernels[0];
}

}  // namespace corvel
